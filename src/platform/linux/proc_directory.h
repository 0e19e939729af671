#pragma once
// The process directories of /proc, shared by the stand-ins that read them.

#include <dirent.h>

#include <memory>
#include <vector>

#include "platform/win32/types.h"

namespace tavlin::platform::linux_standin {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
// An open directory stream, closed when the owner goes out of scope.
using Dir = std::unique_ptr<DIR, DirCloser>;

// The ids of the processes that run now, ascending.
std::vector<win32::DWORD> RunningProcessIds();

}  // namespace tavlin::platform::linux_standin
