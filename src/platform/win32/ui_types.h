#pragma once
// Windows-shaped records and constants of the notification-area user
// interface (user32 windows, messages and menus, shell32's notification
// icon, icon files), declared here for the portable code and its tests. The
// Windows implementation checks them against the real headers at compile
// time (windows/header_checks.cpp).

#include <cstdint>

#include "platform/win32/types.h"

namespace tavlin::win32 {

using ATOM = WORD;
using UINT_PTR = std::uintptr_t;

struct HICON__;
using HICON = HICON__*;
// A cursor is an icon to the platform; its handle type is the same.
using HCURSOR = HICON;
struct HMENU__;
using HMENU = HMENU__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

// A resource named by number instead of by text (MAKEINTRESOURCEW).
inline const WCHAR* MakeIntResource(WORD id) {
  return reinterpret_cast<const WCHAR*>(static_cast<std::uintptr_t>(id));
}

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const WCHAR* lpszMenuName;
  const WCHAR* lpszClassName;
  HICON hIconSm;
};

// The full layout, up to hBalloonIcon (976 bytes on 64-bit Windows).
struct NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
};

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_COMMAND = 0x0111;

// Shell_NotifyIconW: what to do, and which fields of the record count.
constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;
constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;

// Menus.
constexpr UINT MF_STRING = 0x00000000;
constexpr UINT MF_SEPARATOR = 0x00000800;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_RETURNCMD = 0x0100;

// GetSystemMetrics: the small-icon size.
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

// Images, cursors and icon files.
constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_LOADFROMFILE = 0x00000010;
constexpr WORD IDC_ARROW_ID = 32512;  // IDC_ARROW is MAKEINTRESOURCEW(32512)

// Files.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

// COM apartments.
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

// System error codes of windows, classes and menus.
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

}  // namespace tavlin::win32
