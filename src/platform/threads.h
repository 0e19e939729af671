#pragma once
// Named background threads.
//
// SetCurrentThreadName and GetCurrentThreadName are implemented once per
// platform (SetThreadDescription on Windows, the kernel's comm name on
// Linux, where names are cut to 15 bytes). The Threads facility starts a
// thread under a name; it is a seam so that tests can refuse to start one.

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/seam.h"

namespace tavlin::platform {

void SetCurrentThreadName(std::string_view name);
std::string GetCurrentThreadName();

class Threads {
 public:
  virtual ~Threads() = default;

  // Starts `body` on a new thread named `name`. Throws std::system_error
  // when no thread can be started.
  virtual std::thread StartNamedThread(std::string name, std::function<void()> body) = 0;
};

// The same on every platform: a std::thread that names itself first.
template <>
Threads& System<Threads>();

}  // namespace tavlin::platform
