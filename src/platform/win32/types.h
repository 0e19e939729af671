/*
 * Supplies Win32 integer types, handles, constants and plain records inside tavlin::win32 without
 * including <windows.h>. Nothing here calls the platform: the few functions turn integers into
 * handles or codes, or test a key's value. Many of these names are macros in the SDK, so code that
 * needs both must read the values here before <windows.h> comes in, as header_checks.cpp does.
 * That source file then compares constants and record layouts with the real headers, so field
 * order and field widths here are part of the contract.
 */
#pragma once
// Windows-shaped types and constants of the platform seam, declared here so
// that the portable code and its tests compile anywhere. The values are the
// documented Win32 ones; the Windows implementation checks them against the
// real headers at compile time.

#include <cstdint>

namespace tavlin::win32 {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using LONG = std::int32_t;
using LSTATUS = std::int32_t;
using HRESULT = std::int32_t;
using REGSAM = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using ULONG64 = std::uint64_t;
using USHORT = std::uint16_t;
using UCHAR = std::uint8_t;
using BOOLEAN = std::uint8_t;
// UTF-16 code units, as the platform's WCHAR is (Linux's wchar_t is wider).
using WCHAR = char16_t;
using HANDLE = void*;

// Opaque handles: distinct pointer types, as STRICT Windows code has them.
struct HKEY__;
using HKEY = HKEY__*;
// An incomplete type: the handle can be held, compared and converted to HANDLE, but not
// dereferenced or mixed up with an HKEY without a cast.
struct HHOOK__;
using HHOOK = HHOOK__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
struct HWND__;
using HWND = HWND__*;

inline HANDLE INVALID_HANDLE_VALUE() {
  // Going through intptr_t sign-extends the -1, so a 64-bit handle has its 64 bits set and not
  // just the low 32. It is not null, so a null test does not catch a failed
  // CreateToolhelp32Snapshot.
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

constexpr DWORD MAX_PATH = 260;

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

// The unsigned value is widened with zeros: 0x80000001 becomes 0x0000000080000001 in a 64-bit
// handle, the form that IsPredefinedKey compares. The cast to a pointer cannot be constexpr, which
// is why the keys below are functions.
inline HKEY PredefinedKey(std::uint32_t value) {
  return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(value));
}
inline HKEY HKEY_CLASSES_ROOT() { return PredefinedKey(0x80000000u); }
inline HKEY HKEY_CURRENT_USER() { return PredefinedKey(0x80000001u); }
inline HKEY HKEY_LOCAL_MACHINE() { return PredefinedKey(0x80000002u); }
inline HKEY HKEY_USERS() { return PredefinedKey(0x80000003u); }
inline HKEY HKEY_PERFORMANCE_DATA() { return PredefinedKey(0x80000004u); }
inline HKEY HKEY_CURRENT_CONFIG() { return PredefinedKey(0x80000005u); }
// Tests the handle's number alone and asks nothing of the registry; a null key gives false.
inline bool IsPredefinedKey(HKEY key) {
  const auto v = reinterpret_cast<std::uintptr_t>(key);
  return v >= 0x80000000u && v <= 0x80000006u;
}

// System error codes.
constexpr LSTATUS ERROR_SUCCESS = 0;
// These codes are unsigned, as GetLastError returns them, while ERROR_SUCCESS is signed like
// LSTATUS; comparing an LSTATUS with one of them mixes signedness.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_INVALID_HOOK_FILTER = 1426;
constexpr DWORD ERROR_INVALID_FILTER_PROC = 1427;
constexpr DWORD ERROR_HOOK_NEEDS_HMOD = 1428;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_INVALID_STATE = 5023;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

// HRESULTs.
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// Zero stays S_OK; another code keeps its low 16 bits under 0x80070000. So ERROR_ACCESS_DENIED (5)
// becomes 0x80070005, which is E_ACCESSDENIED. Pass a system code, not an HRESULT: E_FAIL would
// turn into 0x80074005.
constexpr HRESULT HResultFromWin32(DWORD code) {
  return code == 0 ? 0 : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

// Registry value kinds.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Registry access rights and view flags.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
// 0x20000 (the standard read right) plus query 0x01, enumerate 0x08 and notify 0x10.
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Hooks and messages.
constexpr int WH_MOUSE_LL = 14;
constexpr int HC_ACTION = 0;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr DWORD LLMHF_INJECTED = 0x00000001;
constexpr DWORD LLMHF_LOWER_IL_INJECTED = 0x00000002;

using HOOKPROC = LRESULT (*)(int code, WPARAM w_param, LPARAM l_param);

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
  DWORD lPrivate;
};

// For WM_MOUSEWHEEL the high word of mouseData is a signed distance: 0xFF880000 gives 0xFF88,
// which is -120.
struct MSLLHOOKSTRUCT {
  POINT pt;
  DWORD mouseData;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
};

// 100-nanosecond intervals since 1601-01-01T00:00:00 UTC.
using FILETIME_TICKS = std::uint64_t;

// wDayOfWeek stands between month and day, so a positional initializer of year, month, day would
// put the day in the wrong field.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// WinHTTP proxy settings and their evaluation.
constexpr DWORD WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
constexpr DWORD WINHTTP_ACCESS_TYPE_NAMED_PROXY = 3;
constexpr DWORD WINHTTP_AUTOPROXY_AUTO_DETECT = 0x00000001;
constexpr DWORD WINHTTP_AUTOPROXY_CONFIG_URL = 0x00000002;
constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DHCP = 0x00000001;
constexpr DWORD WINHTTP_AUTO_DETECT_TYPE_DNS_A = 0x00000002;
constexpr DWORD ERROR_WINHTTP_LOGIN_FAILURE = 12015;
constexpr DWORD ERROR_WINHTTP_AUTODETECTION_FAILED = 12180;

// Locale information of GetLocaleInfoEx.
using LCTYPE = DWORD;
constexpr LCTYPE LOCALE_SPOSITIVESIGN = 0x00000050;
constexpr LCTYPE LOCALE_SNEGATIVESIGN = 0x00000051;

// Message boxes: styles and the buttons pressed.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;

}  // namespace tavlin::win32
