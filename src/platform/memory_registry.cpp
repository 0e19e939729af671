/*
 * Keeps one tree of keys per predefined root and a table of open handles. A handle stores a root,
 * a path and access rights, not a pointer to a key, so calls resolve the handle to a path and then
 * walk the tree afresh. Access is checked against the rights stored when the handle was opened;
 * predefined roots skip that check. The public calls hold the mutex while they touch the trees or
 * the handle table, and the private helpers rely on that.
 */
#include "platform/memory_registry.h"

#include <algorithm>
#include <cstring>

#include "base/text/strings.h"
#include "platform/registry_key.h"

namespace tavlin::platform {

using namespace win32;

namespace {

constexpr LSTATUS Status(DWORD code) { return static_cast<LSTATUS>(code); }

// Drops empty parts, so leading, trailing and doubled backslashes do not matter: "\A\\B" gives "A"
// and "B". When no separator remains, end becomes path.size() and the next start lies past it,
// which ends the loop.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool LessIgnoringCase(std::string_view a, std::string_view b) {
  return text::ToLowerAscii(a) < text::ToLowerAscii(b);
}

}  // namespace

// The returned pointer survives later insertions among the siblings, because the vector holds
// unique_ptrs and moves those, not the keys.
MemoryRegistry::Key* MemoryRegistry::Key::FindSubkey(std::string_view n) const {
  for (const auto& k : subkeys) {
    if (text::EqualsIgnoreAsciiCase(k->name, n)) return k.get();
  }
  return nullptr;
}

// An existing key keeps its first spelling. A new one goes before the first larger name, so "beta"
// lands between "Alpha" and "Gamma"; RegEnumKeyExW depends on this order.
MemoryRegistry::Key& MemoryRegistry::Key::EnsureSubkey(std::string_view n) {
  if (Key* existing = FindSubkey(n)) return *existing;
  auto key = std::make_unique<Key>();
  key->name = std::string(n);
  auto at = std::find_if(subkeys.begin(), subkeys.end(),
                         [&](const auto& k) { return LessIgnoringCase(n, k->name); });
  return **subkeys.insert(at, std::move(key));
}

const MemoryRegistry::Value* MemoryRegistry::Key::FindValue(std::string_view n) const {
  for (const auto& [value_name, value] : values) {
    if (text::EqualsIgnoreAsciiCase(value_name, n)) return &value;
  }
  return nullptr;
}

// Overwriting keeps the value's position and the spelling of its name. A new name is appended,
// which may move the stored values and invalidate pointers from FindValue.
void MemoryRegistry::Key::SetValue(std::string_view n, Value value) {
  for (auto& [value_name, existing] : values) {
    if (text::EqualsIgnoreAsciiCase(value_name, n)) {
      existing = std::move(value);
      return;
    }
  }
  values.emplace_back(std::string(n), std::move(value));
}

MemoryRegistry::MemoryRegistry() = default;

MemoryRegistry::Key& MemoryRegistry::Root(HKEY root) {
  auto& slot = roots_[reinterpret_cast<std::uintptr_t>(root)];
  if (!slot) {
    slot = std::make_unique<Key>();
    slot->name = PredefinedKeyName(root) ? PredefinedKeyName(root) : "";
  }
  return *slot;
}

// Takes no lock itself, so the caller must hold mutex_. The old tree is destroyed along with any
// Key pointers into it, while open handles stay usable where their path exists in the new tree.
// `tree` must not be null.
void MemoryRegistry::ReplaceRoot(HKEY root, std::unique_ptr<Key> tree) {
  tree->name = PredefinedKeyName(root) ? PredefinedKeyName(root) : "";
  roots_[reinterpret_cast<std::uintptr_t>(root)] = std::move(tree);
}

// Set-up bypasses IsReadOnlyRoot, so read-only roots can be filled too. A path that is just a root
// name skips the loop and puts the value on the root itself.
void MemoryRegistry::Put(std::string_view path, std::string_view value_name, Value value) {
  std::lock_guard lock(mutex_);
  auto parts = SplitPath(path);
  HKEY root = parts.empty() ? nullptr : PredefinedKeyFromName(parts.front());
  if (root == nullptr) throw std::invalid_argument("registry path without a root: " + std::string(path));
  Key* key = &Root(root);
  for (std::size_t i = 1; i < parts.size(); ++i) key = &key->EnsureSubkey(parts[i]);
  key->SetValue(value_name, std::move(value));
}

void MemoryRegistry::PutKey(std::string_view path) {
  std::lock_guard lock(mutex_);
  auto parts = SplitPath(path);
  HKEY root = parts.empty() ? nullptr : PredefinedKeyFromName(parts.front());
  if (root == nullptr) throw std::invalid_argument("registry path without a root: " + std::string(path));
  Key* key = &Root(root);
  for (std::size_t i = 1; i < parts.size(); ++i) key = &key->EnsureSubkey(parts[i]);
}

void MemoryRegistry::PutString(std::string_view path, std::string_view value_name,
                               std::string_view text, DWORD type) {
  Put(path, value_name, Value{type, EncodeRegSz(text)});
}

void MemoryRegistry::PutDword(std::string_view path, std::string_view value_name,
                              std::uint32_t number) {
  Value v{REG_DWORD, std::vector<BYTE>(4)};
  // The bytes are stored in the machine's own order.
  std::memcpy(v.data.data(), &number, 4);
  Put(path, value_name, std::move(v));
}

void MemoryRegistry::PutQword(std::string_view path, std::string_view value_name,
                              std::uint64_t number) {
  Value v{REG_QWORD, std::vector<BYTE>(8)};
  std::memcpy(v.data.data(), &number, 8);
  Put(path, value_name, std::move(v));
}

std::size_t MemoryRegistry::OpenHandleCount() const {
  std::lock_guard lock(mutex_);
  return handles_.size();
}

const MemoryRegistry::Handle* MemoryRegistry::Find(HKEY key) const {
  auto it = handles_.find(reinterpret_cast<std::uintptr_t>(key));
  return it == handles_.end() ? nullptr : &it->second;
}

// On success `out` holds the full path and the newly requested rights, not those of `key`. Callers
// that check the rights of the handle they were given must therefore look at Find(key)->access.
bool MemoryRegistry::Resolve(HKEY key, std::string_view sub_key, REGSAM desired, Handle* out,
                             LSTATUS* error) const {
  if (IsPredefinedKey(key)) {
    if (PredefinedKeyName(key) == nullptr) {
      *error = Status(ERROR_INVALID_HANDLE);
      return false;
    }
    out->root = key;
    out->path.clear();
  } else if (const Handle* h = Find(key)) {
    *out = *h;
  } else {
    *error = Status(ERROR_INVALID_HANDLE);
    return false;
  }
  for (auto& part : SplitPath(sub_key)) out->path.push_back(std::move(part));
  // WOW64: the 32-bit view of HKLM\SOFTWARE lives under SOFTWARE\WOW6432Node.
  if ((desired & KEY_WOW64_32KEY) && out->root == HKEY_LOCAL_MACHINE() && !out->path.empty() &&
      text::EqualsIgnoreAsciiCase(out->path[0], "SOFTWARE") &&
      (out->path.size() < 2 || !text::EqualsIgnoreAsciiCase(out->path[1], "WOW6432Node"))) {
    // With the 32-bit flag, "Software\App" becomes "Software\WOW6432Node\App". The test above
    // keeps a path that already names the node from getting it twice.
    out->path.insert(out->path.begin() + 1, "WOW6432Node");
  }
  // The view flags are dropped because the redirected path already expresses the view.
  out->access = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  return true;
}

// Never creates a missing subkey, so null tells the caller that the path does not exist. An empty
// path yields the root.
MemoryRegistry::Key* MemoryRegistry::Walk(const Handle& h) {
  Key* key = &Root(h.root);
  for (const auto& part : h.path) {
    key = key->FindSubkey(part);
    if (key == nullptr) return nullptr;
  }
  return key;
}

// Ids count upward and are not taken again after a close, so a closed handle does not come to name
// another key.
HKEY MemoryRegistry::NewHandle(Handle h) {
  const std::uintptr_t id = next_handle_++;
  handles_.emplace(id, std::move(h));
  return reinterpret_cast<HKEY>(id);
}

LSTATUS MemoryRegistry::RegOpenKeyExW(HKEY key, std::string_view sub_key, DWORD, REGSAM desired,
                                      HKEY* result) {
  std::lock_guard lock(mutex_);
  Handle h;
  LSTATUS error;
  if (!Resolve(key, sub_key, desired, &h, &error)) return error;
  // Existence is tested before write access, so a missing key under a read-only root reports
  // ERROR_FILE_NOT_FOUND.
  if (Walk(h) == nullptr) return Status(ERROR_FILE_NOT_FOUND);
  if ((h.access & KEY_SET_VALUE) && IsReadOnlyRoot(h.root)) return Status(ERROR_ACCESS_DENIED);
  *result = NewHandle(std::move(h));
  return ERROR_SUCCESS;
}

LSTATUS MemoryRegistry::RegCreateKeyExW(HKEY key, std::string_view sub_key, REGSAM desired,
                                        HKEY* result, DWORD* disposition) {
  std::lock_guard lock(mutex_);
  Handle h;
  LSTATUS error;
  if (!Resolve(key, sub_key, desired, &h, &error)) return error;
  // The parent handle needs KEY_CREATE_SUB_KEY even when the subkey already exists. Find cannot
  // return null here, since Resolve has just found the same handle under the same lock.
  if (!IsPredefinedKey(key) && !(Find(key)->access & KEY_CREATE_SUB_KEY)) {
    return Status(ERROR_ACCESS_DENIED);
  }
  // Walk must run before EnsureSubkey, or the disposition could not tell a new key from an
  // existing one.
  Key* node = Walk(h);
  const bool existed = node != nullptr;
  if (!existed) {
    if (IsReadOnlyRoot(h.root)) return Status(ERROR_ACCESS_DENIED);
    node = &Root(h.root);
    for (const auto& part : h.path) node = &node->EnsureSubkey(part);
  } else if ((h.access & KEY_SET_VALUE) && IsReadOnlyRoot(h.root)) {
    return Status(ERROR_ACCESS_DENIED);
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewHandle(std::move(h));
  return ERROR_SUCCESS;
}

LSTATUS MemoryRegistry::RegQueryValueExW(HKEY key, std::string_view value_name, DWORD* type,
                                         BYTE* data, DWORD* data_size) {
  std::lock_guard lock(mutex_);
  Handle h;
  LSTATUS error;
  if (!Resolve(key, {}, KEY_READ, &h, &error)) return error;
  if (!IsPredefinedKey(key) && !(Find(key)->access & KEY_QUERY_VALUE)) {
    return Status(ERROR_ACCESS_DENIED);
  }
  Key* node = Walk(h);
  if (node == nullptr) return Status(ERROR_FILE_NOT_FOUND);
  const Value* value = node->FindValue(value_name);
  if (value == nullptr) return Status(ERROR_FILE_NOT_FOUND);
  if (type) *type = value->type;
  const auto size = static_cast<DWORD>(value->data.size());
  // Without a buffer the call reports the size alone, so callers can ask first and allocate
  // afterwards.
  if (data == nullptr) {
    if (data_size) *data_size = size;
    return ERROR_SUCCESS;
  }
  if (data_size == nullptr) return Status(ERROR_INVALID_PARAMETER);
  // A 4-byte value with a 2-byte buffer gives ERROR_MORE_DATA and a size of 4; the buffer stays
  // untouched, but the type has already been written.
  if (*data_size < size) {
    *data_size = size;
    return Status(ERROR_MORE_DATA);
  }
  // An empty vector's data() may be null, which memcpy must not receive.
  if (size > 0) std::memcpy(data, value->data.data(), size);
  *data_size = size;
  return ERROR_SUCCESS;
}

LSTATUS MemoryRegistry::RegSetValueExW(HKEY key, std::string_view value_name, DWORD type,
                                       const BYTE* data, DWORD data_size) {
  std::lock_guard lock(mutex_);
  Handle h;
  LSTATUS error;
  if (!Resolve(key, {}, KEY_READ, &h, &error)) return error;
  // The root's write protection comes before the handle's rights and also covers predefined keys,
  // which carry no rights of their own.
  if (IsReadOnlyRoot(h.root)) return Status(ERROR_ACCESS_DENIED);
  if (!IsPredefinedKey(key) && !(Find(key)->access & KEY_SET_VALUE)) {
    return Status(ERROR_ACCESS_DENIED);
  }
  Key* node = Walk(h);
  if (node == nullptr) return Status(ERROR_INVALID_HANDLE);
  node->SetValue(value_name, Value{type, std::vector<BYTE>(data, data + data_size)});
  return ERROR_SUCCESS;
}

LSTATUS MemoryRegistry::RegEnumKeyExW(HKEY key, DWORD index, std::string* name) {
  std::lock_guard lock(mutex_);
  Handle h;
  LSTATUS error;
  if (!Resolve(key, {}, KEY_READ, &h, &error)) return error;
  if (!IsPredefinedKey(key) && !(Find(key)->access & KEY_ENUMERATE_SUB_KEYS)) {
    return Status(ERROR_ACCESS_DENIED);
  }
  Key* node = Walk(h);
  if (node == nullptr) return Status(ERROR_INVALID_HANDLE);
  // Callers count up from 0 until ERROR_NO_MORE_ITEMS. A key created between calls can shift the
  // later indexes.
  if (index >= node->subkeys.size()) return Status(ERROR_NO_MORE_ITEMS);
  *name = node->subkeys[index]->name;
  return ERROR_SUCCESS;
}

// Closing a predefined key succeeds and changes nothing. Closing an opened handle twice gives
// ERROR_INVALID_HANDLE the second time.
LSTATUS MemoryRegistry::RegCloseKey(HKEY key) {
  std::lock_guard lock(mutex_);
  if (IsPredefinedKey(key)) return ERROR_SUCCESS;
  return handles_.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS
                                                                 : Status(ERROR_INVALID_HANDLE);
}

}  // namespace tavlin::platform
