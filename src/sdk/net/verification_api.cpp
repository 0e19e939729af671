/*
 * Answers where requests go and how long they may take, from one process-wide set of overrides
 * that falls back to the built-in values. The two getters and the test guard take the same mutex,
 * and the getters return copies, so a caller keeps the values it read even when a guard comes or
 * goes afterwards.
 */
#include "sdk/net/verification_api.h"

#include <mutex>

#include "base/no_destructor.h"
#include "sdk/maker_settings.h"

namespace tavlin {
namespace {

constexpr std::chrono::milliseconds kRequestTimeout{10000};

// What a test guard put in place. Never destroyed: requests on the pool
// read it, also while the process exits.
struct Overrides {
  std::mutex mutex;
  std::optional<std::string> base_url;
  std::optional<std::chrono::milliseconds> timeout;
};

Overrides& ForTesting() {
  static NoDestructor<Overrides> overrides;
  return *overrides;
}

}  // namespace

std::string VerificationApiBaseUrl() {
  Overrides& o = ForTesting();
  std::lock_guard lock(o.mutex);
  return o.base_url ? *o.base_url : std::string(maker::kVerificationApiBaseUrl);
}

std::chrono::milliseconds VerificationApiRequestTimeout() {
  Overrides& o = ForTesting();
  std::lock_guard lock(o.mutex);
  return o.timeout ? *o.timeout : kRequestTimeout;
}

ScopedVerificationApiForTesting::ScopedVerificationApiForTesting(
    std::string base_url, std::optional<std::chrono::milliseconds> timeout) {
  Overrides& o = ForTesting();
  std::lock_guard lock(o.mutex);
  o.base_url = std::move(base_url);
  // An absent time-out leaves the default of 10000 ms in force.
  o.timeout = timeout;
}

ScopedVerificationApiForTesting::~ScopedVerificationApiForTesting() {
  Overrides& o = ForTesting();
  std::lock_guard lock(o.mutex);
  // Both values are cleared, not put back to earlier ones, so a guard nested in another ends the
  // outer one's effect as well.
  o.base_url.reset();
  o.timeout.reset();
}

}  // namespace tavlin
