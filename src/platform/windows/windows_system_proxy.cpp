/*
 * Reads the user's proxy settings and works out the proxy for a URL by calling WinHTTP and copying
 * its answers into the program's own types. Both methods keep the same order: call, save the error
 * code, hand the returned texts to GlobalText, and only then test for failure. The caller's output
 * record is written only on success, and the result is ERROR_SUCCESS or a Windows error code.
 */
#include "platform/windows/windows_system_proxy.h"

#include "platform/windows/wide_text.h"
#include "platform/windows/win32_api.h"

#include <winhttp.h>

namespace tavlin::platform::windows {
namespace {

// A text that WinHTTP allocated for the caller, freed with GlobalFree.
class GlobalText {
 public:
  GlobalText() = default;
  ~GlobalText() {
    if (text_ != nullptr) ::GlobalFree(text_);
  }
  // A copy would hold the same pointer, and the memory would be freed twice.
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;

  // Writing through this pointer frees nothing, so it is meant for an object that is still empty.
  LPWSTR* out() { return &text_; }
  // Leaves the text in place: the caller gets a narrowed copy, and the destructor still frees the
  // original. Null becomes nullopt, which keeps an unset text apart from an empty one.
  std::optional<std::string> Take() const {
    if (text_ == nullptr) return std::nullopt;
    return Narrow(text_);
  }

 private:
  LPWSTR text_ = nullptr;
};

// The session of every evaluation, opened at the first one and never closed;
// when WinHTTP refuses it, every evaluation reports that error.
struct WinHttpSession {
  HINTERNET handle;
  DWORD error;
};

const WinHttpSession& Session() {
  // A function-local static is initialised once even when several threads arrive together, so they
  // all share one handle.
  static const WinHttpSession session = [] {
    HINTERNET opened = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0);
    return WinHttpSession{opened, opened == nullptr ? ::GetLastError() : DWORD{ERROR_SUCCESS}};
  }();
  return session;
}

}  // namespace

win32::DWORD WindowsSystemProxy::WinHttpGetIEProxyConfigForCurrentUser(CurrentUserProxyConfig* config) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG native{};
  const BOOL ok = ::WinHttpGetIEProxyConfigForCurrentUser(&native);
  // Saved at once, because the clean-up calls that follow could replace the thread's last-error
  // code.
  const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
  // Each text is owned by the caller, on success and failure alike.
  GlobalText auto_config_url, proxy, bypass;
  *auto_config_url.out() = native.lpszAutoConfigUrl;
  *proxy.out() = native.lpszProxy;
  *bypass.out() = native.lpszProxyBypass;
  if (!ok) return error;
  config->fAutoDetect = native.fAutoDetect != FALSE;
  config->lpszAutoConfigUrl = auto_config_url.Take();
  config->lpszProxy = proxy.Take();
  config->lpszProxyBypass = bypass.Take();
  return ERROR_SUCCESS;
}

win32::DWORD WindowsSystemProxy::WinHttpGetProxyForUrl(std::string_view url,
                                                       const AutoProxyOptions& options, ProxyInfo* info) {
  const WinHttpSession& session = Session();
  if (session.handle == nullptr) return session.error;

  // The native call gets pointers into these two strings, so both have to live until it returns.
  const std::wstring wide_url = Widen(url);
  const std::wstring script = options.lpszAutoConfigUrl ? Widen(*options.lpszAutoConfigUrl) : std::wstring();
  WINHTTP_AUTOPROXY_OPTIONS native{};
  native.dwFlags = options.dwFlags;
  native.dwAutoDetectFlags = options.dwAutoDetectFlags;
  // Null, unlike an empty text, says that no script address was given.
  native.lpszAutoConfigUrl = options.lpszAutoConfigUrl ? script.c_str() : nullptr;
  native.fAutoLogonIfChallenged = options.fAutoLogonIfChallenged ? TRUE : FALSE;

  WINHTTP_PROXY_INFO answer{};
  // This can block the calling thread while a configuration script is looked for, fetched and run.
  const BOOL ok = ::WinHttpGetProxyForUrl(session.handle, wide_url.c_str(), &native, &answer);
  const DWORD result = ok ? ERROR_SUCCESS : ::GetLastError();
  // Wrapped before the result is tested, so that the early return frees the texts too.
  GlobalText proxy, bypass;
  *proxy.out() = answer.lpszProxy;
  *bypass.out() = answer.lpszProxyBypass;
  if (!ok) return result;
  info->dwAccessType = answer.dwAccessType;
  info->lpszProxy = proxy.Take();
  info->lpszProxyBypass = bypass.Take();
  return ERROR_SUCCESS;
}

}  // namespace tavlin::platform::windows
