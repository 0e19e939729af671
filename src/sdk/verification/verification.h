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
#include <optional>
#include <string>

#include "base/utc_time.h"
#include "platform/win32/types.h"

namespace tavlin {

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
