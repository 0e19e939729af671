#pragma once
// Message-box facility of the platform seam (user32's MessageBoxW).
//
// Thread contract: any thread that may block may show a box; the call
// returns when the user has answered.

#include <string_view>

#include "platform/seam.h"
#include "platform/win32/types.h"

namespace tavlin::platform {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // MessageBoxW: shows `text` under `caption` with the buttons and icon of
  // `type` (MB_OK, MB_RETRYCANCEL | MB_ICONWARNING, ...) and blocks until
  // the box is closed. The button pressed (IDOK, IDCANCEL, IDRETRY, ...),
  // or 0 when the box could not be shown.
  virtual int MessageBoxW(win32::HWND owner, std::string_view text, std::string_view caption,
                          win32::UINT type) = 0;
};

template <>
Dialogs& System<Dialogs>();

}  // namespace tavlin::platform
