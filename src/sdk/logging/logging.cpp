/*
 * Turns messages into time-stamped entries, buffers them under one lock and uploads them in
 * batches. Log appends at the back; FlushLogs moves the whole buffer into a batch for Upload, and
 * Requeue returns that batch if Upload throws. Both ways of adding entries end with TrimBuffer, so
 * the limit holds whenever the lock is released. Formatting and network work stay outside the
 * lock, so a slow upload does not hold up callers of Log.
 */
#include "sdk/logging/logging.h"

#include "platform/clock.h"
#include "platform/local_time.h"
#include "sdk/net/http_client.h"
#include "sdk/net/ssl_pinning.h"
#include "sdk/net/verification_api.h"
#include "sdk/tavlin.h"
#include "sdk/wire/api_json_context.h"

namespace tavlin {
namespace {

constexpr const char* kCompanionAppVersion = "1.0.18";

// Fills the digits from the right and pads with zeros: 7 with width 3 gives "007". Higher digits
// that do not fit are lost, so 1234 with width 2 gives "34". The value must not be negative and
// the width must not exceed the 20 characters of the array.
void AppendDigits(std::string& out, std::int64_t value, int width) {
  char digits[20];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// The time stamp of an entry made now. The local time zone's conversion
// should never fail; if it does, the instant is still right, told in UTC.
std::string TimestampNow() {
  // Read once, so that both branches below describe the same instant.
  const std::int64_t utc = platform::UtcNowTicks();
  try {
    const platform::LocalTime local = platform::ToLocalTime(utc);
    return Logging::FormatTimestamp(local.ticks, local.offset_minutes);
  } catch (...) {
    return Logging::FormatTimestamp(utc, 0);
  }
}

}  // namespace

std::string_view Logging::LevelName(Level level) {
  switch (level) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
  }
  // Reached only by a value outside the four levels, which the enum's integer type permits.
  return "debug";
}

std::string Logging::FormatTimestamp(std::int64_t local_ticks, std::int32_t offset_minutes) {
  const win32::SYSTEMTIME t = platform::SystemTimeFromTicks(local_ticks);
  std::string out;
  // The exact length: 23 characters for date and time with milliseconds, and 6 for the offset.
  out.reserve(29);
  AppendDigits(out, t.wYear, 4);
  out += '-';
  AppendDigits(out, t.wMonth, 2);
  out += '-';
  AppendDigits(out, t.wDay, 2);
  out += 'T';
  AppendDigits(out, t.wHour, 2);
  out += ':';
  AppendDigits(out, t.wMinute, 2);
  out += ':';
  AppendDigits(out, t.wSecond, 2);
  out += '.';
  AppendDigits(out, t.wMilliseconds, 3);
  out += offset_minutes < 0 ? '-' : '+';
  // The sign is already written, and / and % would give negative parts for a negative offset. For
  // -210 the magnitude is 210, so the result ends in "-03:30".
  const std::int32_t magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  AppendDigits(out, magnitude / 60, 2);
  out += ':';
  AppendDigits(out, magnitude % 60, 2);
  return out;
}

void Logging::Log(std::string message, Level level) {
  LogEntry entry;
  entry.Message = std::move(message);
  entry.Level = std::string(LevelName(level));
  // Stamped before the lock is taken, so entries from two threads may stand in the buffer in a
  // slightly different order than their times.
  entry.CreatedAt = TimestampNow();
  std::lock_guard lock(*logLock);
  logBuffer->push_back(std::move(entry));
  TrimBuffer();
}

void Logging::TrimBuffer() {
  while (logBuffer->size() > kMaxEntries) logBuffer->pop_front();
}

async::Task<void> Logging::FlushLogs(std::optional<std::string> deviceId,
                                     std::optional<std::string> installId,
                                     std::optional<std::string> authorization,
                                     std::optional<std::string> userAgent,
                                     std::optional<std::string> fraudSdkVersion) {
  // Tested before the batch is taken, so a refused call leaves the entries in the buffer for a
  // later flush.
  if (!Tavlin::IsNullOrValidHeaderValue(authorization) || !Tavlin::IsNullOrValidHeaderValue(userAgent) ||
      !Tavlin::IsNullOrValidHeaderValue(fraudSdkVersion)) {
    return async::CompletedTask();
  }
  std::vector<LogEntry> batch;
  {
    // The test for empty and the exchange share one lock, so two flushes at the same time cannot
    // take the same entries. The block ends before the upload starts, which releases the lock.
    std::lock_guard lock(*logLock);
    if (logBuffer->empty()) return async::CompletedTask();
    batch.assign(std::make_move_iterator(logBuffer->begin()), std::make_move_iterator(logBuffer->end()));
    // Moving out of the entries leaves hollow ones behind, so they have to be removed before
    // another thread sees the buffer.
    logBuffer->clear();
  }
  return async::Run([batch = std::move(batch), deviceId = std::move(deviceId),
                     installId = std::move(installId), authorization = std::move(authorization),
                     userAgent = std::move(userAgent),
                     fraudSdkVersion = std::move(fraudSdkVersion)]() mutable {
    try {
      // The batch is copied into the body, so that a failure still holds it.
      Upload(batch, std::move(deviceId), std::move(installId), std::move(authorization),
             std::move(userAgent), std::move(fraudSdkVersion));
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      // The batch goes back before the error is raised, so the entries are already in the buffer
      // when RaiseError runs.
      Requeue(std::move(batch));
      Tavlin::RaiseError(error);
    }
  });
}

// Runs on the pool within the task of FlushLogs. It catches nothing itself: an exception from any
// step reaches the catch there, which requeues the batch.
void Logging::Upload(std::vector<LogEntry> batch, std::optional<std::string> deviceId,
                     std::optional<std::string> installId, std::optional<std::string> authorization,
                     std::optional<std::string> userAgent,
                     std::optional<std::string> fraudSdkVersion) {
  net::HttpClient client(SslPinning::CreatePinnedHandler());
  client.SetTimeout(VerificationApiRequestTimeout());
  net::HttpHeaders& headers = client.DefaultRequestHeaders();
  // An absent authorization is added as an empty value, which the
  // credentials rule refuses: the batch then goes back like any failure.
  headers.Add("Authorization", authorization.value_or(""));
  headers.Add("X-Tavlin-Companion-App-Version", kCompanionAppVersion);
  // Unlike the authorization, these two headers are left out altogether when absent.
  if (userAgent) headers.Add("X-Tavlin-User-Agent", *userAgent);
  if (fraudSdkVersion) headers.Add("X-Tavlin-Fraud-SDK-Version", *fraudSdkVersion);

  LogsPayload payload;
  payload.DeviceId = std::move(deviceId);
  payload.InstallId = std::move(installId);
  payload.Logs = std::move(batch);

  net::HttpRequest request;
  request.method = "POST";
  request.url = VerificationApiBaseUrl() + "/v1/logs";
  request.content = net::JsonContent(ApiJsonContext::Default().Write(payload));
  // Any answer counts as delivered; its status and body are not looked at.
  client.Send(std::move(request));
}

void Logging::Requeue(std::vector<LogEntry> batch) {
  std::lock_guard lock(*logLock);
  // The failed batch goes in front of what was written meanwhile.
  logBuffer->insert(logBuffer->begin(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
  // With 600 returned entries in front of 500 newer ones the buffer holds 1100, and the 100 oldest
  // of the returned batch are dropped.
  TrimBuffer();
}

std::vector<LogEntry> Logging::BufferForTesting() {
  // The copy is made under the lock, so the result is a snapshot that later logging does not
  // change.
  std::lock_guard lock(*logLock);
  return {logBuffer->begin(), logBuffer->end()};
}

void Logging::ResetForTesting() {
  std::lock_guard lock(*logLock);
  logBuffer->clear();
}

}  // namespace tavlin
