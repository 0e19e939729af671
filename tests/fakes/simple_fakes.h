/*
 * Lets a test control time, time zone, environment, locale texts and thread creation. Time stands
 * still until a test moves it, and variables come from a map and not from the real process.
 * Threads are real, started through the platform's own implementation unless refused. Single
 * values that are read often are atomic, while maps, strings and the zone rule are guarded by a
 * mutex.
 */
#pragma once
// Small fakes of the clock, the environment and thread creation.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/expand_environment.h"
#include "platform/local_time.h"
#include "platform/threads.h"
#include "base/errors.h"

namespace tavlin::testing {

class FakeClock : public platform::Clock {
 public:
  // 2025-03-02T21:15:02Z as FILETIME ticks.
  static constexpr win32::FILETIME_TICKS kDefaultNow = 133854237020000000ULL;

  win32::FILETIME_TICKS GetSystemTimePreciseAsFileTime() override { return now_.load(); }
  void Set(win32::FILETIME_TICKS now) { now_.store(now); }
  void AdvanceSeconds(double seconds) {
    // A tick is 100 ns, so 1.5 seconds adds 15000000 ticks; a fraction of a tick is dropped.
    now_ += static_cast<win32::FILETIME_TICKS>(seconds * 1e7);
  }

  // The local time zone: a fixed offset from UTC (none at first), a rule
  // giving the offset in minutes for a UTC instant (ticks since 0001-01-01),
  // or a failing conversion.
  void SetUtcOffsetMinutes(int minutes) {
    // Stored as a rule that ignores the instant, so it replaces any earlier rule and is replaced
    // by a later one.
    SetOffsetRule([minutes](std::int64_t) { return minutes; });
  }
  // The rule runs with the clock's mutex held, so it must not call back into the methods that set
  // the zone or convert times.
  void SetOffsetRule(std::function<int(std::int64_t utc_ticks)> rule) {
    std::lock_guard lock(mutex_);
    rule_ = std::move(rule);
  }
  void FailLocalTime(win32::DWORD code = win32::ERROR_INVALID_PARAMETER) {
    std::lock_guard lock(mutex_);
    local_time_error_ = code;
  }

  win32::DWORD SystemTimeToTzSpecificLocalTime(const win32::SYSTEMTIME& universal,
                                                 win32::SYSTEMTIME* local) override {
    std::lock_guard lock(mutex_);
    // On failure the output is left untouched. Scripting ERROR_SUCCESS makes conversions work
    // again.
    if (local_time_error_ != win32::ERROR_SUCCESS) return local_time_error_;
    const std::int64_t ticks = platform::TicksFromSystemTime(universal);
    // Minutes become ticks at 600000000 each: an offset of -300 turns 21:15 UTC into 16:15 local.
    // The 64-bit type matters, as that product does not fit in 32 bits.
    const std::int64_t offset = rule_ ? rule_(ticks) : 0;
    *local = platform::SystemTimeFromTicks(ticks + offset * 600000000);
    return win32::ERROR_SUCCESS;
  }

 private:
  std::atomic<win32::FILETIME_TICKS> now_{kDefaultNow};
  std::mutex mutex_;
  std::function<int(std::int64_t)> rule_;
  win32::DWORD local_time_error_ = win32::ERROR_SUCCESS;
};

// Starts with no variables at all, so a test sees only those it has set. Names are matched
// exactly, so Path and PATH are two variables.
class FakeEnvironment : public platform::Environment {
 public:
  void Set(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    variables_[name] = value;
  }
  void SetProcessId(win32::DWORD pid) { pid_.store(pid); }
  void SetWindowsDirectory(const std::string& directory) {
    std::lock_guard lock(mutex_);
    windows_directory_ = directory;
  }

  std::string ExpandEnvironmentStringsW(std::string_view text) override {
    // The mutex is not held here, because the callback takes it for each name it looks up.
    return platform::ExpandPercentReferences(
        text, [this](std::string_view name) { return GetEnvironmentVariableW(name); });
  }
  std::optional<std::string> GetEnvironmentVariableW(std::string_view name) override {
    std::lock_guard lock(mutex_);
    auto it = variables_.find(std::string(name));
    if (it == variables_.end()) return std::nullopt;
    return it->second;
  }
  void SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value) override {
    std::lock_guard lock(mutex_);
    // No value removes the variable, while an empty text keeps it set, and lookups tell the two
    // apart.
    if (value) {
      variables_[std::string(name)] = std::string(*value);
    } else {
      variables_.erase(std::string(name));
    }
  }
  win32::DWORD GetCurrentProcessId() override { return pid_.load(); }
  std::string GetSystemWindowsDirectoryW() override {
    std::lock_guard lock(mutex_);
    return windows_directory_;
  }
  void SetModuleFileName(const std::string& path) {
    std::lock_guard lock(mutex_);
    module_file_name_ = path;
  }
  std::string GetModuleFileNameW() override {
    std::lock_guard lock(mutex_);
    return module_file_name_;
  }
  // A text of the user's regional settings; a type never set fails as the
  // system does for an unknown one.
  void SetLocaleInfo(win32::LCTYPE type, const std::string& value) {
    std::lock_guard lock(mutex_);
    locale_info_[type] = value;
  }
  std::string GetLocaleInfoEx(win32::LCTYPE type) override {
    std::lock_guard lock(mutex_);
    auto it = locale_info_.find(type);
    if (it == locale_info_.end()) throw Win32Error("GetLocaleInfoEx", win32::ERROR_INVALID_PARAMETER);
    return it->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> variables_;
  std::string windows_directory_ = "C:\\Windows";
  std::string module_file_name_ = "C:\\Program Files\\Tavlin\\tavlin-verify.exe";
  // Only the two signs are there from the start; code that reads another type needs SetLocaleInfo
  // first, or it gets an exception.
  std::map<win32::LCTYPE, std::string> locale_info_{{win32::LOCALE_SPOSITIVESIGN, "+"},
                                                    {win32::LOCALE_SNEGATIVESIGN, "-"}};
  std::atomic<win32::DWORD> pid_{4242};
};

// Starts real threads, records the names asked for, and can refuse.
class FakeThreads : public platform::Threads {
 public:
  void Refuse(bool refuse) { refuse_.store(refuse); }
  int started() const { return started_.load(); }

  std::thread StartNamedThread(std::string name, std::function<void()> body) override {
    if (refuse_.load()) {
      // The same error code that std::thread reports when the system cannot start a thread, so
      // callers can handle both alike.
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "thread creation refused");
    }
    // Comes after the refusal check, so refused requests are not counted.
    ++started_;
    // The caller owns the returned thread and must join or detach it before it is destroyed.
    return platform::System<platform::Threads>().StartNamedThread(std::move(name), std::move(body));
  }

 private:
  std::atomic<bool> refuse_{false};
  std::atomic<int> started_{0};
};

}  // namespace tavlin::testing
