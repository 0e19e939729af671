#pragma once

#include "platform/dialogs.h"

namespace tavlin::platform::linux_standin {

// Linux has no user32. A box is written to the standard error stream and
// answered at once the way a user who closes it answers: IDCANCEL when it
// has a Cancel button, IDOK otherwise.
class DialogsStandIn final : public Dialogs {
 public:
  int MessageBoxW(win32::HWND owner, std::string_view text, std::string_view caption,
                  win32::UINT type) override;
};

}  // namespace tavlin::platform::linux_standin
