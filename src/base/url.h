#pragma once
// The parts of an absolute URL that the network code decides on: the scheme,
// the host and the port. Only the hierarchical form "scheme://authority..."
// is read; the path, query and fragment are kept as one text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

struct Url {
  std::string scheme;     // lower case
  std::optional<std::string> user_info;  // as written, without the "@"
  std::string host;       // lower case; an IPv6 literal keeps its brackets
  std::optional<std::uint16_t> explicit_port;
  std::string rest;       // path, query and fragment, as written

  // The explicit port, else 80 for http and 443 for https, else none.
  std::optional<std::uint16_t> Port() const;
  // The host without the brackets of an IPv6 literal.
  std::string_view BareHost() const;
  bool HostIsIpv6Literal() const { return !host.empty() && host.front() == '['; }
  // True for an IPv4 literal of four decimal parts.
  bool HostIsIpv4Literal() const;
};

// None when `text` is not an absolute URL of the form above (no scheme, no
// "//", an empty or malformed host, a port that is not a number up to 65535,
// white space or control characters anywhere).
std::optional<Url> ParseAbsoluteUrl(std::string_view text);

// As ParseAbsoluteUrl, but throws InvalidArgumentError naming the text.
Url ParseAbsoluteUrlOrThrow(std::string_view text);

}  // namespace tavlin
