// tavlin-verify: the companion app. Everything happens in Program::Main,
// which never returns; the process ends through ProcessExit, a newer
// instance, or an unhandled failure.

#include <string>
#include <vector>

#include "TavlinVerify.App/program/program.h"

#ifdef _WIN32
#include "base/text/utf.h"

// The wide-character entry of -municode (a GUI-subsystem program: no
// console window): the arguments as the system has them, in UTF-8.
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(tavlin::text::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  tavlin::app::Program::Main(argc, pointers.data());
}
#else
int main(int argc, char** argv) { tavlin::app::Program::Main(argc, argv); }
#endif
