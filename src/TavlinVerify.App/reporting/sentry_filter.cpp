#include "TavlinVerify.App/reporting/sentry_filter.h"

namespace tavlin::app {

bool SentryFilter::SeenSignatures::Add(std::string signature) {
  std::lock_guard lock(mutex_);
  return signatures_.insert(std::move(signature)).second;
}

std::optional<SentryEvent> SentryFilter::BeforeSend(SentryEvent event) {
  // The run's set: any thread may be filtering until the process ends.
  static SeenSignatures* const seenSignatures = new SeenSignatures;
  return BeforeSend(std::move(event), *seenSignatures);
}

std::optional<SentryEvent> SentryFilter::BeforeSend(SentryEvent event, SeenSignatures& seen) {
  std::optional<std::string> signature = GetDedupeSignature(event);
  if (!signature || seen.Add(std::move(*signature))) return event;
  return std::nullopt;
}

std::optional<std::string> SentryFilter::GetDedupeSignature(const SentryEvent& event) {
  for (const SentryException& link : event.exceptions) {
    if (link.socket_error_code == 10013) return std::string(kSocketAccessForbidden);
    if (link.socket_error_code == 10048) return std::string(kSocketAddressInUse);
    if (link.http_request_failure) return std::string(kHttpRequestPrefix) + *link.http_request_failure;
  }
  if (event.logger && event.logger->starts_with(kWebServerLogCategory) && event.log_entry &&
      event.log_entry->message && event.log_entry->message->starts_with(kBindFailureMessagePrefix)) {
    return std::string(kWebServerBindFailure);
  }
  return std::nullopt;
}

}  // namespace tavlin::app
