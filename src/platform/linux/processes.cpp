/*
 * Offers a Windows-style process API built on /proc, pidfds and posix_spawn. A HANDLE is a number
 * that keys a table guarded by mutex_; its entry is either a process, with an open /proc
 * directory, or a snapshot, with a list of entries, and the sign of proc_dir tells them apart.
 * Terminating, waiting and reading an exit code work on duplicated descriptors, so they don't hold
 * the lock while they signal or block. Children started here stay zombies until a later start
 * reaps them and moves their exit codes to a short list. Failures set an error per thread, which
 * GetLastError returns.
 */
#include "platform/linux/linux_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "base/text/utf.h"
#include "platform/linux/proc_directory.h"

extern char** environ;

namespace tavlin::platform::linux_standin {

using namespace win32;

namespace {

// Calls that succeed leave it as it was, so it has a meaning only right after a failure on the
// same thread.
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
    // For a path below /proc a missing entry means that no process has this id, which OpenProcess
    // on Windows reports as an invalid parameter.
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
    // readlinkat cuts a long target without an error and adds no terminator. A result that fills
    // the buffer may therefore be cut: 256 bytes in a buffer of 256 lead to another try with 512.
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
  // "/usr/bin/app (deleted)" has 22 bytes and is cut to the first 12, "/usr/bin/app". A path that
  // is nothing but the mark stays whole, so the result is not emptied.
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Reads to the end of the stream and doesn't ask for the size first, because files in /proc report
// a size of zero. A file that cannot be opened gives an empty text.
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
  // Searches from the end because the name may hold a parenthesis itself: in "7 (a) b) S 1" only
  // the last one closes the name. An empty text, from a process that has ended, has none and gives
  // no facts.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  std::vector<std::string> after;
  while (fields >> field && after.size() < 18) after.push_back(field);
  // The list begins at the third field of stat, so field n is at n - 3: the parent's id, field 4,
  // at 1 and the thread count, field 20, at 17. With fewer than 18 fields the last index would be
  // out of range.
  if (after.size() < 18) return std::nullopt;
  ProcessFacts facts;
  facts.parent = static_cast<DWORD>(std::strtoul(after[1].c_str(), nullptr, 10));
  facts.threads = static_cast<DWORD>(std::strtoul(after[17].c_str(), nullptr, 10));

  // The link cannot be read for kernel threads or, without the rights, for processes of other
  // users. The process is still listed then, under the name that the kernel keeps.
  if (auto exe = ReadLink(-1, (dir + "/exe").c_str())) {
    facts.image_file_name = FileNameOf(WithoutDeletedMark(*exe));
  } else {
    std::string comm = ReadFile(dir + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    const std::string cmdline = ReadFile(dir + "/cmdline");
    // Arguments are separated by NUL bytes, so the first ends at the first NUL. With the name
    // "configuration-s", 15 bytes long, and the argument "/opt/configuration-server", the result
    // is "configuration-server". A first argument that doesn't begin with the kernel's name is not
    // used, since a process can set it to something else.
    const std::string first_argument = FileNameOf(cmdline.substr(0, cmdline.find('\0')));
    // The kernel's name is cut to 15 bytes; the first argument may say more.
    facts.image_file_name =
        comm.size() == 15 && first_argument.starts_with(comm) ? first_argument : comm;
  }
  return facts;
}

// The error of a start that failed.
DWORD SpawnErrorOf(int error) {
  switch (error) {
    // Here a missing entry concerns the program file, not a process id, which is why ErrorOf
    // doesn't serve for starts.
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

// True once the process of a /proc directory has exited: its entries are
// gone (reaped) or it is a zombie.
bool HasExited(int proc_dir) {
  // Opened relative to the directory's descriptor, which stays bound to the process it was opened
  // for. A new process that gets the same id is thus not mistaken for the old one.
  const int fd = ::openat(proc_dir, "stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char buffer[512];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  // The process can be reaped between the open and the read; the read then fails, which counts as
  // an exit too.
  if (n <= 0) return true;
  const std::string_view stat(buffer, static_cast<std::size_t>(n));
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size()) return true;
  // The state letter follows the closing parenthesis and one space: in "42 (sh) Z 1" the
  // parenthesis is at 6 and the state at 8.
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

// The pidfd calls by number: glibc 2.36 declares its wrappers without C linkage for C++.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdKill(int pidfd) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)); }

bool IsArgumentSpace(char c) { return c == ' ' || c == '\t'; }

// A wait status as an exit code: the process's own, or 128 plus the signal's number.
DWORD ExitCodeOf(int status) {
  // A process that calls exit(3) gives 3, and one killed by SIGKILL, signal 9, gives 137.
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  return WIFSIGNALED(status) ? 128 + static_cast<DWORD>(WTERMSIG(status)) : ERROR_GEN_FAILURE;
}

}  // namespace

// Splits a command line in the manner of the Microsoft C runtime, with one rule for the program
// name and another for the arguments after it. An empty line gives no arguments at all. A line
// that begins with white space gives an empty program name, which CreateProcessW refuses when it
// has no application name.
std::vector<std::string> ArgumentsOfCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  if (line.empty()) return arguments;
  std::size_t i = 0;
  // The program: quotation marks keep white space in and are removed; no escapes.
  std::string program;
  for (bool quoted = false; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && IsArgumentSpace(line[i])) {
      break;
    } else {
      program += line[i];
    }
  }
  arguments.push_back(std::move(program));
  for (;;) {
    while (i < line.size() && IsArgumentSpace(line[i])) ++i;
    // White space at the end of the line adds no empty argument. An empty argument has to be
    // written as a pair of quotation marks, which enters the loop below and adds no character.
    if (i >= line.size()) break;
    std::string argument;
    bool quoted = false;
    // A quotation that is never closed runs to the end of the line.
    while (i < line.size() && (quoted || !IsArgumentSpace(line[i]))) {
      if (line[i] == '\\') {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
        // Backslashes are special only right before a quotation mark, where each pair gives one.
        // Three and a mark give a backslash and a literal mark; two and a mark give a backslash,
        // and the mark is left for the next round, where it opens or closes a quotation.
        if (i < line.size() && line[i] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) argument += line[i++];  // an escaped mark
        } else {
          // Before anything else they stand for themselves, so C:\dir\file comes through
          // unchanged.
          argument.append(backslashes, '\\');
        }
      } else if (line[i] == '"') {
        // Within a quotation a doubled mark is one literal mark and the quotation goes on: "a""b"
        // gives a"b.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += line[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string DrivePathOf(std::string_view linux_path) {
  std::string path = "Z:";
  for (char c : linux_path) path += c == '/' ? '\\' : c;
  return path;
}

// Takes mutex_ itself, so its callers call it unlocked. The numbers only count up: a closed
// handle's number is not handed out again, and using it later is answered with an invalid handle
// error.
HANDLE LinuxProcessApi::Register(Handle handle) {
  std::lock_guard lock(mutex_);
  const std::uintptr_t id = next_handle_;
  next_handle_ += 4;
  handles_.emplace(id, std::move(handle));
  return reinterpret_cast<HANDLE>(id);
}

HANDLE LinuxProcessApi::OpenProcess(DWORD desired_access, BOOL /*inherit_handle*/,
                                    DWORD process_id) {
  // Process 0 is no process here, as the idle process is none to open on Windows.
  if (process_id == 0) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  const std::string dir = "/proc/" + std::to_string(process_id);
  Handle handle;
  // Holding the directory open ties the handle to this very process. Once it has ended, lookups
  // through the descriptor fail, even if the id is in use again.
  handle.proc_dir = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle.proc_dir < 0) return Fail<HANDLE>(ErrorOf(errno), nullptr);
  handle.pid = static_cast<pid_t>(process_id);
  handle.access = desired_access;
  // Only terminating and waiting need a pidfd; a handle that just queries does without one.
  if ((desired_access & (PROCESS_TERMINATE | SYNCHRONIZE)) != 0) {
    // Until Register takes the handle over, its descriptors must be closed by hand on each way
    // out. The code is passed by value, so it is worked out from errno before the closes can
    // change errno.
    const auto fail = [&](DWORD code) {
      if (handle.pidfd >= 0) ::close(handle.pidfd);
      ::close(handle.proc_dir);
      return Fail<HANDLE>(code, nullptr);
    };
    // Signal 0 checks the permission without sending anything, so a lack of rights shows at
    // opening, as on Windows. Other errors are left to the calls below.
    if ((desired_access & PROCESS_TERMINATE) != 0 && ::kill(handle.pid, 0) != 0 && errno == EPERM) {
      return fail(ERROR_ACCESS_DENIED);
    }
    handle.pidfd = PidfdOpen(handle.pid);
    // ENOSYS means that the kernel has no pidfd_open. The handle is still given out, with pidfd
    // below zero, and TerminateProcess and WaitForSingleObject then go by the /proc directory.
    if (handle.pidfd < 0 && errno != ENOSYS) return fail(ErrorOf(errno));
    // The process of the directory still runs, so the pidfd, opened later, names it too.
    if (::faccessat(handle.proc_dir, "stat", F_OK, 0) != 0) return fail(ERROR_INVALID_PARAMETER);
  }
  return Register(std::move(handle));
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
  // The list is filled completely here, so a later walk sees the processes of this moment,
  // whatever starts or ends meanwhile.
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
    // A long name is cut to leave the last unit free; the entry was zeroed, so that unit ends the
    // text.
    const std::size_t n = std::min<std::size_t>(file.size(), MAX_PATH - 1);
    std::copy_n(file.begin(), n, entry.szExeFile);
    snapshot.entries.push_back(entry);
  }
  return Register(std::move(snapshot));
}

// The position is kept with the snapshot, under the lock, so all users of one handle share a
// single walk.
BOOL LinuxProcessApi::NextEntry(HANDLE snapshot, PROCESSENTRY32W* entry, bool first) {
  // The caller must set dwSize before the call, as the Windows API requires it.
  if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
  }
  std::lock_guard lock(mutex_);
  auto it = handles_.find(reinterpret_cast<std::uintptr_t>(snapshot));
  // A process handle is in the same table but has no entries to walk, so it is refused here.
  if (it == handles_.end() || it->second.proc_dir >= 0) return Fail<BOOL>(ERROR_INVALID_HANDLE, 0);
  Handle& h = it->second;
  if (first) h.next = 0;
  // The position stays at the end, so further calls fail in the same way. An empty snapshot fails
  // at the first call already.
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
    // The entry leaves the table under the lock and its descriptors are closed after it. A second
    // close of the same handle finds nothing and fails. Duplicates made before stay open, so a
    // wait in progress goes on.
    closed = std::move(it->second);
    handles_.erase(it);
  }
  if (closed.proc_dir >= 0) ::close(closed.proc_dir);
  if (closed.pidfd >= 0) ::close(closed.pidfd);
  return 1;
}

DWORD LinuxProcessApi::GetLastError() { return last_error; }

// Gives the caller descriptors of its own, which stay valid if another thread closes the handle.
// The caller must close proc_dir and, when it is not negative, pidfd. Snapshots are refused as
// invalid handles.
std::optional<LinuxProcessApi::Handle> LinuxProcessApi::DuplicateProcessHandle(HANDLE handle,
                                                                              DWORD needed_access) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == handles_.end() || it->second.proc_dir < 0) return Fail(ERROR_INVALID_HANDLE, std::optional<Handle>());
  const Handle& h = it->second;
  // Every needed right must have been asked for when the handle was opened; having some of them is
  // not enough.
  if ((h.access & needed_access) != needed_access) return Fail(ERROR_ACCESS_DENIED, std::optional<Handle>());
  Handle copy;
  copy.pid = h.pid;
  copy.access = h.access;
  // The copy is closed on exec, so a process started meanwhile doesn't inherit it.
  copy.proc_dir = ::fcntl(h.proc_dir, F_DUPFD_CLOEXEC, 0);
  if (copy.proc_dir < 0) return Fail(ErrorOf(errno), std::optional<Handle>());
  if (h.pidfd >= 0) {
    copy.pidfd = ::fcntl(h.pidfd, F_DUPFD_CLOEXEC, 0);
    if (copy.pidfd < 0) {
      // Read before the close, which may change errno.
      const DWORD code = ErrorOf(errno);
      ::close(copy.proc_dir);
      return Fail(code, std::optional<Handle>());
    }
  }
  return copy;
}

// The exit code asked for is not passed on: the process dies by SIGKILL, so GetExitCodeProcess
// reports 137 for a child killed this way.
BOOL LinuxProcessApi::TerminateProcess(HANDLE process, UINT /*exit_code*/) {
  const std::optional<Handle> h = DuplicateProcessHandle(process, PROCESS_TERMINATE);
  if (!h) return 0;
  int error = 0;
  if (h->pidfd >= 0 && PidfdKill(h->pidfd) != 0) error = errno;
  // Reached without a pidfd, or when the kernel cannot signal through one.
  if (h->pidfd < 0 || error == ENOSYS) {
    // By id, while the directory shows that the id still names the process.
    if (HasExited(h->proc_dir)) {
      error = ESRCH;
    } else {
      // Replaces an ENOSYS that led here, so that a successful kill counts as success.
      error = ::kill(h->pid, SIGKILL) != 0 ? errno : 0;
    }
  }
  ::close(h->proc_dir);
  if (h->pidfd >= 0) ::close(h->pidfd);
  // A process that has already ended cannot be terminated: access denied, as on Windows.
  if (error != 0) return Fail<BOOL>(error == ESRCH ? ERROR_ACCESS_DENIED : ErrorOf(error), 0);
  return 1;
}

DWORD LinuxProcessApi::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  const std::optional<Handle> h = DuplicateProcessHandle(handle, SYNCHRONIZE);
  if (!h) return WAIT_FAILED;
  using Clock = std::chrono::steady_clock;
  const bool forever = milliseconds == INFINITE;
  // The end is fixed once, on a clock that is never set back, so a wait that a signal interrupts
  // resumes with the time that is left and doesn't start over.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  const auto remaining_ms = [&]() -> int {
    if (forever) return -1;
    // Rounded up, because a remainder of 0.4 ms would otherwise become 0 and end the wait too
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
  };
  DWORD result = WAIT_FAILED;
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    if (h->pidfd >= 0) {
      // A pidfd becomes readable when its process ends, even while the process is still an
      // unreaped zombie.
      pollfd exited{h->pidfd, POLLIN, 0};
      const int ready = ::poll(&exited, 1, remaining_ms());
      if (ready > 0) { result = WAIT_OBJECT_0; break; }
      if (ready == 0) { result = WAIT_TIMEOUT; break; }
      if (errno == EINTR) continue;
      error = ErrorOf(errno);
      break;
    }
    // No pidfd: look at the process every few milliseconds.
    if (HasExited(h->proc_dir)) { result = WAIT_OBJECT_0; break; }
    // The state was looked at before the time, so a wait of 0 milliseconds still sees a process
    // that has ended. With 25 ms left the sleeps are about 10, 10 and 5.
    const int left = remaining_ms();
    if (left == 0) { result = WAIT_TIMEOUT; break; }
    ::usleep(static_cast<useconds_t>(std::min(left < 0 ? 10 : left, 10)) * 1000);
  }
  ::close(h->proc_dir);
  if (h->pidfd >= 0) ::close(h->pidfd);
  // Only a failed wait sets the error; a timeout is a result of its own.
  if (result == WAIT_FAILED) last_error = error;
  return result;
}

void LinuxProcessApi::ReapExitedChildren() {
  constexpr std::size_t kReapedKept = 64;
  std::lock_guard lock(mutex_);
  std::erase_if(children_, [this](pid_t child) {
    int status = 0;
    // Asks for each known child by its id, never for just any child, so it takes no exit status
    // from other code in the program. A child that still runs gives 0 and stays in the list.
    const pid_t reaped = ::waitpid(child, &status, WNOHANG);
    if (reaped == child) reaped_.emplace_back(child, ExitCodeOf(status));
    // ECHILD means that the child was reaped elsewhere; it is dropped without an exit code.
    return reaped == child || (reaped < 0 && errno == ECHILD);
  });
  // Drops the oldest: of 70 codes the first 6 go.
  if (reaped_.size() > kReapedKept) reaped_.erase(reaped_.begin(), reaped_.end() - kReapedKept);
}

BOOL LinuxProcessApi::GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
  if (exit_code == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
  const std::optional<Handle> h = DuplicateProcessHandle(process, PROCESS_QUERY_LIMITED_INFORMATION);
  if (!h) return 0;
  const bool exited = HasExited(h->proc_dir);
  ::close(h->proc_dir);
  if (h->pidfd >= 0) ::close(h->pidfd);
  if (!exited) {
    *exit_code = STILL_ACTIVE;
    return 1;
  }
  // Held to the end, so ReapExitedChildren cannot move the child from one list to the other
  // between the two searches.
  std::lock_guard lock(mutex_);
  if (std::find(children_.begin(), children_.end(), h->pid) != children_.end()) {
    // Not reaped yet: the zombie keeps its id, so this asks about that very process.
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped later, so the code can be read again. When there is
    // nothing to report waitid also returns 0, but with si_pid at 0, hence the second check.
    if (::waitid(P_PID, static_cast<id_t>(h->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == h->pid) {
      *exit_code = info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status) : 128 + static_cast<DWORD>(info.si_status);
      return 1;
    }
  }
  for (auto it = reaped_.rbegin(); it != reaped_.rend(); ++it) {
    if (it->first == h->pid) {
      *exit_code = it->second;
      return 1;
    }
  }
  // The process has ended but is in neither list: it was not started here, or its code is no
  // longer kept.
  return Fail<BOOL>(ERROR_NOT_SUPPORTED, 0);
}

BOOL LinuxProcessApi::CreateProcessW(const WCHAR* application_name, WCHAR* command_line,
                                     BOOL /*inherit_handles*/, DWORD /*creation_flags*/,
                                     PROCESS_INFORMATION* information) {
  if (information == nullptr || (application_name == nullptr && command_line == nullptr)) {
    return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
  }
  ReapExitedChildren();
  std::vector<std::string> arguments;
  if (command_line != nullptr) arguments = ArgumentsOfCommandLine(text::Utf16ToUtf8(command_line));
  std::string program;
  // An application name is taken as a path and not searched for, while the command line still
  // supplies argv[0]. Without one, the first argument names the program and posix_spawnp looks for
  // it in PATH.
  if (application_name != nullptr) {
    program = text::Utf16ToUtf8(application_name);
    if (arguments.empty()) arguments.push_back(program);
  } else {
    if (arguments.empty() || arguments[0].empty()) return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
    program = arguments[0];
  }
  std::vector<char*> argv;
  // argv points into the strings of arguments, so that vector must stay unchanged until the start
  // is done.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // A fresh process's signal state, whatever the starting thread blocks or ignores.
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return Fail<BOOL>(ERROR_NOT_ENOUGH_MEMORY, 0);
  // All signals get their default action except SIGKILL and SIGSTOP, whose action cannot be
  // changed.
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  ::sigdelset(&all, SIGKILL);
  ::sigdelset(&all, SIGSTOP);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int error = application_name != nullptr
                        ? ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ)
                        : ::posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error as the result, so errno is not consulted.
  if (error != 0) return Fail<BOOL>(SpawnErrorOf(error), 0);
  {
    std::lock_guard lock(mutex_);
    children_.push_back(child);
    // A reaped child of the same id is another process.
    std::erase_if(reaped_, [child](const auto& entry) { return entry.first == child; });
  }

  // The child is not reaped before the next start, so its /proc directory is there.
  constexpr DWORD kAllAccess = PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
  const HANDLE process = OpenProcess(kAllAccess, 0, static_cast<DWORD>(child));
  // A second handle of its own, because callers close hThread and hProcess separately.
  const HANDLE thread = process != nullptr ? OpenProcess(kAllAccess, 0, static_cast<DWORD>(child)) : nullptr;
  if (thread == nullptr) {
    // A start that cannot be handed over fails whole.
    const DWORD code = GetLastError();
    // The error was saved before this, since CloseHandle may set another.
    if (process != nullptr) CloseHandle(process);
    ::kill(child, SIGKILL);
    // The killed child is still in children_, so a later start reaps it.
    return Fail<BOOL>(code, 0);
  }
  information->hProcess = process;
  information->hThread = thread;  // the main thread, whose id is the process's
  information->dwProcessId = static_cast<DWORD>(child);
  information->dwThreadId = static_cast<DWORD>(child);
  return 1;
}

}  // namespace tavlin::platform::linux_standin
