#include "base/url.h"

#include <algorithm>
#include <charconv>

#include "base/errors.h"
#include "base/text/strings.h"

namespace tavlin {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsValidScheme(std::string_view s) {
  if (s.empty() || !IsAlpha(s.front())) return false;
  for (char c : s) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A registered name: letters, digits and the unreserved marks, or %XX.
bool IsValidRegName(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') continue;
    if (c == '%' && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

bool IsValidIpv6Literal(std::string_view s) {
  // "[" hex digits, colons and (for an embedded IPv4 tail) dots "]"
  if (s.size() < 4 || s.front() != '[' || s.back() != ']') return false;
  bool colon = false;
  for (char c : s.substr(1, s.size() - 2)) {
    if (c == ':') {
      colon = true;
    } else if (!IsHex(c) && c != '.') {
      return false;
    }
  }
  return colon;
}

bool HasSpaceOrControl(std::string_view s) {
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::optional<std::uint16_t> Url::Port() const {
  if (explicit_port) return explicit_port;
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

std::string_view Url::BareHost() const {
  std::string_view h = host;
  if (HostIsIpv6Literal()) h = h.substr(1, h.size() - 2);
  return h;
}

bool Url::HostIsIpv4Literal() const {
  int parts = 0;
  std::size_t pos = 0;
  while (pos <= host.size()) {
    const std::size_t dot = std::min(host.find('.', pos), host.size());
    const std::string_view part = std::string_view(host).substr(pos, dot - pos);
    if (part.empty() || part.size() > 3) return false;
    unsigned value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    ++parts;
    pos = dot + 1;
  }
  return parts == 4;
}

std::optional<Url> ParseAbsoluteUrl(std::string_view text) {
  if (HasSpaceOrControl(text)) return std::nullopt;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !IsValidScheme(text.substr(0, colon))) return std::nullopt;
  if (text.substr(colon + 1, 2) != "//") return std::nullopt;

  Url url;
  url.scheme = text::ToLowerAscii(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 3);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  url.rest = std::string(rest.substr(authority_end));

  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.user_info = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
    if (!IsValidIpv6Literal(host)) return std::nullopt;
  } else {
    const std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos) {
      host = authority.substr(0, port_colon);
      port = authority.substr(port_colon + 1);
    }
    if (!IsValidRegName(host)) return std::nullopt;
  }
  url.host = text::ToLowerAscii(host);

  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value > 65535) {
      return std::nullopt;
    }
    url.explicit_port = static_cast<std::uint16_t>(value);
  }
  return url;
}

Url ParseAbsoluteUrlOrThrow(std::string_view text) {
  auto url = ParseAbsoluteUrl(text);
  if (!url) throw InvalidArgumentError("Invalid URI: \"" + std::string(text) + "\" is not an absolute URL.");
  return *url;
}

}  // namespace tavlin
