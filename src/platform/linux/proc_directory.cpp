/*
 * Lists the numeric entries of /proc as process ids; if /proc cannot be opened, the list is empty.
 */
#include "platform/linux/proc_directory.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace tavlin::platform::linux_standin {

std::vector<win32::DWORD> RunningProcessIds() {
  std::vector<win32::DWORD> pids;
  const Dir proc(::opendir("/proc"));
  if (!proc) return pids;
  while (const dirent* e = ::readdir(proc.get())) {
    win32::DWORD pid = 0;
    const std::string_view name = e->d_name;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must parse as a number, so "self" or "12ab" is passed over.
    if (error == std::errc() && end == name.data() + name.size()) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace tavlin::platform::linux_standin
