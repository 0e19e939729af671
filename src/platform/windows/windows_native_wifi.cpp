/*
 * Forwards wireless LAN calls to wlanapi.dll through a table of function pointers that is filled
 * once and shared by all callers. A method first asks Unavailable whether its own entry can be
 * called and, if not, leaves without touching the outputs. Otherwise it casts the arguments to the
 * platform's types and hands back the library's result. Callers open a client handle first, use it
 * for the queries, and close it last.
 */
#include "platform/windows/windows_native_wifi.h"

#include "platform/windows/win32_api.h"

#include <wlanapi.h>

namespace tavlin::platform::windows {
namespace {

// The functions of wlanapi.dll, bound once, at the first call of any of them.
struct WlanApi {
  // When this is not ERROR_SUCCESS, the pointers below are all null.
  DWORD load_error = ERROR_SUCCESS;
  decltype(&::WlanOpenHandle) open = nullptr;
  decltype(&::WlanCloseHandle) close = nullptr;
  decltype(&::WlanEnumInterfaces) enumerate = nullptr;
  decltype(&::WlanQueryInterface) query = nullptr;
  decltype(&::WlanGetNetworkBssList) bss_list = nullptr;
  decltype(&::WlanFreeMemory) free = nullptr;
};

// Gives null for a name the module does not export. Unavailable reports that at the call, so one
// missing function leaves the others usable.
template <class Function>
Function Lookup(HMODULE module, const char* name) {
  // GetProcAddress gives a generic function pointer; this is the documented type.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

const WlanApi& Api() {
  // The initializer runs once even when several threads arrive together, and its outcome is final:
  // a failed load is remembered and not tried again.
  static const WlanApi api = [] {
    WlanApi a;
    // From the system directory only, never from the program's or the current directory.
    const HMODULE module = ::LoadLibraryExW(L"wlanapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
      a.load_error = ::GetLastError();
      // A zero code would read as a successful load, and callers would be told
      // ERROR_PROC_NOT_FOUND because of the null pointers.
      if (a.load_error == ERROR_SUCCESS) a.load_error = ERROR_MOD_NOT_FOUND;
      return a;
    }
    // Kept loaded for the life of the process.
    a.open = Lookup<decltype(a.open)>(module, "WlanOpenHandle");
    a.close = Lookup<decltype(a.close)>(module, "WlanCloseHandle");
    a.enumerate = Lookup<decltype(a.enumerate)>(module, "WlanEnumInterfaces");
    a.query = Lookup<decltype(a.query)>(module, "WlanQueryInterface");
    a.bss_list = Lookup<decltype(a.bss_list)>(module, "WlanGetNetworkBssList");
    a.free = Lookup<decltype(a.free)>(module, "WlanFreeMemory");
    return a;
  }();
  return api;
}

// The code for a function that cannot be called, or none.
template <class Function>
DWORD Unavailable(Function function) {
  // The load error goes first: after a failed load the pointer is null as well, and testing it
  // first would hide the cause.
  if (Api().load_error != ERROR_SUCCESS) return Api().load_error;
  return function == nullptr ? ERROR_PROC_NOT_FOUND : ERROR_SUCCESS;
}

// Changes the type only, so both GUID structs must keep the same layout; null stays null.
const ::GUID* Native(const win32::GUID* guid) { return reinterpret_cast<const ::GUID*>(guid); }

}  // namespace

win32::DWORD WindowsNativeWifi::WlanOpenHandle(win32::DWORD client_version, void* reserved,
                                               win32::DWORD* negotiated_version,
                                               win32::HANDLE* client) {
  if (const DWORD error = Unavailable(Api().open)) return error;
  // The library always gets valid addresses here, even where the caller passed null. The outputs
  // are copied after a failure too, so the caller then sees a null handle unless the library wrote
  // one.
  DWORD negotiated = 0;
  HANDLE handle = nullptr;
  const DWORD result = Api().open(client_version, reserved, &negotiated, &handle);
  if (negotiated_version != nullptr) *negotiated_version = negotiated;
  if (client != nullptr) *client = handle;
  return result;
}

win32::DWORD WindowsNativeWifi::WlanCloseHandle(win32::HANDLE client, void* reserved) {
  if (const DWORD error = Unavailable(Api().close)) return error;
  return Api().close(client, reserved);
}

win32::DWORD WindowsNativeWifi::WlanEnumInterfaces(win32::HANDLE client, void* reserved,
                                                   win32::WLAN_INTERFACE_INFO_LIST** list) {
  if (const DWORD error = Unavailable(Api().enumerate)) return error;
  // The library allocates the list; the caller gives it back through WlanFreeMemory.
  return Api().enumerate(client, reserved, reinterpret_cast<PWLAN_INTERFACE_INFO_LIST*>(list));
}

win32::DWORD WindowsNativeWifi::WlanQueryInterface(win32::HANDLE client,
                                                   const win32::GUID* interface_guid,
                                                   win32::DWORD opcode, void* reserved,
                                                   win32::DWORD* data_size, void** data,
                                                   win32::DWORD* value_type) {
  if (const DWORD error = Unavailable(Api().query)) return error;
  // Starts at 0 because it is copied out whatever the result; a failed query that leaves it alone
  // reports no data.
  DWORD size = 0;
  WLAN_OPCODE_VALUE_TYPE type = wlan_opcode_value_type_invalid;
  const DWORD result = Api().query(client, Native(interface_guid), static_cast<WLAN_INTF_OPCODE>(opcode),
                                   reserved, &size, data, value_type != nullptr ? &type : nullptr);
  if (data_size != nullptr) *data_size = size;
  if (value_type != nullptr) *value_type = static_cast<win32::DWORD>(type);
  return result;
}

win32::DWORD WindowsNativeWifi::WlanGetNetworkBssList(win32::HANDLE client,
                                                      const win32::GUID* interface_guid,
                                                      const win32::DOT11_SSID* ssid,
                                                      win32::DWORD bss_type,
                                                      win32::BOOL security_enabled, void* reserved,
                                                      win32::WLAN_BSS_LIST** list) {
  if (const DWORD error = Unavailable(Api().bss_list)) return error;
  // The platform declares the filter as a pointer it does not write through.
  auto* filter = const_cast<::DOT11_SSID*>(reinterpret_cast<const ::DOT11_SSID*>(ssid));
  return Api().bss_list(client, Native(interface_guid), filter,
                        static_cast<DOT11_BSS_TYPE>(bss_type), security_enabled, reserved,
                        reinterpret_cast<PWLAN_BSS_LIST*>(list));
}

void WindowsNativeWifi::WlanFreeMemory(void* memory) {
  // There is no result to carry an error. After a failed load, no memory can have come from the
  // library, so nothing is left to free.
  if (Unavailable(Api().free) != ERROR_SUCCESS) return;
  Api().free(memory);
}

}  // namespace tavlin::platform::windows
