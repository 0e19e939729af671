/*
 * Splits absolute URLs into parts, reads IPv4 and IPv6 literals, and percent-escapes text.
 * ParseAbsoluteUrl cuts at fixed marks from left to right: scheme, authority, user info, then host
 * and port. Each piece of the authority passes its own check before it is stored, and the first
 * failure ends the parse with none. The literal parsers serve both that host check and the Url
 * methods, so both agree on what an address is. The functions share no state.
 */
#include "base/url.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/errors.h"
#include "base/text/strings.h"
#include "base/text/utf.h"

namespace tavlin {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// -1 marks a character that is not a hexadecimal digit; ParseIpv6Literal relies on it to tell
// digits from colons and dots.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsValidScheme(std::string_view s) {
  if (s.empty() || !IsAlpha(s.front())) return false;
  for (char c : s) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// strchr also finds the terminating zero of its string, so without the first test a NUL byte would
// pass as a delimiter.
bool IsSubDelimiter(char c) { return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr; }

// Every character is allowed by `plain` or stands in a %XX escape.
template <class Plain>
bool IsEscapedText(std::string_view s, Plain plain) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (plain(s[i])) continue;
    // A cut-off escape such as "%4" at the end fails the length test. After a whole one, `i += 2`
    // and the loop's own step skip its three characters.
    if (s[i] == '%' && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

// A registered name: letters, digits and the unreserved marks, or %XX.
bool IsValidRegName(std::string_view s) { return !s.empty() && IsEscapedText(s, IsUnreserved); }

// User info: unreserved characters, sub-delimiters and colons, or %XX.
bool IsValidUserInfo(std::string_view s) {
  return IsEscapedText(s, [](char c) { return IsUnreserved(c) || IsSubDelimiter(c) || c == ':'; });
}

// A host whose last label is a number (decimal, or hexadecimal after "0x"):
// an address to the connection's own URL reading, never a name.
bool EndsInANumber(std::string_view host) {
  // One trailing dot is ignored here, so "1.2.3.4." still counts as numeric. ParseIpv4Literal then
  // refuses it for its empty fifth part, and ParseAbsoluteUrl rejects the URL.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const std::size_t dot = host.rfind('.');
  std::string_view label = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (label.empty()) return false;
  if (std::all_of(label.begin(), label.end(), IsDigit)) return true;
  if (label.size() < 2 || label[0] != '0' || (label[1] != 'x' && label[1] != 'X')) return false;
  return std::all_of(label.begin() + 2, label.end(), IsHex);
}

bool IsValidIpv6Literal(std::string_view s) {
  return s.size() >= 2 && s.front() == '[' && s.back() == ']' &&
         ParseIpv6Literal(s.substr(1, s.size() - 2)).has_value();
}

void AppendPercentEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

}  // namespace

// The comparison is exact, which works because ParseAbsoluteUrl stores the scheme in lower case.
std::optional<std::uint16_t> Url::Port() const {
  if (explicit_port) return explicit_port;
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

// The view points into `host`, so it must not outlive this Url or a change to its host.
std::string_view Url::BareHost() const {
  std::string_view h = host;
  if (HostIsIpv6Literal()) h = h.substr(1, h.size() - 2);
  return h;
}

bool Url::HostIsIpv4Literal() const { return ParseIpv4Literal(host).has_value(); }

std::optional<std::array<std::uint8_t, 4>> ParseIpv4Literal(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t parts = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = std::min(text.find('.', pos), text.size());
    const std::string_view part = text.substr(pos, dot - pos);
    // The test for a fifth part comes before the write to `bytes`, which has room for four. At
    // most three digits keep `value` at 999 or below, so it cannot overflow before the range
    // check.
    if (parts == 4 || part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
      return std::nullopt;
    }
    unsigned value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    bytes[parts++] = static_cast<std::uint8_t>(value);
    if (dot == text.size()) break;
    pos = dot + 1;
  }
  if (parts != 4) return std::nullopt;
  return bytes;
}

// Groups are written from the front as they are read, and `gap` remembers where "::" stood. At the
// end the bytes after the gap move to the back. For "1::2" the loop writes 00 01 and sets gap to
// 2, the last group makes filled 4, and 00 02 then moves to bytes 14 and 15 with zeros between.
std::optional<std::array<std::uint8_t, 16>> ParseIpv6Literal(std::string_view text) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;                       // bytes written so far
  std::optional<std::size_t> gap;               // where "::" stands, in bytes
  std::size_t pos = 0;
  if (text.empty()) return std::nullopt;
  // A leading colon is only the first half of "::".
  if (text[0] == ':') {
    if (text.size() < 2 || text[1] != ':') return std::nullopt;
    // Only the first colon is skipped. The loop reads the second one with no digits before it and
    // so records the gap at byte 0.
    pos = 1;
  }
  std::size_t group_start = pos;
  std::size_t digits = 0;
  unsigned value = 0;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (const int digit = HexValue(c); digit >= 0) {
      if (digits == 4) return std::nullopt;
      value = (value << 4) | static_cast<unsigned>(digit);
      ++digits;
      continue;
    }
    if (c == ':') {
      group_start = pos;
      if (digits == 0) {
        if (gap) return std::nullopt;  // a second "::", or ":::"
        gap = filled;
        continue;
      }
      // Only a colon after digits gets here, so "1:" fails while the last colon of "1::" was
      // already taken as the gap.
      if (pos == text.size()) return std::nullopt;  // a trailing single colon
      if (filled + 2 > bytes.size()) return std::nullopt;
      bytes[filled++] = static_cast<std::uint8_t>(value >> 8);
      bytes[filled++] = static_cast<std::uint8_t>(value & 0xFF);
      digits = 0;
      value = 0;
      continue;
    }
    // A dot: the group begun here is the first part of an IPv4 tail.
    if (c == '.' && filled + 4 <= bytes.size()) {
      // The digits before the dot were read as hexadecimal, so the tail is parsed again in decimal
      // from group_start. It must run to the end of the text, which is why the loop stops after
      // it. Clearing `digits` keeps the stale value from being written as another group.
      const auto tail = ParseIpv4Literal(text.substr(group_start));
      if (!tail) return std::nullopt;
      std::copy(tail->begin(), tail->end(), bytes.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += 4;
      digits = 0;
      break;
    }
    return std::nullopt;
  }
  if (digits > 0) {
    if (filled + 2 > bytes.size()) return std::nullopt;
    bytes[filled++] = static_cast<std::uint8_t>(value >> 8);
    bytes[filled++] = static_cast<std::uint8_t>(value & 0xFF);
  }
  if (gap) {
    // "::" stands for at least one group of zeros.
    if (filled == bytes.size()) return std::nullopt;
    const std::size_t after = filled - *gap;
    // Source and target can overlap when the gap is short, so the copy runs from the back. The
    // zero fill must follow it, since it overwrites the old places of the moved bytes.
    std::copy_backward(bytes.begin() + static_cast<std::ptrdiff_t>(*gap),
                       bytes.begin() + static_cast<std::ptrdiff_t>(filled), bytes.end());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(*gap),
              bytes.end() - static_cast<std::ptrdiff_t>(after), std::uint8_t{0});
    filled = bytes.size();
  }
  if (filled != bytes.size()) return std::nullopt;
  return bytes;
}

std::optional<Url> ParseAbsoluteUrl(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !IsValidScheme(text.substr(0, colon))) return std::nullopt;
  if (text.substr(colon + 1, 2) != "//") return std::nullopt;

  Url url;
  url.scheme = text::ToLowerAscii(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 3);
  // The authority is cut off first, so a ':' or '@' in the path or query is never taken for a port
  // or user info.
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  url.rest = std::string(rest.substr(authority_end));

  // Every character of the authority is checked below: white space, control
  // characters and non-ASCII have no place in it.
  const std::size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    if (!IsValidUserInfo(user_info)) return std::nullopt;
    url.user_info = std::string(user_info);
    authority = authority.substr(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  // An IPv6 literal holds colons of its own, so its end is found by the bracket and only a colon
  // right after it starts a port.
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
    // The split was at the last colon; an earlier one stays in the host and fails here, as in
    // "a:b:80".
    if (!IsValidRegName(host)) return std::nullopt;
    if (EndsInANumber(host) && !ParseIpv4Literal(host)) return std::nullopt;
  }
  url.host = text::ToLowerAscii(host);

  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is not a digit, so the check on `end` is what
    // refuses "80x". A number too large for `value` comes back as an error.
    if (error != std::errc() || end != port.data() + port.size() || value > 65535) {
      return std::nullopt;
    }
    url.explicit_port = static_cast<std::uint16_t>(value);
  }
  return url;
}

Url ParseAbsoluteUrlOrThrow(std::string_view text) {
  auto url = ParseAbsoluteUrl(text);
  if (!url) throw InvalidArgumentError("Invalid URI: the URI is not an absolute URL with a valid host.");
  return *url;
}

std::string EscapeUrlForRequest(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (std::size_t pos = 0; pos < url.size();) {
    const auto c = static_cast<unsigned char>(url[pos]);
    if (c > 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++pos;
    } else if (c < 0x80) {
      AppendPercentEscape(out, c);
      ++pos;
    } else {
      // NextCodePoint moves `pos` past the whole sequence, so this branch has no step of its own.
      // A two-byte "é" gives %C3%A9, and a stray byte 0xFF gives %EF%BF%BD.
      std::string utf8;
      text::AppendUtf8(utf8, text::NextCodePoint(url, pos));
      for (char byte : utf8) AppendPercentEscape(out, static_cast<unsigned char>(byte));
    }
  }
  return out;
}

// The text is taken as raw bytes without decoding. '%' is escaped too, so encoding twice is not
// harmless: "%20" becomes "%2520".
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (IsUnreserved(c)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace tavlin
