#include "platform/linux/linux_processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "base/text/utf.h"
#include "platform/linux/proc_directory.h"

namespace tavlin::platform::linux_standin {

using namespace win32;

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

template <class T>
T Fail(DWORD code, T result) {
  last_error = code;
  return result;
}

DWORD ErrorOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ESRCH: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

// The target of a symbolic link relative to `dir` (-1: an absolute path), or none with errno set.
std::optional<std::string> ReadLink(int dir, const char* path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir, path, target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The path of a process's image: the kernel marks a file deleted since.
std::string WithoutDeletedMark(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProcessFacts {
  DWORD parent = 0;
  DWORD threads = 0;
  std::string image_file_name;
};

std::optional<ProcessFacts> FactsOf(DWORD pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  // "pid (comm) state ppid ... num_threads ...": comm may hold spaces and parentheses.
  const std::string stat = ReadFile(dir + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  std::vector<std::string> after;
  while (fields >> field && after.size() < 18) after.push_back(field);
  if (after.size() < 18) return std::nullopt;
  ProcessFacts facts;
  facts.parent = static_cast<DWORD>(std::strtoul(after[1].c_str(), nullptr, 10));
  facts.threads = static_cast<DWORD>(std::strtoul(after[17].c_str(), nullptr, 10));

  if (auto exe = ReadLink(-1, (dir + "/exe").c_str())) {
    facts.image_file_name = FileNameOf(WithoutDeletedMark(*exe));
  } else {
    std::string comm = ReadFile(dir + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    const std::string cmdline = ReadFile(dir + "/cmdline");
    const std::string first_argument = FileNameOf(cmdline.substr(0, cmdline.find('\0')));
    // The kernel's name is cut to 15 bytes; the first argument may say more.
    facts.image_file_name =
        comm.size() == 15 && first_argument.starts_with(comm) ? first_argument : comm;
  }
  return facts;
}

}  // namespace

std::string DrivePathOf(std::string_view linux_path) {
  std::string path = "Z:";
  for (char c : linux_path) path += c == '/' ? '\\' : c;
  return path;
}

HANDLE LinuxProcessApi::Register(Handle handle) {
  std::lock_guard lock(mutex_);
  const std::uintptr_t id = next_handle_;
  next_handle_ += 4;
  handles_.emplace(id, std::move(handle));
  return reinterpret_cast<HANDLE>(id);
}

HANDLE LinuxProcessApi::OpenProcess(DWORD /*desired_access*/, BOOL /*inherit_handle*/,
                                    DWORD process_id) {
  // Process 0 is no process here, as the idle process is none to open on Windows.
  if (process_id == 0) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  const std::string dir = "/proc/" + std::to_string(process_id);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail<HANDLE>(ErrorOf(errno), nullptr);
  return Register(Handle{fd, {}, 0});
}

BOOL LinuxProcessApi::QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* name,
                                                 DWORD* size) {
  if (name == nullptr || size == nullptr || flags != PROCESS_NAME_WIN32) {
    return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
  }
  int proc_dir = -1;
  {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(process));
    if (it == handles_.end() || it->second.proc_dir < 0) return Fail<BOOL>(ERROR_INVALID_HANDLE, 0);
    proc_dir = it->second.proc_dir;
  }
  const auto exe = ReadLink(proc_dir, "exe");
  if (!exe) {
    // A kernel thread has no image; a process that ended has none any more.
    const DWORD code = errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE;
    return Fail<BOOL>(code, 0);
  }
  const std::u16string path = text::Utf8ToUtf16(DrivePathOf(WithoutDeletedMark(*exe)));
  if (path.size() + 1 > *size) return Fail<BOOL>(ERROR_INSUFFICIENT_BUFFER, 0);
  std::copy(path.begin(), path.end(), name);
  name[path.size()] = u'\0';
  *size = static_cast<DWORD>(path.size());
  return 1;
}

HANDLE LinuxProcessApi::CreateToolhelp32Snapshot(DWORD flags, DWORD /*process_id*/) {
  // The stand-in takes snapshots of the process list only.
  if (flags != TH32CS_SNAPPROCESS) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE());
  Handle snapshot;
  for (const DWORD pid : RunningProcessIds()) {
    const auto facts = FactsOf(pid);
    if (!facts) continue;  // ended meanwhile
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    entry.th32ProcessID = pid;
    entry.th32ParentProcessID = facts->parent;
    entry.cntThreads = facts->threads;
    const std::u16string file = text::Utf8ToUtf16(facts->image_file_name);
    const std::size_t n = std::min<std::size_t>(file.size(), MAX_PATH - 1);
    std::copy_n(file.begin(), n, entry.szExeFile);
    snapshot.entries.push_back(entry);
  }
  return Register(std::move(snapshot));
}

BOOL LinuxProcessApi::NextEntry(HANDLE snapshot, PROCESSENTRY32W* entry, bool first) {
  if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
  }
  std::lock_guard lock(mutex_);
  auto it = handles_.find(reinterpret_cast<std::uintptr_t>(snapshot));
  if (it == handles_.end() || it->second.proc_dir >= 0) return Fail<BOOL>(ERROR_INVALID_HANDLE, 0);
  Handle& h = it->second;
  if (first) h.next = 0;
  if (h.next >= h.entries.size()) return Fail<BOOL>(ERROR_NO_MORE_FILES, 0);
  *entry = h.entries[h.next++];
  return 1;
}

BOOL LinuxProcessApi::Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
  return NextEntry(snapshot, entry, true);
}

BOOL LinuxProcessApi::Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
  return NextEntry(snapshot, entry, false);
}

BOOL LinuxProcessApi::CloseHandle(HANDLE handle) {
  Handle closed;
  {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end()) return Fail<BOOL>(ERROR_INVALID_HANDLE, 0);
    closed = std::move(it->second);
    handles_.erase(it);
  }
  if (closed.proc_dir >= 0) ::close(closed.proc_dir);
  return 1;
}

DWORD LinuxProcessApi::GetLastError() { return last_error; }

}  // namespace tavlin::platform::linux_standin
