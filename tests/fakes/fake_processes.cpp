/*
 * Simulates the Win32 process calls over a list of scripted processes and a table of handles.
 * OpenProcess, CreateToolhelp32Snapshot and CreateProcessW add table entries, the other calls look
 * them up, and CloseHandle removes them. Process handles store an id rather than a pointer, so
 * they outlive the process: once TerminateProcess removes it from the list, a wait succeeds and
 * the exit code reads 0. One non-recursive mutex guards the shared state, and methods ending in
 * Locked expect it to be held.
 */
#include "fakes/fake_processes.h"

#include <algorithm>

#include "base/text/utf.h"
#include "platform/wide_fields.h"

namespace tavlin::testing {

using namespace win32;

namespace {
// Kept per thread, like the Win32 error code, and shared by all instances used on that thread.
// Successful calls leave it unchanged, so it means something only right after a failure.
thread_local DWORD last_error = 0;

// Sets the error and passes the failure value through, so a call can fail in one return statement.
template <class T>
T Fail(DWORD code, T result) {
  last_error = code;
  return result;
}
}  // namespace

void FakeProcessApi::Add(Process process) {
  std::lock_guard lock(mutex_);
  processes_.push_back(std::move(process));
}

void FakeProcessApi::FailSnapshot(DWORD code) {
  std::lock_guard lock(mutex_);
  snapshot_error_ = code;
}

void FakeProcessApi::FailWalkAfter(std::size_t entries, DWORD code) {
  std::lock_guard lock(mutex_);
  walk_error_ = std::make_pair(entries, code);
}

int FakeProcessApi::open_handles() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(handles_.size());
}

int FakeProcessApi::opens_of(DWORD id) const {
  std::lock_guard lock(mutex_);
  auto it = opens_.find(id);
  return it == opens_.end() ? 0 : it->second;
}

// The pointer goes into a vector, so it is good only until a process is added or removed, and only
// under the lock.
FakeProcessApi::Process* FakeProcessApi::FindLocked(DWORD id) {
  const auto it = std::find_if(processes_.begin(), processes_.end(), [&](const Process& p) { return p.id == id; });
  return it == processes_.end() ? nullptr : &*it;
}

HANDLE FakeProcessApi::AddHandleLocked(Handle handle) {
  const std::uintptr_t id = next_handle_;
  // Handles run 0x900, 0x904, 0x908 and are not reused, so a closed one stays invalid.
  next_handle_ += 4;
  handles_.emplace(id, std::move(handle));
  return reinterpret_cast<HANDLE>(id);
}

HANDLE FakeProcessApi::OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id) {
  std::lock_guard lock(mutex_);
  // Counts attempts, including those refused below.
  ++opens_[process_id];
  constexpr DWORD kEndingAccess = PROCESS_TERMINATE | SYNCHRONIZE;
  // True for any non-empty mix of the two ending rights and nothing else: 0x100001 (terminate and
  // synchronize) passes, while 0x101001 leaves 0x1000 after masking and is refused.
  const bool for_ending = desired_access != 0 && (desired_access & ~kEndingAccess) == 0;
  if ((desired_access != PROCESS_QUERY_LIMITED_INFORMATION && !for_ending) || inherit_handle != 0) {
    return Fail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  }
  // Logged before the lookup, so an attempt on a missing or refusing process shows up too.
  if (for_ending) ending_calls_.push_back("OpenProcess " + std::to_string(process_id));
  const Process* process = FindLocked(process_id);
  if (process == nullptr) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  // Each purpose has its own refusal: a process without an image path can still be opened for
  // ending, and one with end_open_error can still be opened for a query.
  if (for_ending ? process->end_open_error != 0 : !process->image_path) {
    return Fail<HANDLE>(for_ending ? process->end_open_error : ERROR_ACCESS_DENIED, nullptr);
  }
  Handle handle;
  handle.process = process_id;
  handle.access = desired_access;
  return AddHandleLocked(std::move(handle));
}

BOOL FakeProcessApi::QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* name, DWORD* size) {
  std::lock_guard lock(mutex_);
  auto h = handles_.find(reinterpret_cast<std::uintptr_t>(process));
  if (h == handles_.end() || h->second.is_snapshot) return Fail<BOOL>(ERROR_INVALID_HANDLE, 0);
  if (flags != PROCESS_NAME_WIN32 || name == nullptr || size == nullptr) {
    return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
  }
  const auto it = std::find_if(processes_.begin(), processes_.end(),
                               [&](const Process& p) { return p.id == h->second.process; });
  // Reached when the process ended after the handle was opened, or when a handle opened for ending
  // belongs to a process without a path.
  if (it == processes_.end() || !it->image_path) return Fail<BOOL>(ERROR_GEN_FAILURE, 0);
  const std::u16string path = text::Utf8ToUtf16(*it->image_path);
  // On input *size counts the terminator, on output it does not: a 10-character path needs 11 and
  // reports 10. When the buffer is too small, *size is left as it was.
  if (path.size() + 1 > *size) return Fail<BOOL>(ERROR_INSUFFICIENT_BUFFER, 0);
  std::copy(path.begin(), path.end(), name);
  name[path.size()] = u'\0';
  *size = static_cast<DWORD>(path.size());
  return 1;
}

HANDLE FakeProcessApi::CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  std::lock_guard lock(mutex_);
  ++snapshots_;
  if (flags != TH32CS_SNAPPROCESS) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE());
  if (snapshot_error_) return Fail<HANDLE>(*snapshot_error_, INVALID_HANDLE_VALUE());
  Handle h;
  h.is_snapshot = true;
  // Copies the processes, so later additions and terminations do not alter a walk in progress.
  for (const Process& p : processes_) {
    if (p.listed) h.snapshot.push_back(p);
  }
  return AddHandleLocked(std::move(h));
}

BOOL FakeProcessApi::Entry(HANDLE snapshot, PROCESSENTRY32W* entry, bool first) {
  std::lock_guard lock(mutex_);
  auto h = handles_.find(reinterpret_cast<std::uintptr_t>(snapshot));
  if (h == handles_.end() || !h->second.is_snapshot) return Fail<BOOL>(ERROR_INVALID_HANDLE, 0);
  // As in Win32, the caller must fill in dwSize before each call.
  if (entry == nullptr || entry->dwSize != sizeof(PROCESSENTRY32W)) {
    return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
  }
  Handle& s = h->second;
  if (first) s.next = 0;
  // Tested before the end of the list, so the scripted code wins over ERROR_NO_MORE_FILES. With a
  // limit of 2, two entries are delivered and the third call fails; with 0 even the first one
  // fails.
  if (walk_error_ && s.next >= walk_error_->first) return Fail<BOOL>(walk_error_->second, 0);
  if (s.next >= s.snapshot.size()) return Fail<BOOL>(ERROR_NO_MORE_FILES, 0);
  const Process& p = s.snapshot[s.next++];
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  e.th32ProcessID = p.id;
  platform::SetWideField(e.szExeFile, MAX_PATH, p.exe_file);
  *entry = e;
  return 1;
}

BOOL FakeProcessApi::Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
  return Entry(snapshot, entry, true);
}

BOOL FakeProcessApi::Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
  return Entry(snapshot, entry, false);
}

BOOL FakeProcessApi::CloseHandle(HANDLE handle) {
  std::lock_guard lock(mutex_);
  const auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == handles_.end()) return Fail<BOOL>(ERROR_INVALID_HANDLE, 0);
  // Only handles opened for ending are logged. Snapshots have no access bits and started processes
  // only the query right, so closing those leaves no trace in the log.
  if ((it->second.access & (PROCESS_TERMINATE | SYNCHRONIZE)) != 0) {
    ending_calls_.push_back("CloseHandle " + std::to_string(it->second.process));
  }
  handles_.erase(it);
  return 1;
}

DWORD FakeProcessApi::GetLastError() { return last_error; }

FakeProcessApi::Handle* FakeProcessApi::ProcessHandleLocked(HANDLE handle, DWORD access) {
  const auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == handles_.end() || it->second.is_snapshot) return Fail<Handle*>(ERROR_INVALID_HANDLE, nullptr);
  // Every requested bit must be present. The error is already set here, so callers just return
  // their own failure value.
  if ((it->second.access & access) != access) return Fail<Handle*>(ERROR_ACCESS_DENIED, nullptr);
  return &it->second;
}

BOOL FakeProcessApi::TerminateProcess(HANDLE process, UINT exit_code) {
  std::lock_guard lock(mutex_);
  const Handle* h = ProcessHandleLocked(process, PROCESS_TERMINATE);
  if (h == nullptr) return 0;
  ending_calls_.push_back("TerminateProcess " + std::to_string(h->process) + " " + std::to_string(exit_code));
  Process* p = FindLocked(h->process);
  // A process that has already ended cannot be terminated.
  if (p == nullptr) return Fail<BOOL>(ERROR_ACCESS_DENIED, 0);
  if (p->terminate_error != 0) return Fail<BOOL>(p->terminate_error, 0);
  if (p->exits_when_terminated) {
    // The id is saved before the erase, which shifts later elements into the place p points to.
    ended_.push_back(p->id);
    processes_.erase(processes_.begin() + (p - processes_.data()));
  }
  return 1;
}

DWORD FakeProcessApi::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  std::lock_guard lock(mutex_);
  const Handle* h = ProcessHandleLocked(handle, SYNCHRONIZE);
  if (h == nullptr) return WAIT_FAILED;
  ending_calls_.push_back("WaitForSingleObject " + std::to_string(h->process) + " " + std::to_string(milliseconds));
  const Process* p = FindLocked(h->process);
  // A process that is gone counts as signaled, and this comes before wait_error, which therefore
  // matters only while the process still exists.
  if (p == nullptr) return WAIT_OBJECT_0;
  if (p->wait_error != 0) return Fail<DWORD>(p->wait_error, WAIT_FAILED);
  return WAIT_TIMEOUT;
}

BOOL FakeProcessApi::CreateProcessW(const WCHAR* application_name, WCHAR* command_line,
                                    BOOL inherit_handles, DWORD creation_flags,
                                    PROCESS_INFORMATION* information) {
  std::lock_guard lock(mutex_);
  Start start;
  if (application_name != nullptr) start.application_name = text::Utf16ToUtf8(application_name);
  if (command_line != nullptr) start.command_line = text::Utf16ToUtf8(command_line);
  start.inherit_handles = inherit_handles;
  start.creation_flags = creation_flags;
  // Recorded before the checks, so starts() includes attempts that fail.
  starts_.push_back(std::move(start));
  if (information == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
  if (start_error_ != 0) return Fail<BOOL>(start_error_, 0);
  // The new id is not added to the process list, so GetExitCodeProcess reports the started process
  // as already exited.
  const DWORD id = next_started_id_++;
  Handle process;
  process.process = id;
  process.access = PROCESS_QUERY_LIMITED_INFORMATION;
  // Copied before process is moved from. The caller gets two separate handles and has to close
  // both.
  Handle thread = process;
  information->hProcess = AddHandleLocked(std::move(process));
  information->hThread = AddHandleLocked(std::move(thread));
  information->dwProcessId = id;
  information->dwThreadId = id + 1;
  return 1;
}

BOOL FakeProcessApi::GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
  std::lock_guard lock(mutex_);
  const Handle* h = ProcessHandleLocked(process, PROCESS_QUERY_LIMITED_INFORMATION);
  if (h == nullptr) return 0;
  if (exit_code == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
  *exit_code = FindLocked(h->process) != nullptr ? STILL_ACTIVE : 0;
  return 1;
}

std::vector<std::string> FakeProcessApi::ending_calls() const {
  std::lock_guard lock(mutex_);
  return ending_calls_;
}

bool FakeProcessApi::running(DWORD id) const {
  std::lock_guard lock(mutex_);
  // Looks only at ids ended through TerminateProcess, so an id that was never added also reads as
  // running.
  return std::find(ended_.begin(), ended_.end(), id) == ended_.end();
}

void FakeProcessApi::FailStart(DWORD code) {
  std::lock_guard lock(mutex_);
  start_error_ = code;
}

std::vector<FakeProcessApi::Start> FakeProcessApi::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

}  // namespace tavlin::testing
