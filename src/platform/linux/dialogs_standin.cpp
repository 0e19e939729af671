#include "platform/linux/dialogs_standin.h"

#include <cstdio>
#include <string>

namespace tavlin::platform::linux_standin {

namespace {

// The button groups of MB_TYPEMASK that offer a way to cancel.
bool HasCancelButton(win32::UINT type) {
  switch (type & 0x0Fu) {
    case 0x1:  // MB_OKCANCEL
    case 0x3:  // MB_YESNOCANCEL
    case 0x5:  // MB_RETRYCANCEL
    case 0x6:  // MB_CANCELTRYCONTINUE
      return true;
    default:
      return false;
  }
}

}  // namespace

int DialogsStandIn::MessageBoxW(win32::HWND, std::string_view text, std::string_view caption,
                                win32::UINT type) {
  const std::string line = "[message box] " + std::string(caption) + ": " + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return HasCancelButton(type) ? win32::IDCANCEL : win32::IDOK;
}

}  // namespace tavlin::platform::linux_standin
