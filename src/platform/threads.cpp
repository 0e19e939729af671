/*
 * Backs the Threads facility with std::thread, through one shared object created on first use.
 */
#include "platform/threads.h"

namespace tavlin::platform {
namespace {

class StdThreads final : public Threads {
 public:
  std::thread StartNamedThread(std::string name, std::function<void()> body) override {
    // The closure owns both, since the thread can outlive this call.
    return std::thread([name = std::move(name), body = std::move(body)] {
      SetCurrentThreadName(name);
      body();
    });
  }
};

}  // namespace

template <>
Threads& System<Threads>() {
  static auto* const instance = new StdThreads;
  return *instance;
}

}  // namespace tavlin::platform
