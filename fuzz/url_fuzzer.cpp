// The URL reading. Besides never crashing: address literals read exactly as
// the platform's inet_pton reads them, a host taken for an address is one
// to inet_pton, and the escaped request form holds no space, control
// character or non-ASCII and reads as the same scheme, user info, host and
// port.

#include <arpa/inet.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/url.h"
#include "fuzz_check.h"

namespace {

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> PlatformReading(int family, const std::string& text) {
  std::array<std::uint8_t, N> bytes{};
  if (::inet_pton(family, text.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavlin::fuzz::Check;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') == std::string::npos) {
    // inet_pton reads up to the first NUL only.
    Check(tavlin::ParseIpv4Literal(text) == PlatformReading<4>(AF_INET, text), "IPv4 as inet_pton");
    Check(tavlin::ParseIpv6Literal(text) == PlatformReading<16>(AF_INET6, text), "IPv6 as inet_pton");
  }

  const auto url = tavlin::ParseAbsoluteUrl(text);
  if (!url) return 0;
  if (url->HostIsIpv6Literal()) {
    Check(PlatformReading<16>(AF_INET6, std::string(url->BareHost())).has_value(), "an IPv6 host is an address");
  } else if (url->HostIsIpv4Literal()) {
    Check(PlatformReading<4>(AF_INET, url->host).has_value(), "an IPv4 host is an address");
  }
  const std::string escaped = tavlin::EscapeUrlForRequest(text);
  for (unsigned char c : escaped) Check(c > 0x20 && c < 0x7F, "the request form is printable ASCII without space");
  const auto again = tavlin::ParseAbsoluteUrl(escaped);
  Check(again.has_value(), "the request form is a URL");
  Check(again->scheme == url->scheme && again->user_info == url->user_info && again->host == url->host &&
            again->explicit_port == url->explicit_port,
        "the request form names the same server");
  return 0;
}
