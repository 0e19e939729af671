#pragma once
// The system's default proxy for one URL: the rule that both the SDK's HTTP
// client (to connect) and the proxy probe (to report) follow, so that what is
// reported is what is used.
//
// 1. The proxy environment variables, when at least one of HTTP_PROXY,
//    HTTPS_PROXY and ALL_PROXY holds a usable proxy address: an https URL
//    takes HTTPS_PROXY, any other URL HTTP_PROXY, either one falling back to
//    ALL_PROXY; NO_PROXY lists the hosts that go directly. The lower-case
//    name of each variable is asked first (on Windows both name the same
//    variable). Nothing else is consulted then.
// 2. Otherwise the user's system settings (SystemProxy): automatic detection
//    and a configuration script, evaluated for the URL, then the fixed proxy
//    with its bypass list. On Linux there are none, so requests go directly.
//
// Thread contract: any thread may call it; the answer is computed anew on
// every call (the settings may change while the program runs).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"

namespace tavlin::platform {

struct ProxyServer {
  std::string host;  // a name, an IPv4 literal or a bracketed IPv6 literal
  std::uint16_t port = 80;
  std::optional<std::string> user_info;  // percent-encoded "user[:password]"

  // "http://[user_info@]host:port": every proxy here is spoken to in plain HTTP.
  std::string Uri() const;
  bool operator==(const ProxyServer&) const = default;
};

// The proxy for `url`, or none when the request goes directly. Throws
// InvalidArgumentError when `url` is not an absolute URL and Win32Error when
// the user's settings cannot be read.
std::optional<ProxyServer> GetDefaultProxy(std::string_view url);

// The parts of the rule, for their tests.

// A proxy address as the environment variables give it: "host", "host:port"
// or "http://[user[:password]@]host[:port][/]"; the port defaults to 80.
// None when it is empty or not usable.
std::optional<ProxyServer> ParseEnvironmentProxy(std::string_view value);

// NO_PROXY: comma-separated host names; ".example.com" matches example.com
// and every name under it, any other entry only the same host. No wildcards
// and no ports. Letter case is ignored.
bool IsBypassedByNoProxy(std::string_view no_proxy, std::string_view host);

// The fixed system proxy: "host:port" for every scheme, or entries like
// "http=host:port;https=host:port" separated by semicolons or white space.
// The first entry that serves the scheme (https or not) wins.
std::optional<ProxyServer> SelectSystemProxy(std::string_view proxy_list, bool secure);

// The system bypass list: entries separated by semicolons, each matched
// against the host alone (an optional http:// or https:// in front is
// dropped), "*" matching any run of characters, letter case ignored;
// "<local>" bypasses loopback hosts and host names without a dot.
bool IsBypassedBySystemList(std::string_view bypass_list, const Url& url);

// Automatic detection that fails is not asked again for two minutes (it
// costs seconds on a network without one); tests start from a clean slate.
void ForgetAutoDetectionFailureForTesting();

}  // namespace tavlin::platform
