// The Windows-shaped declarations of platform/win32/types.h, which the
// portable code and its tests use everywhere, checked at compile time
// against the platform's own headers.

#include <cstddef>
#include <type_traits>

#include "platform/win32/types.h"

// Every constant of types.h. Its values are taken here, before <windows.h>
// turns the same names into macros.
// clang-format off
#define TAVLIN_WIN32_CONSTANTS(X)                                                           \
  X(ERROR_SUCCESS) X(ERROR_FILE_NOT_FOUND) X(ERROR_PATH_NOT_FOUND) X(ERROR_ACCESS_DENIED)   \
  X(ERROR_INVALID_HANDLE) X(ERROR_NOT_ENOUGH_MEMORY) X(ERROR_OUTOFMEMORY)                   \
  X(ERROR_GEN_FAILURE) X(ERROR_NOT_SUPPORTED) X(ERROR_INVALID_PARAMETER)                    \
  X(ERROR_INSUFFICIENT_BUFFER) X(ERROR_MOD_NOT_FOUND) X(ERROR_PROC_NOT_FOUND)               \
  X(ERROR_BAD_PATHNAME) X(ERROR_MORE_DATA) X(ERROR_NO_MORE_ITEMS)                           \
  X(ERROR_SERVICE_NOT_ACTIVE) X(ERROR_INVALID_HOOK_FILTER) X(ERROR_INVALID_FILTER_PROC)     \
  X(ERROR_HOOK_NEEDS_HMOD) X(ERROR_NOT_FOUND) X(ERROR_INVALID_STATE) X(ERROR_NO_DATA)       \
  X(ERROR_BUFFER_OVERFLOW)                                                                  \
  X(S_OK) X(E_FAIL) X(E_NOTIMPL) X(E_ACCESSDENIED) X(E_ABORT) X(REGDB_E_CLASSNOTREG)        \
  X(REG_NONE) X(REG_SZ) X(REG_EXPAND_SZ) X(REG_BINARY) X(REG_DWORD) X(REG_DWORD_BIG_ENDIAN) \
  X(REG_LINK) X(REG_MULTI_SZ) X(REG_QWORD)                                                  \
  X(KEY_QUERY_VALUE) X(KEY_SET_VALUE) X(KEY_CREATE_SUB_KEY) X(KEY_ENUMERATE_SUB_KEYS)       \
  X(KEY_NOTIFY) X(KEY_WOW64_64KEY) X(KEY_WOW64_32KEY) X(KEY_READ) X(KEY_WRITE)              \
  X(REG_OPTION_NON_VOLATILE) X(REG_CREATED_NEW_KEY) X(REG_OPENED_EXISTING_KEY)              \
  X(WH_MOUSE_LL) X(HC_ACTION) X(WM_QUIT) X(WM_USER) X(WM_MOUSEMOVE) X(WM_LBUTTONDOWN)       \
  X(WM_LBUTTONUP) X(WM_RBUTTONDOWN) X(WM_RBUTTONUP) X(WM_MBUTTONDOWN) X(WM_MBUTTONUP)       \
  X(WM_MOUSEWHEEL) X(WM_XBUTTONDOWN) X(WM_XBUTTONUP) X(LLMHF_INJECTED)                      \
  X(LLMHF_LOWER_IL_INJECTED)                                                                \
  X(WINHTTP_ACCESS_TYPE_NO_PROXY) X(WINHTTP_ACCESS_TYPE_NAMED_PROXY)                        \
  X(WINHTTP_AUTOPROXY_AUTO_DETECT) X(WINHTTP_AUTOPROXY_CONFIG_URL)                          \
  X(WINHTTP_AUTO_DETECT_TYPE_DHCP) X(WINHTTP_AUTO_DETECT_TYPE_DNS_A)                        \
  X(ERROR_WINHTTP_LOGIN_FAILURE) X(ERROR_WINHTTP_AUTODETECTION_FAILED)
// clang-format on

namespace seam {
#define TAVLIN_TAKE(name) constexpr auto name##_value = ::tavlin::win32::name;
TAVLIN_WIN32_CONSTANTS(TAVLIN_TAKE)
#undef TAVLIN_TAKE
}  // namespace seam

#include "platform/windows/win32_api.h"

#include <winhttp.h>

#define TAVLIN_SAME(name)                                                                      \
  static_assert(                                                                               \
      seam::name##_value == static_cast<std::remove_cv_t<decltype(seam::name##_value)>>(name), \
      #name " of platform/win32/types.h differs from the platform's");
TAVLIN_WIN32_CONSTANTS(TAVLIN_SAME)
#undef TAVLIN_SAME

namespace win32 = ::tavlin::win32;

template <class Ours, class Theirs>
constexpr bool kSameShape =
    sizeof(Ours) == sizeof(Theirs) && std::is_signed_v<Ours> == std::is_signed_v<Theirs>;
static_assert(kSameShape<win32::BYTE, ::BYTE>);
static_assert(kSameShape<win32::WORD, ::WORD>);
static_assert(kSameShape<win32::DWORD, ::DWORD>);
static_assert(kSameShape<win32::ULONG, ::ULONG>);
static_assert(kSameShape<win32::UINT, ::UINT>);
static_assert(kSameShape<win32::BOOL, ::BOOL>);
static_assert(kSameShape<win32::LONG, ::LONG>);
static_assert(kSameShape<win32::LSTATUS, ::LSTATUS>);
static_assert(kSameShape<win32::HRESULT, ::HRESULT>);
static_assert(kSameShape<win32::REGSAM, ::REGSAM>);
static_assert(kSameShape<win32::WPARAM, ::WPARAM>);
static_assert(kSameShape<win32::LPARAM, ::LPARAM>);
static_assert(kSameShape<win32::LRESULT, ::LRESULT>);
static_assert(kSameShape<win32::ULONG_PTR, ::ULONG_PTR>);
static_assert(sizeof(win32::HKEY) == sizeof(::HKEY) && sizeof(win32::HHOOK) == sizeof(::HHOOK));
static_assert(sizeof(win32::FILETIME_TICKS) == sizeof(::FILETIME));

// The records are passed to the platform as they are.
static_assert(sizeof(win32::POINT) == sizeof(::POINT));
static_assert(offsetof(win32::POINT, x) == offsetof(::POINT, x));
static_assert(offsetof(win32::POINT, y) == offsetof(::POINT, y));

static_assert(sizeof(win32::MSG) == sizeof(::MSG));
static_assert(alignof(win32::MSG) == alignof(::MSG));
static_assert(offsetof(win32::MSG, hwnd) == offsetof(::MSG, hwnd));
static_assert(offsetof(win32::MSG, message) == offsetof(::MSG, message));
static_assert(offsetof(win32::MSG, wParam) == offsetof(::MSG, wParam));
static_assert(offsetof(win32::MSG, lParam) == offsetof(::MSG, lParam));
static_assert(offsetof(win32::MSG, time) == offsetof(::MSG, time));
static_assert(offsetof(win32::MSG, pt) == offsetof(::MSG, pt));

static_assert(sizeof(win32::MSLLHOOKSTRUCT) == sizeof(::MSLLHOOKSTRUCT));
static_assert(offsetof(win32::MSLLHOOKSTRUCT, pt) == offsetof(::MSLLHOOKSTRUCT, pt));
static_assert(offsetof(win32::MSLLHOOKSTRUCT, mouseData) == offsetof(::MSLLHOOKSTRUCT, mouseData));
static_assert(offsetof(win32::MSLLHOOKSTRUCT, flags) == offsetof(::MSLLHOOKSTRUCT, flags));
static_assert(offsetof(win32::MSLLHOOKSTRUCT, time) == offsetof(::MSLLHOOKSTRUCT, time));
static_assert(offsetof(win32::MSLLHOOKSTRUCT, dwExtraInfo) ==
              offsetof(::MSLLHOOKSTRUCT, dwExtraInfo));

static_assert(sizeof(win32::SYSTEMTIME) == sizeof(::SYSTEMTIME));
static_assert(offsetof(win32::SYSTEMTIME, wYear) == offsetof(::SYSTEMTIME, wYear));
static_assert(offsetof(win32::SYSTEMTIME, wMonth) == offsetof(::SYSTEMTIME, wMonth));
static_assert(offsetof(win32::SYSTEMTIME, wDayOfWeek) == offsetof(::SYSTEMTIME, wDayOfWeek));
static_assert(offsetof(win32::SYSTEMTIME, wDay) == offsetof(::SYSTEMTIME, wDay));
static_assert(offsetof(win32::SYSTEMTIME, wHour) == offsetof(::SYSTEMTIME, wHour));
static_assert(offsetof(win32::SYSTEMTIME, wMinute) == offsetof(::SYSTEMTIME, wMinute));
static_assert(offsetof(win32::SYSTEMTIME, wSecond) == offsetof(::SYSTEMTIME, wSecond));
static_assert(offsetof(win32::SYSTEMTIME, wMilliseconds) == offsetof(::SYSTEMTIME, wMilliseconds));
