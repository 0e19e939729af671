#pragma once
// The static state of Verification, shared by the files that implement it.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "sdk/verification/verification.h"

namespace tavlin {

inline constexpr const char* kDefaultInstallIdRegistryKey =
    "HKEY_CURRENT_USER\\Software\\TavlinVerify";

struct Verification::State {
  // The one-time initialisation of Verification.
  State();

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

}  // namespace tavlin
