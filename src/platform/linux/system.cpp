// The real facilities of the Linux build. Each is created at first use and
// never destroyed, so that threads still running at exit can use them.

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/hooks.h"
#include "platform/linux/file_registry.h"
#include "platform/ip_helper.h"
#include "platform/linux/hooks_standin.h"
#include "platform/linux/dialogs_standin.h"
#include "platform/linux/linux_clock.h"
#include "platform/linux/linux_environment.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/linux_processes.h"
#include "platform/linux/linux_system_proxy.h"
#include "platform/linux/location_standin.h"
#include "platform/linux/native_wifi_standin.h"
#include "platform/linux/shell_ui_standin.h"
#include "platform/location.h"
#include "platform/native_wifi.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/shell_ui.h"
#include "platform/system_proxy.h"

namespace tavlin::platform {

template <>
Registry& System<Registry>() {
  // The static is a pointer, so no destructor runs at exit as it would for a static object. The
  // language lets one thread construct it while other first callers wait. DefaultFile() is
  // evaluated on that first call alone, so a later change in its answer has no effect.
  static auto* const instance =
      new linux_standin::FileRegistry(linux_standin::FileRegistry::DefaultFile(), "/etc/machine-id");
  return *instance;
}

template <>
Environment& System<Environment>() {
  static auto* const instance = new linux_standin::LinuxEnvironment;
  return *instance;
}

template <>
Clock& System<Clock>() {
  static auto* const instance = new linux_standin::LinuxClock;
  return *instance;
}

template <>
Dialogs& System<Dialogs>() {
  static auto* const instance = new linux_standin::DialogsStandIn;
  return *instance;
}

template <>
LocationService& System<LocationService>() {
  static auto* const instance = new linux_standin::LocationStandIn;
  return *instance;
}

template <>
HookApi& System<HookApi>() {
  static auto* const instance = new linux_standin::HooksStandIn;
  return *instance;
}

template <>
NativeWifi& System<NativeWifi>() {
  static auto* const instance = new linux_standin::NativeWifiStandIn;
  return *instance;
}

template <>
IpHelper& System<IpHelper>() {
  // GetExtendedTcpTable reads /proc/net/tcp anew on each call, so callers sharing this object do
  // not see an old table.
  static auto* const instance = new linux_standin::LinuxIpHelper;
  return *instance;
}

template <>
ProcessApi& System<ProcessApi>() {
  static auto* const instance = new linux_standin::LinuxProcessApi;
  return *instance;
}

template <>
SystemProxy& System<SystemProxy>() {
  // Callers get a default proxy configuration from it, whatever the desktop settings are.
  static auto* const instance = new linux_standin::LinuxSystemProxy;
  return *instance;
}

template <>
ShellUi& System<ShellUi>() {
  // All threads have to share this one object: windows, queues and menus live in its maps, and a
  // message posted from one thread reaches a window of another only because both use the same
  // maps.
  static auto* const instance = new linux_standin::ShellUiStandIn;
  return *instance;
}

}  // namespace tavlin::platform
