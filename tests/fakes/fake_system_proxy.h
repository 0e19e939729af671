/*
 * Answers the two proxy lookups from values a test sets beforehand, with one mutex guarding both
 * script and record. The user's configuration is a single value that SetConfig replaces, while
 * evaluations use up a list that AddEvaluation extends. Results are Win32 codes, 0 meaning
 * success.
 */
#pragma once
// The user's proxy settings as a test scripts them, with a record of the
// evaluations asked for.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system_proxy.h"

namespace tavlin::testing {

class FakeSystemProxy : public platform::SystemProxy {
 public:
  struct Evaluation {
    std::string url;
    platform::AutoProxyOptions options;
  };

  // What WinHttpGetIEProxyConfigForCurrentUser answers.
  void SetConfig(platform::CurrentUserProxyConfig config, win32::DWORD result = 0) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
    config_result_ = result;
  }
  // What WinHttpGetProxyForUrl answers, in turn; the last answer repeats.
  void AddEvaluation(win32::DWORD result, platform::ProxyInfo info = {}) {
    std::lock_guard lock(mutex_);
    answers_.push_back({result, std::move(info)});
  }
  std::vector<Evaluation> Evaluations() const {
    std::lock_guard lock(mutex_);
    return evaluations_;
  }

  win32::DWORD WinHttpGetIEProxyConfigForCurrentUser(platform::CurrentUserProxyConfig* config) override {
    std::lock_guard lock(mutex_);
    *config = config_;
    // The configuration is copied out even when the scripted result is an error.
    return config_result_;
  }

  win32::DWORD WinHttpGetProxyForUrl(std::string_view url, const platform::AutoProxyOptions& options,
                                     platform::ProxyInfo* info) override {
    std::lock_guard lock(mutex_);
    evaluations_.push_back({std::string(url), options});
    // The request is already recorded, but next_ does not move, so an answer added later is still
    // used from the first.
    if (answers_.empty()) return win32::ERROR_WINHTTP_AUTODETECTION_FAILED;
    // With two answers, successive calls use indexes 0, 1, 1 and so on.
    const auto& answer = answers_[std::min(next_++, answers_.size() - 1)];
    *info = answer.second;
    return answer.first;
  }

 private:
  mutable std::mutex mutex_;
  platform::CurrentUserProxyConfig config_;
  win32::DWORD config_result_ = 0;
  std::vector<std::pair<win32::DWORD, platform::ProxyInfo>> answers_;
  std::size_t next_ = 0;
  std::vector<Evaluation> evaluations_;
};

}  // namespace tavlin::testing
