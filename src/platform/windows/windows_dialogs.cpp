/*
 * Shows a modal message box from UTF-8 texts and returns the button chosen, or 0 on failure.
 */
#include "platform/windows/windows_dialogs.h"

#include <string>

#include "platform/windows/wide_text.h"
#include "platform/windows/win32_api.h"

namespace tavlin::platform::windows {

int WindowsDialogs::MessageBoxW(win32::HWND owner, std::string_view text, std::string_view caption,
                                win32::UINT type) {
  // Named variables keep the buffers alive until the box is closed.
  const std::wstring wide_text = Widen(text);
  const std::wstring wide_caption = Widen(caption);
  return ::MessageBoxW(reinterpret_cast<::HWND>(owner), wide_text.c_str(), wide_caption.c_str(), type);
}

}  // namespace tavlin::platform::windows
