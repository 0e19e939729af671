#pragma once
// The static state of Verification, shared by the files that implement it.

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/verification/verification.h"

namespace tavlin {

inline constexpr const char* kDefaultInstallIdRegistryKey =
    "HKEY_CURRENT_USER\\Software\\TavlinVerify";

struct Verification::State {
  // The one-time initialisation of Verification. It reads the secure-boot
  // and fake-GPS values; a read that fails other than with a missing key
  // or value counts as the unsafe answer (secure boot off, driver present)
  // and its error waits in initFailures until state() reports it.
  State();

  // Set by the initialisation, then only read.
  std::vector<std::string> knownScreenSharingApps;
  std::vector<std::string> nonFailingScreenSharingApps;
  bool secureBootEnabled = false;
  bool fakeGpsDriverPresent = false;
  std::vector<std::exception_ptr> initFailures;

  std::mutex install_id_key_mutex;
  std::string installIdRegistryKey;

  std::atomic<std::int32_t> localServerPort{0};

  // 100-ns ticks since 0001-01-01 UTC of the latest injected press; 0: none.
  std::atomic<std::int64_t> lastVirtualMouseInputTicks{0};
  // 1 from the start of the mouse-hook thread until it ends.
  std::atomic<std::int32_t> mouseHookThreadStarted{0};
  // Written and read on the mouse-hook thread; atomic so that a later
  // thread of a new attempt sees the reset.
  std::atomic<win32::HHOOK> mouseHookHandle{nullptr};
  // Bound once; valid for the life of the process.
  win32::HOOKPROC mouseHookProc = nullptr;

  std::mutex mouse_hook_thread_mutex;
  std::thread mouseHookThread;
  std::atomic<win32::DWORD> mouseHookThreadId{0};
};

// The two registry values of the one-time initialisation (system_state.cpp).
// A missing key or value gives false; other registry failures throw.
bool ReadSecureBootEnabled();
bool ReadFakeGpsDriverPresent();

}  // namespace tavlin
