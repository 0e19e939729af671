// tavlin-update: the update helper that the app starts before it exits to
// apply a downloaded package (see apply_update.h).

#include <string>
#include <vector>

#include "TavlinVerify.App/updates/helper/apply_update.h"
#include "base/text/utf.h"

#ifdef _WIN32
// The wide-character entry of -municode: the arguments as the system has them.
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(tavlin::text::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
  }
  return tavlin::app::RunUpdateHelper(arguments);
}
#else
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return tavlin::app::RunUpdateHelper(arguments);
}
#endif
