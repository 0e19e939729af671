#pragma once
// Verification: the SDK's static class of device identity and signal probes.
//
// Its state is created, with the one-time initialisation, at the first use
// of any member; a thread that arrives meanwhile waits for it to finish.
//
// Thread contract: every member may be called from any thread, except
// HookCallback and MouseHookThreadMain, which run on the mouse-hook thread
// only. Set-up (Tavlin::Setup) is the only caller of the identity functions
// and of InitializeVirtualMouseDetection.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utc_time.h"
#include "platform/location.h"
#include "platform/win32/types.h"

namespace tavlin {

// One access point of the nearby Wi-Fi scan.
struct BssEntry {
  // The SSID bytes as UTF-8 text; none when they are not valid UTF-8; the
  // empty text for a hidden network.
  std::optional<std::string> Ssid;
  // Upper-case hexadecimal groups joined by ':' (00:1A:2B:3C:4D:5E).
  std::string Bssid;
  // dBm: the link quality (0 to 100) divided by 2, minus 100.
  std::int32_t SignalLevel = 0;

  bool operator==(const BssEntry&) const = default;
};

class Verification {
 public:
  Verification() = delete;

  // --- Identity -----------------------------------------------------------

  // The install-id key: none, empty or blank gives the default key; a name
  // with a backslash is a full path; any other name is placed under
  // HKEY_CURRENT_USER\Software\.
  static void SetInstallIdRegistryKey(const std::optional<std::string>& name);
  static std::string installIdRegistryKey();

  // The install id stored under installIdRegistryKey, created when missing.
  // Fails on any registry error, a bad root name and a non-string value.
  static std::string InstallId();

  // The machine GUID from the 64-bit view, else the default view; none when
  // neither has it. Reports its own failures and never fails.
  static std::optional<std::string> DeviceId();

  // --- Local server port ----------------------------------------------------

  static void SetLocalServerPort(std::int32_t port);
  static std::int32_t localServerPort();

  // --- Wi-Fi (wifi.cpp) ------------------------------------------------------

  // The network of the current connection: its profile name (never empty)
  // and the access point's BSSID in lower-case groups (00:1a:2b:3c:4d:5e),
  // none when the BSSID lookup gives none.
  struct CurrentWifi {
    std::string Ssid;
    std::optional<std::string> Bssid;

    bool operator==(const CurrentWifi&) const = default;
  };

  // Whether any network interface, up or down, is an IEEE 802.11 one.
  static bool HasWifiAdapter();
  // The connection of the first connected wireless interface; none when no
  // interface is connected or its profile name is empty. Fails on Native
  // Wifi errors other than the tolerated ones.
  static std::optional<CurrentWifi> GetCurrentWifi();
  // The access points of the BSS lists the system holds for every wireless
  // interface, in their order, on the channels of the 2.4, 3.6 and 5 GHz
  // bands only. Fails on Native Wifi errors other than the tolerated ones.
  static std::vector<BssEntry> GetNearbyNetworks();
  // True when at least 55 % (rounded up) of the usable signal levels lie
  // within 5 dB of each other. An entry without SSID text is never taken
  // for a hotspot.
  static bool IsSpoofingWifi(const std::vector<BssEntry>& entries);

  // --- Local connections (local_connection.cpp) -------------------------------

  // The process name of the first program other than a registered browser
  // (and this process) that holds an established connection to 127.0.0.1
  // on localServerPort; "pid N" when its name cannot be found; none when
  // there is none, the port is 0, or the browsers cannot be read (reported).
  static std::optional<std::string> GetDisallowedConnection();
  // The install directories of the registered browsers, each ending in one
  // backslash, without drive or share roots and the Windows directory, in
  // order of first finding, each once whatever its letter case.
  static std::vector<std::string> BrowserInstallDirectories();
  // The executable of a command line: the quoted part, else everything up
  // to the first ".exe", else the whole text; none for a blank text or a
  // quote that does not close.
  static std::optional<std::string> ExecutablePath(const std::optional<std::string>& command);
  // The image file name of a running process without ".exe"; none when the
  // process is not running.
  static std::optional<std::string> ProcessName(win32::DWORD process_id);

  // --- System state (system_state.cpp) -----------------------------------------

  // Measured once, by the one-time initialisation.
  static bool secureBootEnabled();
  static bool fakeGpsDriverPresent();
  static const std::vector<std::string>& knownScreenSharingApps();
  static const std::vector<std::string>& nonFailingScreenSharingApps();

  // True when the system's default proxy selection sends `url` through a
  // proxy: the proxy environment variables when one is set, else the user's
  // system settings. A text that is not an absolute URL is an error.
  static bool IsUsingProxy(std::string_view url);
  // True when the position comes from the user-set default location.
  static bool IsFromMockProvider(const std::shared_ptr<const platform::Geoposition>& position);
  // The lower-cased names of the last running processes that match the
  // screen-sharing tables: first the known one, second the non-failing one.
  static std::pair<std::optional<std::string>, std::optional<std::string>> GetKnownApps();
  // The physical address of every network interface but loopback, in
  // lower-case groups; the empty text for an interface without one.
  static std::vector<std::string> GetMacAddresses();

  // --- Virtual mouse detection ----------------------------------------------

  // Starts the mouse-hook thread unless it runs already; returns at once.
  static void InitializeVirtualMouseDetection();

  // The time of the latest injected button press of this process, or none.
  static std::optional<UtcTime> lastVirtualMouseInputAt();

  // The low-level mouse hook procedure.
  static win32::LRESULT HookCallback(int code, win32::WPARAM w_param, win32::LPARAM l_param);

  // The body of the mouse-hook thread.
  static void MouseHookThreadMain();

  // --- Tests only -------------------------------------------------------------

  // Stops the mouse-hook thread, if any, and runs the one-time
  // initialisation again with the platform seam as it is now.
  static void ResetForTesting();
  static bool MouseHookThreadRunningForTesting();

  // The static state, defined in state.h for the files that implement this class.
  struct State;

 private:
  static State& state();
  static void StopMouseHookThread(State& state);
};

}  // namespace tavlin
