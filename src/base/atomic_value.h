#pragma once
// An optional value that one thread replaces while others read it without a
// lock: each read sees either the previous value or the new one, whole.

#include <atomic>
#include <memory>
#include <optional>

namespace tavlin {

template <class T>
class AtomicOptional {
 public:
  void Store(std::optional<T> value) {
    value_.store(value ? std::make_shared<const T>(std::move(*value)) : nullptr);
  }
  std::optional<T> Load() const {
    auto p = value_.load();
    return p ? std::optional<T>(*p) : std::nullopt;
  }

 private:
  std::atomic<std::shared_ptr<const T>> value_;
};

}  // namespace tavlin
