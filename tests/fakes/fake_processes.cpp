#include "fakes/fake_processes.h"

#include <algorithm>

#include "base/text/utf.h"
#include "platform/wide_fields.h"

namespace tavlin::testing {

using namespace win32;

namespace {
thread_local DWORD last_error = 0;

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

HANDLE FakeProcessApi::OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id) {
  std::lock_guard lock(mutex_);
  ++opens_[process_id];
  if (desired_access != PROCESS_QUERY_LIMITED_INFORMATION || inherit_handle != 0) {
    return Fail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  }
  const auto it = std::find_if(processes_.begin(), processes_.end(),
                               [&](const Process& p) { return p.id == process_id; });
  if (it == processes_.end()) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  if (!it->image_path) return Fail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  const std::uintptr_t id = next_handle_;
  next_handle_ += 4;
  handles_.emplace(id, Handle{process_id, {}, 0, false});
  return reinterpret_cast<HANDLE>(id);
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
  if (it == processes_.end() || !it->image_path) return Fail<BOOL>(ERROR_GEN_FAILURE, 0);
  const std::u16string path = text::Utf8ToUtf16(*it->image_path);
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
  for (const Process& p : processes_) {
    if (p.listed) h.snapshot.push_back(p);
  }
  const std::uintptr_t id = next_handle_;
  next_handle_ += 4;
  handles_.emplace(id, std::move(h));
  return reinterpret_cast<HANDLE>(id);
}

BOOL FakeProcessApi::Entry(HANDLE snapshot, PROCESSENTRY32W* entry, bool first) {
  std::lock_guard lock(mutex_);
  auto h = handles_.find(reinterpret_cast<std::uintptr_t>(snapshot));
  if (h == handles_.end() || !h->second.is_snapshot) return Fail<BOOL>(ERROR_INVALID_HANDLE, 0);
  if (entry == nullptr || entry->dwSize != sizeof(PROCESSENTRY32W)) {
    return Fail<BOOL>(ERROR_INVALID_PARAMETER, 0);
  }
  Handle& s = h->second;
  if (first) s.next = 0;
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
  return handles_.erase(reinterpret_cast<std::uintptr_t>(handle)) ? 1 : Fail<BOOL>(ERROR_INVALID_HANDLE, 0);
}

DWORD FakeProcessApi::GetLastError() { return last_error; }

}  // namespace tavlin::testing
