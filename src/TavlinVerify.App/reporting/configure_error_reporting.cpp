#include "TavlinVerify.App/reporting/configure_error_reporting.h"

#include "TavlinVerify.App/reporting/sentry_dsn.h"
#include "TavlinVerify.App/reporting/sentry_filter.h"

namespace tavlin::app {

void ConfigureErrorReporting(SentryOptions& options) {
  options.dsn = SentryDsn::Decode();
  options.auto_session_tracking = true;
  options.before_send = [](SentryEvent event) { return SentryFilter::BeforeSend(std::move(event)); };
}

}  // namespace tavlin::app
