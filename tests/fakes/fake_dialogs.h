#pragma once
// A scripted message box: records every box shown and answers with the
// queued answers in order, then with the default answer.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace tavlin::testing {

class FakeDialogs : public platform::Dialogs {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    win32::UINT type = 0;
  };

  // Answers to give, first to last; each box takes one.
  void QueueAnswer(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
  }
  void SetDefaultAnswer(int answer) {
    std::lock_guard lock(mutex_);
    default_answer_ = answer;
  }
  // Runs inside each box before it is answered (to act while it is open).
  void OnShow(std::function<void(const Shown&)> action) {
    std::lock_guard lock(mutex_);
    on_show_ = std::move(action);
  }

  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

  int MessageBoxW(win32::HWND, std::string_view text, std::string_view caption,
                  win32::UINT type) override {
    Shown box{std::string(text), std::string(caption), type};
    std::function<void(const Shown&)> action;
    int answer;
    {
      std::lock_guard lock(mutex_);
      shown_.push_back(box);
      action = on_show_;
      if (answers_.empty()) {
        answer = default_answer_;
      } else {
        answer = answers_.front();
        answers_.pop_front();
      }
    }
    if (action) action(box);
    return answer;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  int default_answer_ = win32::IDCANCEL;
  std::function<void(const Shown&)> on_show_;
  std::vector<Shown> shown_;
};

}  // namespace tavlin::testing
