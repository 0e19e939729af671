#pragma once
// Sets a variable of the real process environment for the life of the
// object, for what reads the environment itself (libcurl, OpenSSL) rather
// than through the platform seam.

#include <stdlib.h>

#include <optional>
#include <string>

namespace tavlin::testing {

class ScopedProcessVariable {
 public:
  // `value` null: the variable is removed.
  ScopedProcessVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) previous_ = old;
    Set(value);
  }
  ~ScopedProcessVariable() { Set(previous_ ? previous_->c_str() : nullptr); }
  ScopedProcessVariable(const ScopedProcessVariable&) = delete;
  ScopedProcessVariable& operator=(const ScopedProcessVariable&) = delete;

 private:
  void Set(const char* value) {
#ifdef _WIN32
    ::_putenv_s(name_.c_str(), value != nullptr ? value : "");
#else
    if (value != nullptr) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
#endif
  }
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace tavlin::testing
