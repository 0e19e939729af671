#include "sdk/net/verification_api.h"

#include <mutex>

#include "sdk/maker_settings.h"

namespace tavlin {
namespace {

constexpr std::chrono::milliseconds kRequestTimeout{10000};

std::mutex override_mutex;
std::optional<std::string> base_url_for_testing;
std::optional<std::chrono::milliseconds> timeout_for_testing;

}  // namespace

std::string VerificationApiBaseUrl() {
  std::lock_guard lock(override_mutex);
  return base_url_for_testing ? *base_url_for_testing : std::string(maker::kVerificationApiBaseUrl);
}

std::chrono::milliseconds VerificationApiRequestTimeout() {
  std::lock_guard lock(override_mutex);
  return timeout_for_testing ? *timeout_for_testing : kRequestTimeout;
}

ScopedVerificationApiForTesting::ScopedVerificationApiForTesting(
    std::string base_url, std::optional<std::chrono::milliseconds> timeout) {
  std::lock_guard lock(override_mutex);
  base_url_for_testing = std::move(base_url);
  timeout_for_testing = timeout;
}

ScopedVerificationApiForTesting::~ScopedVerificationApiForTesting() {
  std::lock_guard lock(override_mutex);
  base_url_for_testing.reset();
  timeout_for_testing.reset();
}

}  // namespace tavlin
