#pragma once
// ConfigureErrorReporting: the app's three error-reporting options, set on
// options that Main (for SentryClient::Init) and the web server's
// integration fill the same way. Nothing else is changed: the client's
// defaults hold for the rest.
//
// Thread contract: any thread.

#include "TavlinVerify.App/reporting/sentry_client.h"

namespace tavlin::app {

// The DSN from SentryDsn::Decode(), automatic session tracking on, and
// SentryFilter::BeforeSend as the before-send callback.
void ConfigureErrorReporting(SentryOptions& options);

}  // namespace tavlin::app
