#pragma once
// RateLimits: what the ingest's answers say the client may not send for a
// while, by data category ("error" for events, "session" for sessions).
//
// Read from each answer, in this order of precedence:
// - X-Sentry-Rate-Limits (unless blank), whatever the status: comma-separated limits
//   "SECONDS:CATEGORIES:SCOPE[:REASON[:NAMESPACES]]", CATEGORIES a
//   ";"-separated list, empty for every category;
// - else, for a 429, Retry-After in seconds for every category;
// - else, for a 429, 60 seconds for every category.
// A number that cannot be read counts as 60 seconds. A limit never shortens
// one already in force.
//
// Thread contract: none; the client's sender thread alone uses it.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin::app {

class RateLimits {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kDefaultRetryAfter{60};

  void Update(int status, const std::optional<std::string>& rate_limits,
              const std::optional<std::string>& retry_after, Clock::time_point now);

  bool IsLimited(std::string_view category, Clock::time_point now) const;

  // The data category of an envelope item type: "event" gives "error".
  static std::string_view CategoryOf(std::string_view item_type);

 private:
  void Limit(std::string category, Clock::time_point until);

  std::map<std::string, Clock::time_point, std::less<>> until_;  // "" stands for every category
};

}  // namespace tavlin::app
