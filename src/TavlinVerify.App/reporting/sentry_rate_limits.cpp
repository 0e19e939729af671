/*
 * Turns the ingest's answers into one deadline per data category and tells whether a category is
 * held back at a given moment. Update splits the headers and passes each deadline to Limit, which
 * keeps the later one in until_; IsLimited then reads that map. The caller supplies the time, so
 * nothing here reads a clock. Entries are not erased when they expire, they just stop matching.
 */
#include "TavlinVerify.App/reporting/sentry_rate_limits.h"

#include <charconv>
#include <cmath>

#include "base/text/strings.h"

namespace tavlin::app {
namespace {

// Whole seconds, rounded up; the default for anything else.
std::chrono::seconds ReadSeconds(std::string_view text) {
  text = text::Trim(text);
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be one number: "1.2" gives 2 seconds, while "12s" and "-1" give the
  // default. The bound of one year keeps the cast and the later addition to the clock's time in
  // range.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
      seconds < 0 || seconds > 365.0 * 24 * 3600) {
    return RateLimits::kDefaultRetryAfter;
  }
  return std::chrono::seconds(static_cast<long long>(std::ceil(seconds)));
}

// The pieces of `text` between the separators, each trimmed.
template <class Each>
void Split(std::string_view text, char separator, Each&& each) {
  // Empty pieces are passed on too: "a,,b" gives "a", "" and "b", and an empty text gives one
  // empty piece, so the callbacks must skip them.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    each(text::Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

}  // namespace

std::string_view RateLimits::CategoryOf(std::string_view item_type) {
  if (item_type == "event") return "error";
  return item_type;  // "session" and the rest are named as their items
}

void RateLimits::Limit(std::string category, Clock::time_point until) {
  auto [it, added] = until_.emplace(std::move(category), until);
  if (!added && it->second < until) it->second = until;
}

void RateLimits::Update(int status, const std::optional<std::string>& rate_limits,
                        const std::optional<std::string>& retry_after, Clock::time_point now) {
  if (rate_limits && !text::IsBlank(*rate_limits)) {
    Split(*rate_limits, ',', [&](std::string_view limit) {
      if (limit.empty()) return;
      const std::size_t colon = limit.find(':');
      // For "60:error;session:org" the colon is at 2, giving 60 seconds. Without a colon, substr
      // takes the whole piece as the number.
      const Clock::time_point until = now + ReadSeconds(limit.substr(0, colon));
      if (colon == std::string_view::npos) {
        Limit("", until);
        return;
      }
      std::string_view categories = limit.substr(colon + 1);
      categories = categories.substr(0, categories.find(':'));
      if (text::Trim(categories).empty()) {
        Limit("", until);
        return;
      }
      Split(categories, ';', [&](std::string_view category) {
        if (!category.empty()) Limit(std::string(category), until);
      });
    });
    return;
  }
  if (status == 429) {
    Limit("", now + (retry_after ? ReadSeconds(*retry_after) : kDefaultRetryAfter));
  }
}

bool RateLimits::IsLimited(std::string_view category, Clock::time_point now) const {
  // The empty key is looked up first, since a limit on every category also holds for this one. At
  // the deadline itself sending is allowed again.
  for (std::string_view key : {std::string_view(), category}) {
    const auto it = until_.find(key);
    if (it != until_.end() && now < it->second) return true;
  }
  return false;
}

}  // namespace tavlin::app
