#pragma once
// What the tray's tests see of AutoUpdates: a test-only definition of the
// class (auto_updates_test_double.cpp) that records its calls and can be
// made to fail. Only the tray's test programs link it.

#include <functional>
#include <vector>

namespace tavlin::testing {

struct AutoUpdatesCalls {
  int initialize = 0;
  std::vector<bool> updates;  // the `manual` argument of each Update
};

AutoUpdatesCalls RecordedAutoUpdatesCalls();
// Runs inside each Update (to throw, or to note the thread); none by default.
void OnAutoUpdatesUpdate(std::function<void(bool manual)> action);
void ResetAutoUpdatesDouble();

}  // namespace tavlin::testing
