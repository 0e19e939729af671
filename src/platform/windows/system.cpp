// The real facilities of the Windows build. Each is created at first use and
// never destroyed, so that threads still running at exit can use them.

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/hooks.h"
#include "platform/ip_helper.h"
#include "platform/location.h"
#include "platform/native_wifi.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/shell_ui.h"
#include "platform/system_proxy.h"
#include "platform/windows/windows_dialogs.h"
#include "platform/windows/windows_clock.h"
#include "platform/windows/windows_environment.h"
#include "platform/windows/windows_hooks.h"
#include "platform/windows/windows_ip_helper.h"
#include "platform/windows/windows_location.h"
#include "platform/windows/windows_native_wifi.h"
#include "platform/windows/windows_processes.h"
#include "platform/windows/windows_registry.h"
#include "platform/windows/windows_shell_ui.h"
#include "platform/windows/windows_system_proxy.h"

namespace tavlin::platform {

// Callers name only the interface; this specialization picks the Windows class behind it. The
// language runs the initializer of a local static once, even when several threads make the first
// call together: the others wait until it is done. If the constructor throws, the static stays
// unset and the next call tries again.
template <>
Registry& System<Registry>() {
  // Only the pointer is static. It has no destructor to run at exit, whereas a static object would
  // be torn down then. Callers get a reference and must not delete the object.
  static auto* const instance = new windows::WindowsRegistry;
  return *instance;
}

template <>
Environment& System<Environment>() {
  static auto* const instance = new windows::WindowsEnvironment;
  return *instance;
}

template <>
Clock& System<Clock>() {
  // WindowsClock adds no fields, so sharing this one object among threads adds no state to guard.
  static auto* const instance = new windows::WindowsClock;
  return *instance;
}

template <>
Dialogs& System<Dialogs>() {
  static auto* const instance = new windows::WindowsDialogs;
  return *instance;
}

template <>
LocationService& System<LocationService>() {
  static auto* const instance = new windows::WindowsLocationService;
  return *instance;
}

template <>
HookApi& System<HookApi>() {
  // One object serves every thread, yet the queue that GetMessageW reads and the last error belong
  // to the calling thread.
  static auto* const instance = new windows::WindowsHooks;
  return *instance;
}

template <>
NativeWifi& System<NativeWifi>() {
  static auto* const instance = new windows::WindowsNativeWifi;
  return *instance;
}

template <>
IpHelper& System<IpHelper>() {
  static auto* const instance = new windows::WindowsIpHelper;
  return *instance;
}

template <>
ProcessApi& System<ProcessApi>() {
  static auto* const instance = new windows::WindowsProcessApi;
  return *instance;
}

template <>
SystemProxy& System<SystemProxy>() {
  static auto* const instance = new windows::WindowsSystemProxy;
  return *instance;
}

template <>
ShellUi& System<ShellUi>() {
  static auto* const instance = new windows::WindowsShellUi;
  return *instance;
}

}  // namespace tavlin::platform
