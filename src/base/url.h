#pragma once
// The parts of an absolute URL that the network code decides on: the scheme,
// the host and the port. Only the hierarchical form "scheme://authority..."
// is read; the path, query and fragment are kept as one text.
//
// Address literals are read as the platform's inet_pton reads them, so that
// a host is an address here exactly when it is one to the connection below
// (libcurl would read "2.0.02.6" or "127.1" as addresses of its own making):
// a host that ends in a number must be a dotted-quad IPv4 address, and a
// bracketed host must be an IPv6 address.

#include <array>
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
  // True for an IPv4 literal (ParseIpv4Literal).
  bool HostIsIpv4Literal() const;
};

// None when `text` is not an absolute URL of the form above: no scheme, no
// "//", user info outside the URL characters (an "@" in it among them), an
// empty or malformed host, a port that is not a number up to 65535, or
// white space, control characters or non-ASCII before the path. The path,
// query and fragment may hold them; EscapeUrlForRequest escapes them.
std::optional<Url> ParseAbsoluteUrl(std::string_view text);

// As ParseAbsoluteUrl, but throws InvalidArgumentError (without the text).
Url ParseAbsoluteUrlOrThrow(std::string_view text);

// Every byte of `text` but the unreserved characters (letters, digits and
// "-._~") as a %XX escape with upper-case digits: a text that can stand as
// one path segment, query value or user-info part of a URL.
std::string PercentEncode(std::string_view text);

// The four bytes of a dotted-quad IPv4 address by inet_pton's rules: four
// decimal parts from 0 to 255 without leading zeros, and nothing else.
std::optional<std::array<std::uint8_t, 4>> ParseIpv4Literal(std::string_view text);

// The sixteen bytes of an IPv6 address by inet_pton's rules: at most eight
// groups of one to four hexadecimal digits separated by colons, one "::"
// standing for at least one group of zeros, and optionally a dotted-quad
// IPv4 address in place of the last two groups. No zone, no brackets.
std::optional<std::array<std::uint8_t, 16>> ParseIpv6Literal(std::string_view text);

// An absolute URL as it goes onto the request line, escaped as the
// platform's HTTP client escapes it: space, control characters and every
// character outside ASCII percent-encoded as UTF-8 (invalid UTF-8 read as
// U+FFFD); everything else, an existing escape included, as written.
std::string EscapeUrlForRequest(std::string_view url);

}  // namespace tavlin
