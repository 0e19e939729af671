// A program that ends the way the app ends, for process_end_test.cpp:
//
//   tavlin_exit_child exit DSN        error reporting on DSN, work in flight
//                                     on the pool (an HTTP exchange that
//                                     never gets an answer, a pending Delay,
//                                     an SDK log upload, captures), then the
//                                     orderly exit with code 0
//   tavlin_exit_child exit-silent     the same with an ingest that never
//                                     answers: the flush at exit gives up
//                                     in time and the code is still 0
//   tavlin_exit_child terminate DSN   a start-up failure that no code
//                                     handles, through the terminate handler

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "TavlinVerify.App/program/process_exit.h"
#include "TavlinVerify.App/reporting/error_reporting.h"
#include "TavlinVerify.App/reporting/sentry_client.h"
#include "TavlinVerify.App/reporting/sentry_filter.h"
#include "base/async/task.h"
#include "base/errors.h"
#include "sdk/logging/logging.h"
#include "sdk/net/http_client.h"
#include "sdk/net/verification_api.h"
#include "support/count_down.h"
#include "support/loopback_socket.h"

namespace {

using namespace tavlin;
namespace loopback = tavlin::testing::loopback;

void InitReporting(std::string dsn, std::chrono::milliseconds shutdown_timeout) {
  app::SentryOptions options;
  options.dsn = std::move(dsn);
  options.auto_session_tracking = true;
  options.before_send = [](app::SentryEvent event) { return app::SentryFilter::BeforeSend(std::move(event)); };
  options.shutdown_timeout = shutdown_timeout;
  app::SentryClient::Init(std::move(options));
}

// A listener that never accepts: whoever connects waits for ever.
loopback::Socket SilentListener(int* port) { return loopback::Listen(port); }

bool Connected(loopback::Socket listener) { return loopback::WaitReadable(listener, 30000); }

int ExitWithWorkInFlight(std::string dsn) {
  // Long enough for slow runs (sanitizers, Wine) to deliver everything.
  InitReporting(std::move(dsn), std::chrono::seconds(10));

  int http_port = 0;
  const loopback::Socket http_listener = SilentListener(&http_port);
  auto client = std::make_shared<net::HttpClient>(std::make_unique<net::HttpClientHandler>());
  client->SetTimeout(std::chrono::minutes(10));
  net::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(http_port) + "/never";
  async::Task<net::HttpResponse> exchange = client->SendAsync(request);

  async::Task<void> pending = async::Delay(std::chrono::hours(1)).Then([](const async::Task<void>&) {
    std::fputs("the delay ended\n", stderr);
  });

  int api_port = 0;
  const loopback::Socket api_listener = SilentListener(&api_port);
  static ScopedVerificationApiForTesting* const api = new ScopedVerificationApiForTesting(
      "https://127.0.0.1:" + std::to_string(api_port), std::chrono::minutes(10));
  (void)api;
  Logging::Log("an entry that is being uploaded at exit", Logging::Level::Info);
  async::Task<void> upload = Logging::FlushLogs("device", "install", "pk_test", "agent", std::nullopt);

  // Four failures reported from the pool before the exit, and messages
  // that go on while the process goes.
  static testing::CountDown* const reported = new testing::CountDown(4);
  for (int i = 0; i < 4; ++i) {
    async::Run([i] {
      app::ErrorReporting::CaptureException(std::make_exception_ptr(InvalidOperationError("pool failure")));
      reported->Arrive();
      for (int n = 0; n < 50; ++n) {
        app::ErrorReporting::CaptureMessage("message " + std::to_string(i), app::SentryLevel::Info);
        async::Delay(std::chrono::milliseconds(5)).Wait();
      }
    });
  }
  reported->Wait();

  if (!Connected(http_listener) || !Connected(api_listener)) {
    std::fputs("the work did not get under way\n", stderr);
    return 2;
  }
  if (exchange.IsCompleted() || pending.IsCompleted() || upload.IsCompleted()) {
    std::fputs("the work ended before the exit\n", stderr);
    return 3;
  }
  app::ProcessExit::Exit(0);
}

int ExitWithSilentIngest() {
  int port = 0;
  const loopback::Socket ingest = SilentListener(&port);
  // The client's own time limit.
  InitReporting("http://key@127.0.0.1:" + std::to_string(port) + "/1", app::SentryOptions().shutdown_timeout);
  app::ErrorReporting::CaptureException(std::make_exception_ptr(InvalidOperationError("never delivered")));
  if (!Connected(ingest)) return 2;
  app::ProcessExit::Exit(0);
}

[[noreturn]] void FailUnhandled(std::string dsn) {
  InitReporting(std::move(dsn), std::chrono::seconds(10));
  std::set_terminate(&app::ErrorReporting::TerminateHandler);
  try {
    throw SocketError(10013);
  } catch (...) {
    std::throw_with_nested(InvalidOperationError("The mouse hook thread could not start."));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc == 3) return ExitWithWorkInFlight(argv[2]);
  if (mode == "exit-silent") return ExitWithSilentIngest();
  if (mode == "terminate" && argc == 3) FailUnhandled(argv[2]);
  std::fputs("usage: tavlin_exit_child exit DSN | exit-silent | terminate DSN\n", stderr);
  return 64;
}
