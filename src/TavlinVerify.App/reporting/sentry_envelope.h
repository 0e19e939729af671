#pragma once
// The wire form of what the error-reporting client sends: the JSON payloads
// of an event and of a session update, and the envelope that carries them
// (a header line, then for each item an item header line and its payload).
//
// Thread contract: pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinVerify.App/reporting/sentry_event.h"

namespace tavlin::app {

// The client's name and version, as the envelope's "sdk", the auth header's
// sentry_client and the User-Agent give them.
inline constexpr std::string_view kClientName = "tavlin.reporting";
inline constexpr std::string_view kClientVersion = "1.0.18";

// What every event and session carries besides its own data.
struct SentryReleaseInfo {
  std::string release;
  std::string environment;
};

enum class SessionStatus { Ok, Exited, Crashed, Abnormal };

// "ok", "exited", "crashed", "abnormal".
std::string_view SessionStatusName(SessionStatus status);
// "debug", "info", "warning", "error", "fatal".
std::string_view LevelName(SentryLevel level);

struct SessionUpdate {
  std::string sid;  // a GUID text
  bool init = false;  // true on the session's first update only
  std::int64_t started_ticks = 0;    // UTC, 100-ns intervals since 0001-01-01
  std::int64_t timestamp_ticks = 0;  // of this update
  double duration_seconds = 0;
  SessionStatus status = SessionStatus::Ok;
  int errors = 0;
};

struct EnvelopeItem {
  std::string type;     // "event" or "session"
  std::string payload;  // JSON, one line
};

std::string EventPayload(const SentryEvent& event, const SentryReleaseInfo& info);
std::string SessionPayload(const SessionUpdate& session, const SentryReleaseInfo& info);

// The envelope's bytes: its header (event_id when it carries an event,
// sent_at, sdk) and each item with its byte length.
std::string EnvelopeBytes(const std::optional<std::string>& event_id, std::int64_t sent_at_ticks,
                          const std::vector<EnvelopeItem>& items);

// RFC 3339 in UTC with milliseconds: "2026-11-01T09:05:03.042Z".
std::string Rfc3339Utc(std::int64_t utc_ticks);

}  // namespace tavlin::app
