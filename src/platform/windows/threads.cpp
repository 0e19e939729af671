// Thread names through SetThreadDescription and GetThreadDescription, which
// kernel32 has had since Windows 10 1607; mingw-w64 declares neither, so
// both are looked up by name. Debuggers and crash reports show the name.

#include "platform/threads.h"

#include "platform/windows/wide_text.h"
#include "platform/windows/win32_api.h"

namespace tavlin::platform {
namespace {

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);
using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PWSTR* description);

template <class Function>
Function Kernel32Function(const char* name) {
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  // GetProcAddress gives a generic function pointer; this is the documented type.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

}  // namespace

void SetCurrentThreadName(std::string_view name) {
  static const auto set = Kernel32Function<SetThreadDescriptionFunction>("SetThreadDescription");
  // A name is a help for people, never a condition for running.
  if (set != nullptr) set(::GetCurrentThread(), windows::Widen(name).c_str());
}

std::string GetCurrentThreadName() {
  static const auto get = Kernel32Function<GetThreadDescriptionFunction>("GetThreadDescription");
  if (get == nullptr) return {};
  PWSTR description = nullptr;
  if (FAILED(get(::GetCurrentThread(), &description)) || description == nullptr) return {};
  std::string name = windows::Narrow(description);
  ::LocalFree(description);
  return name;
}

}  // namespace tavlin::platform
