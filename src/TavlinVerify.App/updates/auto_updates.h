#pragma once
// AutoUpdates: the app's self-update over its update feed. Initialize arms
// the hourly timer (first check at once); Update runs one check, manual for
// the tray's "Check for updates..." command, and returns to its caller at
// its first wait without a result; it reports its own failures.

namespace tavlin::app {

class AutoUpdates {
 public:
  AutoUpdates() = delete;

  static void Initialize();
  static void Update(bool manual);
};

}  // namespace tavlin::app
