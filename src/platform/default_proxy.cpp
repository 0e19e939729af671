#include "platform/default_proxy.h"

#include <atomic>
#include <chrono>
#include <vector>

#include "base/errors.h"
#include "base/text/strings.h"
#include "base/url.h"
#include "platform/environment.h"
#include "platform/system_proxy.h"

namespace tavlin::platform {
namespace {

using namespace std::chrono_literals;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Credentials in a proxy variable may or may not be percent-encoded; valid
// escapes are decoded and anything else is taken as it stands.
std::string PercentDecodeLeniently(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "host" and "port" checked by the URL rules; none when they do not form an address.
std::optional<ProxyServer> MakeProxy(std::string_view host, std::uint16_t port) {
  const auto parsed = ParseAbsoluteUrl("http://" + std::string(host) + ":" + std::to_string(port));
  if (!parsed || parsed->user_info || !parsed->rest.empty()) return std::nullopt;
  return ProxyServer{parsed->host, port, std::nullopt};
}

// The digits at the start of `text` as a port; none when there are none or too many.
std::optional<std::uint16_t> LeadingPort(std::string_view text) {
  std::size_t end = 0;
  unsigned value = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[end] - '0');
    if (value > 65535) return std::nullopt;
    ++end;
  }
  if (end == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// '*' matches any run of characters; letter case is ignored.
bool MatchesWithStars(std::string_view text, std::string_view pattern) {
  std::size_t t = 0, p = 0, star = std::string_view::npos, resume = 0;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Drops `plain` or `secure` from the front of `entry`; whether it was the
// secure one, or none when neither stood there.
std::optional<bool> TakeSchemePrefix(std::string_view& entry, std::string_view plain,
                                     std::string_view secure) {
  for (const auto& [prefix, is_secure] : {std::pair{plain, false}, std::pair{secure, true}}) {
    if (entry.substr(0, prefix.size()) == prefix) {
      entry.remove_prefix(prefix.size());
      return is_secure;
    }
  }
  return std::nullopt;
}

bool IsLoopbackHost(const Url& url) {
  if (url.host == "localhost") return true;
  if (url.HostIsIpv4Literal()) return url.host.rfind("127.", 0) == 0;
  if (url.HostIsIpv6Literal()) {
    const std::string_view bare = url.BareHost();
    return bare == "::1" || bare == "0:0:0:0:0:0:0:1";
  }
  return false;
}

std::optional<std::string> Variable(Environment& environment, const char* name) {
  return environment.GetEnvironmentVariableW(name);
}

// The lower-case variable, else the upper-case one; an unusable value counts as unset.
std::optional<ProxyServer> ProxyVariable(Environment& environment, const char* lower,
                                         const char* upper) {
  for (const char* name : {lower, upper}) {
    if (auto value = Variable(environment, name)) {
      if (auto proxy = ParseEnvironmentProxy(*value)) return proxy;
    }
  }
  return std::nullopt;
}

// Steady-clock milliseconds of the last failed automatic detection; 0: none.
std::atomic<std::int64_t> last_auto_detection_failure_ms{0};
constexpr auto kAutoDetectionRetryAfter = 2min;

std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool AutoDetectionFailedRecently() {
  const std::int64_t failed = last_auto_detection_failure_ms.load();
  return failed != 0 && SteadyNowMs() - failed <= kAutoDetectionRetryAfter / 1ms;
}

bool IsEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

// Automatic detection and the configuration script. None: they gave no
// answer (not configured, recently failed, or failed now); a value holding
// none: the request goes directly; a value holding a proxy: that proxy.
std::optional<std::optional<ProxyServer>> AutomaticProxy(SystemProxy& system,
                                                         const CurrentUserProxyConfig& config,
                                                         std::string_view url, bool secure) {
  if ((!config.fAutoDetect && IsEmpty(config.lpszAutoConfigUrl)) || AutoDetectionFailedRecently()) {
    return std::nullopt;
  }
  AutoProxyOptions options;
  if (config.fAutoDetect) {
    options.dwFlags |= win32::WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = win32::WINHTTP_AUTO_DETECT_TYPE_DHCP | win32::WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!IsEmpty(config.lpszAutoConfigUrl)) {
    options.dwFlags |= win32::WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
  }
  ProxyInfo info;
  win32::DWORD result = system.WinHttpGetProxyForUrl(url, options, &info);
  if (result == win32::ERROR_WINHTTP_LOGIN_FAILURE) {
    // A script server that asks for a login gets the user's own, once.
    options.fAutoLogonIfChallenged = true;
    info = ProxyInfo{};
    result = system.WinHttpGetProxyForUrl(url, options, &info);
  }
  if (result != win32::ERROR_SUCCESS) {
    if (result == win32::ERROR_WINHTTP_AUTODETECTION_FAILED) {
      last_auto_detection_failure_ms.store(SteadyNowMs());
    }
    return std::nullopt;
  }
  // With a bypass list, WinHTTP has fallen back to the fixed settings; those
  // are decided by the caller together with their bypass list.
  if (info.lpszProxyBypass) return std::nullopt;
  if (info.dwAccessType != win32::WINHTTP_ACCESS_TYPE_NAMED_PROXY || IsEmpty(info.lpszProxy)) {
    return std::optional<ProxyServer>();
  }
  return SelectSystemProxy(*info.lpszProxy, secure);
}

std::optional<ProxyServer> SystemSettingsProxy(const Url& url, std::string_view text, bool secure) {
  SystemProxy& system = Get<SystemProxy>();
  CurrentUserProxyConfig config;
  const win32::DWORD result = system.WinHttpGetIEProxyConfigForCurrentUser(&config);
  if (result == win32::ERROR_FILE_NOT_FOUND) return std::nullopt;  // nothing stored: direct
  if (result != win32::ERROR_SUCCESS) {
    throw Win32Error("WinHttpGetIEProxyConfigForCurrentUser", result);
  }
  // The script is asked about the URL as the request goes out.
  if (auto automatic = AutomaticProxy(system, config, EscapeUrlForRequest(text), secure)) return *automatic;
  if (IsEmpty(config.lpszProxy)) return std::nullopt;
  if (config.lpszProxyBypass && IsBypassedBySystemList(*config.lpszProxyBypass, url)) {
    return std::nullopt;
  }
  return SelectSystemProxy(*config.lpszProxy, secure);
}

}  // namespace

std::string ProxyServer::Uri() const {
  std::string uri = "http://";
  if (user_info) uri += *user_info + "@";
  uri += host + ":" + std::to_string(port);
  return uri;
}

std::optional<ProxyServer> ParseEnvironmentProxy(std::string_view value) {
  if (value.empty()) return std::nullopt;
  if (text::StartsWithIgnoreAsciiCase(value, "http://")) value.remove_prefix(7);

  std::optional<std::string> user_info;
  const std::size_t at = value.rfind('@');
  if (at != std::string_view::npos) {
    const std::string auth = PercentDecodeLeniently(value.substr(0, at));
    value.remove_prefix(at + 1);
    const std::size_t colon = auth.find(':');
    if (colon == std::string::npos) {
      user_info = PercentEncode(auth);
    } else {
      user_info = PercentEncode(std::string_view(auth).substr(0, colon)) + ":" +
                  PercentEncode(std::string_view(auth).substr(colon + 1));
    }
  }

  const std::size_t ipv6_end = value.find(']');
  const std::size_t colon = value.rfind(':');
  std::optional<ProxyServer> proxy;
  if (colon == std::string_view::npos || (ipv6_end != std::string_view::npos && colon < ipv6_end)) {
    // No port: what follows the host (a trailing slash) is not part of it.
    const std::size_t slash = value.find('/', ipv6_end == std::string_view::npos ? 0 : ipv6_end);
    proxy = MakeProxy(value.substr(0, slash), 80);
  } else {
    // Whatever follows the port's digits is dropped.
    const auto port = LeadingPort(value.substr(colon + 1));
    if (!port) return std::nullopt;
    proxy = MakeProxy(value.substr(0, colon), *port);
  }
  if (proxy) proxy->user_info = std::move(user_info);
  return proxy;
}

bool IsBypassedByNoProxy(std::string_view no_proxy, std::string_view host) {
  std::size_t pos = 0;
  while (pos <= no_proxy.size()) {
    const std::size_t comma = std::min(no_proxy.find(',', pos), no_proxy.size());
    const std::string_view entry = text::Trim(no_proxy.substr(pos, comma - pos));
    pos = comma + 1;
    if (entry.empty()) continue;
    if (entry.front() == '.') {
      // ".example.com": the domain itself and every name under it.
      if (text::EqualsIgnoreAsciiCase(entry.substr(1), host)) return true;
      if (host.size() >= entry.size() &&
          text::EqualsIgnoreAsciiCase(host.substr(host.size() - entry.size()), entry)) {
        return true;
      }
    } else if (text::EqualsIgnoreAsciiCase(entry, host)) {
      return true;
    }
  }
  return false;
}

std::optional<ProxyServer> SelectSystemProxy(std::string_view proxy_list, bool secure) {
  constexpr std::string_view kDelimiters = "; \n\r\t";
  std::size_t pos = 0;
  while (pos < proxy_list.size()) {
    pos = proxy_list.find_first_not_of(kDelimiters, pos);
    if (pos == std::string_view::npos) break;
    const std::size_t end = std::min(proxy_list.find_first_of(kDelimiters, pos), proxy_list.size());
    std::string_view entry = proxy_list.substr(pos, end - pos);
    pos = end;

    // "http=" or "https=", then "http://" or "https://", name the scheme
    // served; without them an entry serves both.
    std::optional<bool> serves_secure = TakeSchemePrefix(entry, "http=", "https=");
    if (const auto written = TakeSchemePrefix(entry, "http://", "https://")) serves_secure = written;
    if (serves_secure && *serves_secure != secure) continue;
    const auto parsed = ParseAbsoluteUrl("http://" + std::string(entry));
    if (!parsed) continue;
    return ProxyServer{parsed->host, *parsed->Port(), std::nullopt};
  }
  return std::nullopt;
}

bool IsBypassedBySystemList(std::string_view bypass_list, const Url& url) {
  bool bypass_local = false;
  std::vector<std::string_view> entries;
  std::size_t i = 0;
  while (i < bypass_list.size()) {
    while (i < bypass_list.size() && bypass_list[i] == ' ') ++i;
    const std::string_view rest = bypass_list.substr(i);
    if (text::StartsWithIgnoreAsciiCase(rest, "http://")) {
      i += 7;
    } else if (text::StartsWithIgnoreAsciiCase(rest, "https://")) {
      i += 8;
    }
    if (i < bypass_list.size() && bypass_list[i] == '[') ++i;  // IPv6 hosts match bare
    const std::size_t start = i;
    while (i < bypass_list.size() && bypass_list[i] != ' ' && bypass_list[i] != ';' &&
           bypass_list[i] != ']') {
      ++i;
    }
    const std::string_view entry = bypass_list.substr(start, i - start);
    while (i < bypass_list.size() && bypass_list[i] != ';') ++i;
    if (i < bypass_list.size()) ++i;
    if (entry.empty()) continue;
    if (text::EqualsIgnoreAsciiCase(entry, "<local>")) {
      bypass_local = true;
    } else {
      entries.push_back(entry);
    }
  }

  if (bypass_local) {
    if (IsLoopbackHost(url)) return true;
    if (!url.HostIsIpv6Literal() && url.host.find('.') == std::string::npos) return true;
  }
  for (std::string_view entry : entries) {
    if (MatchesWithStars(url.BareHost(), entry)) return true;
  }
  return false;
}

std::optional<ProxyServer> GetDefaultProxy(std::string_view text) {
  const Url url = ParseAbsoluteUrlOrThrow(text);
  const bool secure = url.scheme == "https" || url.scheme == "wss";
  const bool plain = url.scheme == "http" || url.scheme == "ws";

  Environment& environment = Get<Environment>();
  auto http = ProxyVariable(environment, "http_proxy", "HTTP_PROXY");
  auto https = ProxyVariable(environment, "https_proxy", "HTTPS_PROXY");
  if (!http || !https) {
    const auto all = ProxyVariable(environment, "all_proxy", "ALL_PROXY");
    if (!http) http = all;
    if (!https) https = all;
  }
  if (http || https) {
    const auto& proxy = plain ? http : https;
    if (!proxy) return std::nullopt;
    auto no_proxy = Variable(environment, "no_proxy");
    if (!no_proxy) no_proxy = Variable(environment, "NO_PROXY");
    if (no_proxy && IsBypassedByNoProxy(*no_proxy, url.host)) return std::nullopt;
    return proxy;
  }
  return SystemSettingsProxy(url, text, secure);
}

void ForgetAutoDetectionFailureForTesting() { last_auto_detection_failure_ms.store(0); }

}  // namespace tavlin::platform
