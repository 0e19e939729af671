#include "TavlinVerify.App/reporting/sentry_client.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "TavlinVerify.App/program/process_exit.h"
#include "TavlinVerify.App/reporting/gzip.h"
#include "TavlinVerify.App/reporting/secret_filter.h"
#include "TavlinVerify.App/reporting/sentry_dsn.h"
#include "TavlinVerify.App/reporting/sentry_envelope.h"
#include "TavlinVerify.App/reporting/sentry_rate_limits.h"
#include "base/uuid.h"
#include "platform/clock.h"
#include "sdk/net/http_client.h"

namespace tavlin::app {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string NewEventId() {
  std::string id = NewGuidText();
  std::erase(id, '-');
  return id;
}

std::string ClientNameAndVersion() { return std::string(kClientName) + "/" + std::string(kClientVersion); }

// One envelope waiting for the sender.
struct Pending {
  std::optional<std::string> event_id;
  std::vector<EnvelopeItem> items;
};

// What one send came to, counted by the sender under the lock.
struct Outcome {
  std::size_t rate_limited = 0;
  bool sent = false;
  bool failed = false;
};

}  // namespace

struct SentryClient::Impl {
  SentryOptions options;
  SentryReleaseInfo info;
  std::optional<Dsn> dsn;
  std::unique_ptr<net::HttpClient> http;  // set when the client is enabled

  mutable std::mutex mutex;
  std::condition_variable work;  // the sender: something queued, or stop
  std::condition_variable idle;  // flushes: nothing queued and nothing in flight
  std::deque<Pending> queue;
  bool sending = false;
  bool stopping = false;
  Stats stats;

  // The session, under `mutex`.
  bool session_active = false;
  bool session_announced = false;  // its first update is queued
  SessionUpdate session;
  SteadyClock::time_point session_start;

  RateLimits limits;  // the sender's own
  std::thread sender;

  explicit Impl(SentryOptions given) : options(std::move(given)) {
    info = {options.release, options.environment};
    dsn = Dsn::Parse(options.dsn);
    if (!dsn) return;
    try {
      auto handler = std::make_unique<net::HttpClientHandler>();
      handler->SetAcceptAnyContentEncoding(true);
      http = std::make_unique<net::HttpClient>(std::move(handler));
      http->SetTimeout(options.send_timeout);
      http->DefaultRequestHeaders().Add("X-Sentry-Auth", dsn->AuthHeader(ClientNameAndVersion()));
      http->DefaultRequestHeaders().Add("User-Agent", ClientNameAndVersion());
    } catch (...) {
      // Without a transport the client stays disabled; the app runs on.
      http.reset();
      return;
    }
    if (options.auto_session_tracking) StartSession();
    sender = std::thread([this] { SenderMain(); });
  }

  ~Impl() {
    if (!sender.joinable()) return;
    Flush(options.shutdown_timeout);
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    work.notify_all();
    sender.join();
  }

  bool Enabled() const { return http != nullptr; }

  // The caller holds `mutex`. `always` passes a full queue.
  void EnqueueLocked(Pending pending, bool always) {
    if (!always && queue.size() >= options.max_queue_items) {
      ++stats.queue_full;
      return;
    }
    queue.push_back(std::move(pending));
    work.notify_one();
  }

  // The caller holds `mutex`. The next update of the session, as it stands.
  EnvelopeItem SessionItemLocked(SessionStatus status) {
    SessionUpdate update = session;
    update.status = status;
    update.init = !session_announced;
    session_announced = true;
    update.timestamp_ticks = platform::UtcNowTicks();
    update.duration_seconds = std::chrono::duration<double>(SteadyClock::now() - session_start).count();
    return {"session", SessionPayload(update, info)};
  }

  void StartSession() {
    std::lock_guard lock(mutex);
    session.sid = NewGuidText();
    session.started_ticks = platform::UtcNowTicks();
    session_start = SteadyClock::now();
    session_active = true;
    EnqueueLocked({std::nullopt, {SessionItemLocked(SessionStatus::Ok)}}, true);
  }

  void EndSession(SessionStatus status) {
    std::lock_guard lock(mutex);
    if (!session_active) return;
    session_active = false;
    EnqueueLocked({std::nullopt, {SessionItemLocked(status)}}, true);
  }

  // Stamps the event, filters it and queues it. `counts` marks an error of
  // the session; `always` passes a full queue.
  void Capture(SentryEvent event, bool counts, bool always) {
    if (!Enabled()) return;
    event.event_id = NewEventId();
    event.timestamp_ticks = platform::UtcNowTicks();
    if (options.before_send) {
      std::optional<SentryEvent> kept;
      try {
        kept = options.before_send(event);
      } catch (...) {
        kept = event;  // a failing callback does not cost the report
      }
      if (!kept) {
        std::lock_guard lock(mutex);
        ++stats.filtered;
        return;
      }
      event = std::move(*kept);
    }
    Pending pending{event.event_id, {{"event", EventPayload(event, info)}}};
    std::lock_guard lock(mutex);
    if (counts && session_active && ++session.errors == 1) {
      pending.items.push_back(SessionItemLocked(SessionStatus::Ok));
    }
    EnqueueLocked(std::move(pending), always);
  }

  bool Flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return idle.wait_for(lock, timeout, [&] { return queue.empty() && !sending; });
  }

  void SenderMain() {
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) break;
      Pending pending = std::move(queue.front());
      queue.pop_front();
      sending = true;
      lock.unlock();
      const Outcome outcome = Send(std::move(pending));
      lock.lock();
      sending = false;
      stats.rate_limited += outcome.rate_limited;
      if (outcome.sent) ++stats.sent;
      if (outcome.failed) ++stats.send_failures;
      if (queue.empty()) idle.notify_all();
    }
    queue.clear();
    idle.notify_all();
  }

  // Never throws: a failure of the way costs the envelope, nothing else.
  Outcome Send(Pending pending) noexcept {
    Outcome outcome;
    try {
      const SteadyClock::time_point now = SteadyClock::now();
      std::vector<EnvelopeItem> items;
      bool has_event = false;
      for (EnvelopeItem& item : pending.items) {
        if (limits.IsLimited(RateLimits::CategoryOf(item.type), now)) {
          ++outcome.rate_limited;
          continue;
        }
        has_event = has_event || item.type == "event";
        items.push_back(std::move(item));
      }
      if (items.empty()) return outcome;

      net::HttpRequest request;
      request.method = "POST";
      request.url = dsn->EnvelopeUrl();
      request.headers.Add("Content-Encoding", "gzip");
      request.content = net::HttpContent{
          GzipCompress(EnvelopeBytes(has_event ? pending.event_id : std::nullopt, platform::UtcNowTicks(), items)),
          "application/x-sentry-envelope"};
      const net::HttpResponse response = http->Send(std::move(request));
      limits.Update(response.status_code, response.Header("X-Sentry-Rate-Limits"), response.Header("Retry-After"),
                    SteadyClock::now());
      if (response.status_code >= 200 && response.status_code < 300) {
        outcome.sent = true;
      } else {
        outcome.failed = true;
      }
    } catch (...) {
      outcome.failed = true;
    }
    return outcome;
  }
};

SentryClient::SentryClient(SentryOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SentryClient::~SentryClient() = default;

SentryClient& SentryClient::Init(SentryOptions options) {
  static std::mutex* const init_mutex = new std::mutex;
  static SentryClient* client = nullptr;
  std::lock_guard lock(*init_mutex);
  if (client == nullptr) {
    // Never destroyed: captures may come from any thread until the process ends.
    client = new SentryClient(std::move(options));
    ErrorReporting::Install(client);
    ProcessExit::AddHandler([c = client] { c->Close(); });
  }
  return *client;
}

void SentryClient::CaptureException(std::exception_ptr error) {
  try {
    if (!error) return;
    SentryEvent event;
    event.exceptions = BuildExceptionChain(std::move(error));
    impl_->Capture(std::move(event), true, false);
  } catch (...) {
    // Capture never fails its caller.
  }
}

void SentryClient::CaptureMessage(std::string message, SentryLevel level) {
  try {
    SentryEvent event;
    event.level = level;
    event.log_entry = SentryLogEntry{ScrubSecrets(message), std::nullopt};
    impl_->Capture(std::move(event), false, false);
  } catch (...) {
  }
}

void SentryClient::CaptureLogRecord(LogRecord record) {
  try {
    if (record.level < SentryLevel::Error) return;
    SentryEvent event;
    event.level = record.level;
    event.logger = std::move(record.category);
    SentryLogEntry entry{ScrubSecrets(record.message_template), std::nullopt};
    if (!record.formatted.empty() && record.formatted != record.message_template) {
      entry.formatted = ScrubSecrets(record.formatted);
    }
    event.log_entry = std::move(entry);
    impl_->Capture(std::move(event), true, false);
  } catch (...) {
  }
}

void SentryClient::CaptureUnhandledFailure(std::exception_ptr error) {
  try {
    SentryEvent event;
    event.level = SentryLevel::Fatal;
    event.handled = false;
    event.exceptions = BuildExceptionChain(std::move(error));
    if (event.exceptions.empty()) {
      event.log_entry = SentryLogEntry{"The process ended without a failure in flight.", std::nullopt};
    }
    impl_->Capture(std::move(event), true, true);
  } catch (...) {
  }
  try {
    impl_->EndSession(SessionStatus::Crashed);
    impl_->Flush(impl_->options.shutdown_timeout);
  } catch (...) {
  }
}

bool SentryClient::Flush(std::chrono::milliseconds timeout) { return impl_->Flush(timeout); }

void SentryClient::Close() {
  try {
    impl_->EndSession(SessionStatus::Exited);
  } catch (...) {
  }
  impl_->Flush(impl_->options.shutdown_timeout);
}

bool SentryClient::Enabled() const { return impl_->Enabled(); }

SentryClient::Stats SentryClient::GetStats() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stats;
}

}  // namespace tavlin::app
