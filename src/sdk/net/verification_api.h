#pragma once
// Where the verification API lives and how long one exchange with it may
// take: the base address fixed when the program is built (with the pinned
// key of SslPinning), and the 10-second time-out that the configuration
// fetch, the track post and the log upload all set on their clients.

#include <chrono>
#include <optional>
#include <string>

namespace tavlin {

// The https scheme and the host (and port) of the maker's verification
// API, no path; callers append "/v1/...".
std::string VerificationApiBaseUrl();

// 10 seconds, for the whole exchange.
std::chrono::milliseconds VerificationApiRequestTimeout();

// Tests only: while it lives, the base address and the time-out are these
// (a server on loopback, a short time-out). The shipped program never creates one.
class ScopedVerificationApiForTesting {
 public:
  explicit ScopedVerificationApiForTesting(
      std::string base_url, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  ~ScopedVerificationApiForTesting();
  ScopedVerificationApiForTesting(const ScopedVerificationApiForTesting&) = delete;
  ScopedVerificationApiForTesting& operator=(const ScopedVerificationApiForTesting&) = delete;
};

}  // namespace tavlin
