#include "TavlinVerify.App/reporting/sentry_envelope.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

#include "platform/clock.h"

namespace tavlin::app {
namespace {

using Json = nlohmann::ordered_json;

// Messages may hold bytes that are not UTF-8; they are sent replaced, never refused.
std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json Sdk() { return Json{{"name", kClientName}, {"version", kClientVersion}}; }

}  // namespace

std::string_view SessionStatusName(SessionStatus status) {
  switch (status) {
    case SessionStatus::Ok: return "ok";
    case SessionStatus::Exited: return "exited";
    case SessionStatus::Crashed: return "crashed";
    case SessionStatus::Abnormal: return "abnormal";
  }
  return "ok";
}

std::string_view LevelName(SentryLevel level) {
  switch (level) {
    case SentryLevel::Debug: return "debug";
    case SentryLevel::Info: return "info";
    case SentryLevel::Warning: return "warning";
    case SentryLevel::Error: return "error";
    case SentryLevel::Fatal: return "fatal";
  }
  return "error";
}

std::string Rfc3339Utc(std::int64_t utc_ticks) {
  using namespace std::chrono;
  const std::int64_t unix_ticks = utc_ticks - platform::kTicksFrom0001To1970;
  const sys_time<milliseconds> at{milliseconds{unix_ticks / 10000 - (unix_ticks % 10000 < 0 ? 1 : 0)}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{at - day};
  char text[96];  // room for any int, so that no output can be cut
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

std::string EventPayload(const SentryEvent& event, const SentryReleaseInfo& info) {
  Json json{{"event_id", event.event_id},
            {"timestamp", Rfc3339Utc(event.timestamp_ticks)},
            {"platform", "native"},
            {"level", LevelName(event.level)}};
  if (event.logger) json["logger"] = *event.logger;
  if (event.log_entry) {
    Json entry = Json::object();
    if (event.log_entry->message) entry["message"] = *event.log_entry->message;
    if (event.log_entry->formatted) entry["formatted"] = *event.log_entry->formatted;
    json["logentry"] = std::move(entry);
  }
  if (!event.exceptions.empty()) {
    Json values = Json::array();
    // The oldest cause first, the failure that was caught last.
    for (auto it = event.exceptions.rbegin(); it != event.exceptions.rend(); ++it) {
      values.push_back(Json{{"type", it->type},
                            {"value", it->value},
                            {"mechanism", Json{{"type", event.handled ? "generic" : "terminate"},
                                               {"handled", event.handled}}}});
    }
    json["exception"] = Json{{"values", std::move(values)}};
  }
  json["release"] = info.release;
  json["environment"] = info.environment;
  json["sdk"] = Sdk();
  return Dump(json);
}

std::string SessionPayload(const SessionUpdate& session, const SentryReleaseInfo& info) {
  Json json{{"sid", session.sid}};
  if (session.init) json["init"] = true;
  json["started"] = Rfc3339Utc(session.started_ticks);
  json["timestamp"] = Rfc3339Utc(session.timestamp_ticks);
  json["duration"] = session.duration_seconds;
  json["status"] = SessionStatusName(session.status);
  json["errors"] = session.errors;
  json["attrs"] = Json{{"release", info.release}, {"environment", info.environment}};
  return Dump(json);
}

std::string EnvelopeBytes(const std::optional<std::string>& event_id, std::int64_t sent_at_ticks,
                          const std::vector<EnvelopeItem>& items) {
  Json header = Json::object();
  if (event_id) header["event_id"] = *event_id;
  header["sent_at"] = Rfc3339Utc(sent_at_ticks);
  header["sdk"] = Sdk();
  std::string bytes = Dump(header);
  for (const EnvelopeItem& item : items) {
    bytes += '\n';
    bytes += Dump(Json{{"type", item.type}, {"length", item.payload.size()}});
    bytes += '\n';
    bytes += item.payload;
  }
  bytes += '\n';
  return bytes;
}

}  // namespace tavlin::app
