#pragma once
// Logging: the SDK's own diagnostic log, kept in memory and delivered to
// the verification API. Log appends an entry; FlushLogs takes everything
// buffered, posts it to /v1/logs as one LogsPayload and, when the post
// fails, puts it back in front of the newer entries. At most 1000 entries
// are kept, the oldest dropped first. There is no file and no console.
//
// Thread contract: every member may be called from any thread, the pin
// check's TLS handshakes included. logLock guards the buffer and is held
// only to append and trim, to exchange the buffer for an empty one, and to
// put a failed batch back; nothing else runs under it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/task.h"
#include "base/no_destructor.h"
#include "sdk/wire/records.h"

namespace tavlin {

class Logging {
 public:
  Logging() = delete;

  enum class Level : std::int32_t { Debug = 0, Info = 1, Warn = 2, Error = 3 };

  static constexpr std::size_t kMaxEntries = 1000;

  // "debug", "info", "warn" or "error".
  static std::string_view LevelName(Level level);

  // Appends an entry made now. Never fails.
  static void Log(std::string message, Level level);

  // Uploads every buffered entry. Returns at once with nothing sent when a
  // header argument is present and not printable ASCII, or when the buffer
  // is empty; otherwise once the batch has been taken, with the upload
  // running on the pool. The task completes without error in every case: a
  // failed upload puts its batch back and reports through Tavlin::RaiseError.
  static async::Task<void> FlushLogs(std::optional<std::string> deviceId,
                                     std::optional<std::string> installId,
                                     std::optional<std::string> authorization,
                                     std::optional<std::string> userAgent,
                                     std::optional<std::string> fraudSdkVersion);

  // "yyyy-MM-ddTHH:mm:ss.fffzzz" for a local wall-clock time (100-ns ticks
  // since 0001-01-01) and the offset from UTC in force then, in minutes;
  // Gregorian calendar, ASCII digits.
  static std::string FormatTimestamp(std::int64_t local_ticks, std::int32_t offset_minutes);

  // Tests only.
  static std::vector<LogEntry> BufferForTesting();
  static void ResetForTesting();

 private:
  // Drops the oldest entries beyond kMaxEntries. The caller holds logLock.
  static void TrimBuffer();

  static void Upload(std::vector<LogEntry> batch, std::optional<std::string> deviceId,
                     std::optional<std::string> installId,
                     std::optional<std::string> authorization,
                     std::optional<std::string> userAgent,
                     std::optional<std::string> fraudSdkVersion);
  static void Requeue(std::vector<LogEntry> batch);

  // Never destroyed: an upload or a TLS handshake on the pool may still log
  // while the process exits.
  static inline NoDestructor<std::mutex> logLock;
  static inline NoDestructor<std::deque<LogEntry>> logBuffer;
};

}  // namespace tavlin
