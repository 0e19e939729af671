#include "platform/threads.h"

#include <pthread.h>

namespace tavlin::platform {

void SetCurrentThreadName(std::string_view name) {
  // The kernel keeps 15 bytes of a thread's name.
  ::pthread_setname_np(::pthread_self(), std::string(name.substr(0, 15)).c_str());
}

std::string GetCurrentThreadName() {
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

}  // namespace tavlin::platform
