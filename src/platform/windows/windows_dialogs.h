/*
 * Declares the Dialogs implementation that shows real message boxes; the call blocks its thread
 * until the user answers.
 */
#pragma once

#include "platform/dialogs.h"

namespace tavlin::platform::windows {

class WindowsDialogs final : public Dialogs {
 public:
  int MessageBoxW(win32::HWND owner, std::string_view text, std::string_view caption,
                  win32::UINT type) override;
};

}  // namespace tavlin::platform::windows
