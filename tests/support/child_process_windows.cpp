/*
 * Builds the path of a program in the test's own directory, runs it to its end or to a time limit,
 * and reports how it ended. Strings arrive as UTF-8 and are widened for the Win32 calls, and the
 * arguments are joined into one quoted command line, since Windows hands a process a single
 * string.
 */
#include <windows.h>

#include <stdexcept>

#include "support/child_process.h"

namespace tavlin::testing {
namespace {

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  // A first call with no buffer only measures; the explicit length means that no terminator is
  // counted or written.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One argument as the C runtime's parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special to the parser only before a quote, so they are held back until the
    // next character is known. One backslash before a quote becomes 2 * 1 + 1 = 3, while one
    // before a letter stays single.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::string ProgramBesideThisOne(std::string_view name) {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A result equal to MAX_PATH means that the path was cut short.
  if (length == 0 || length == MAX_PATH) throw std::runtime_error("child process: GetModuleFileNameW failed");
  std::wstring path(self, length);
  path = path.substr(0, path.find_last_of(L"\\/") + 1);
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(), size, nullptr,
                        nullptr);
  return utf8 + std::string(name) + ".exe";
}

ChildEnd RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  std::chrono::milliseconds timeout) {
  std::wstring command = Quoted(Wide(program));
  for (const std::string& argument : arguments) command += L" " + Quoted(Wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The command line must be a writable buffer, because CreateProcessW may modify it.
  if (!::CreateProcessW(Wide(program).c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    throw std::runtime_error("child process: CreateProcessW failed with code " +
                             std::to_string(::GetLastError()));
  }
  ::CloseHandle(process.hThread);
  ChildEnd end;
  // Termination is asynchronous, so the second wait makes sure that the process is gone before its
  // exit code is read.
  if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    end.timed_out = true;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  // abort() ends with code 3 on Windows; a crash with an exception code.
  end.exited = !end.timed_out && code != 3 && code < 0x80000000u;
  // An exception code such as 0xC0000005 comes out negative here.
  end.code = static_cast<int>(code);
  return end;
}

}  // namespace tavlin::testing
