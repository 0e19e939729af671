/*
 * Keeps a registry tree in memory in step with one JSON file shared between processes. The
 * constructor fills HKEY_LOCAL_MACHINE once from the machine id and the profile; the other roots
 * are loaded on demand. Each overridden Reg call wraps the base class's method in a lambda for
 * Reading or Writing, which take the mutex, then the side-file lock, then let Refresh reload the
 * trees if the file's stamp has changed. Writing alone goes on to Save, and only when the lambda
 * succeeded. The stamp in loaded_ ties the trees to the file: without one, the next call looks at
 * the file afresh.
 */
#include "platform/linux/file_registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/machine_profile.h"
#include "platform/linux/registry_json.h"
#include "platform/registry_key.h"

namespace tavlin::platform::linux_standin {

using namespace win32;

namespace {

constexpr DWORD ERROR_BADDB = 1009;   // the registry database is corrupt
constexpr DWORD ERROR_BADKEY = 1010;  // the key is invalid: here, nested too deep
constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;

// The roots kept in the file: all but HKEY_LOCAL_MACHINE.
const HKEY kFileRoots[] = {HKEY_CLASSES_ROOT(), HKEY_CURRENT_USER(), HKEY_USERS(),
                           HKEY_PERFORMANCE_DATA(), HKEY_CURRENT_CONFIG()};

// The order must stay that of kFileRoots: Refresh puts the tree at position i under kFileRoots[i].
std::vector<std::string> FileRootNames() {
  std::vector<std::string> names;
  for (HKEY root : kFileRoots) names.emplace_back(PredefinedKeyName(root));
  return names;
}

}  // namespace

// An advisory lock on the side file, held for one call.
class FileRegistry::FileLock {
 public:
  // The lock sits on a side file because Save renames a new file over the registry, and a lock on
  // the old one would not keep out a process that opens the new. A failed open leaves fd_ at -1,
  // which Writing refuses and Reading lets pass, so a registry in a directory that cannot be
  // written can still be read.
  FileLock(const std::filesystem::path& path, bool exclusive) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

FileRegistry::FileRegistry(std::filesystem::path file, const std::filesystem::path& machine_id_file)
    : file_(std::move(file)), lock_file_(file_.string() + ".lock") {
  std::ifstream in(machine_id_file);
  std::string machine_id;
  if (in && std::getline(in, machine_id)) {
    if (auto guid = MachineGuidFromMachineId(machine_id)) {
      PutString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography", "MachineGuid", *guid);
    }
  }
  const auto& registry = ProfileSection("registry");
  for (const auto& [path, values] : registry.items()) {
    HKEY root = PredefinedKeyFromName(path.substr(0, path.find('\\')));
    if (root != HKEY_LOCAL_MACHINE()) {
      throw std::runtime_error("machine profile: registry: every key must be under HKEY_LOCAL_MACHINE");
    }
    if (!values.is_object()) {
      throw std::runtime_error("machine profile: registry: the values of a key must be an object");
    }
    PutKey(path);
    for (const auto& [name, value] : values.items()) {
      try {
        Put(path, name, ValueFromJson(value));
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("machine profile: ") + e.what());
      }
    }
  }
}

std::filesystem::path FileRegistry::DefaultFile() {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks. HOME comes
  // next, then the passwd entry; /tmp serves only when HOME is unset and the user has no entry.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
    }
    base = std::filesystem::path(home ? home : "/tmp") / ".local" / "share";
  }
  return base / "tavlin-verify" / "registry.json";
}

std::optional<std::string> FileRegistry::MachineGuidFromMachineId(std::string_view id) {
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ' || id.back() == '\r')) {
    id.remove_suffix(1);
  }
  if (id.size() != 32) return std::nullopt;
  std::string guid;
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = id[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
    // A hyphen goes in before digits 8, 12, 16 and 20, counted from 0, so
    // 0123456789abcdef0123456789ABCDEF gives 01234567-89ab-cdef-0123-456789abcdef.
    if (i == 8 || i == 12 || i == 16 || i == 20) guid += '-';
    guid += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  return guid;
}

// This root is filled in the constructor and is not among kFileRoots, so a change made to it later
// would never reach the file.
bool FileRegistry::IsReadOnlyRoot(HKEY root) const { return root == HKEY_LOCAL_MACHINE(); }

bool FileRegistry::Refresh(LSTATUS* error) {
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *error = static_cast<LSTATUS>(ERROR_REGISTRY_IO_FAILED);
      return false;
    }
    // A size of -1, which no real file has, records that the file was absent at the last look, so
    // the roots are emptied once and not at each call.
    if (loaded_ && loaded_->size == -1) return true;
    for (HKEY root : kFileRoots) ReplaceRoot(root, std::make_unique<Key>());
    loaded_ = Stamp{};
    return true;
  }
  const Stamp stamp{st.st_dev, st.st_ino, st.st_size,
                    static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  if (loaded_ && *loaded_ == stamp) return true;

  std::ifstream in(file_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    *error = static_cast<LSTATUS>(ERROR_REGISTRY_IO_FAILED);
    return false;
  }
  try {
    // The whole text is parsed before the first root is replaced, so a corrupt file leaves the
    // trees as they were.
    auto trees = ReadRegistryFile(text.str(), FileRootNames());
    for (std::size_t i = 0; i < trees.size(); ++i) ReplaceRoot(kFileRoots[i], std::move(trees[i]));
  } catch (const std::exception&) {
    // Never overwrite a file we cannot read: it may hold the user's install id.
    *error = static_cast<LSTATUS>(ERROR_BADDB);
    loaded_.reset();
    return false;
  }
  loaded_ = stamp;
  return true;
}

LSTATUS FileRegistry::Save() {
  // Whatever happens, the next call reads the file again: after a write its
  // stamp is new, and after a refused one the tree in memory holds a change
  // that the file does not.
  loaded_.reset();
  std::vector<std::pair<std::string, const Key*>> roots;
  for (HKEY root : kFileRoots) roots.emplace_back(PredefinedKeyName(root), &Root(root));
  std::string text;
  try {
    // The text is built before the disk is touched, so a tree nested too deep is refused with the
    // file unchanged.
    text = WriteRegistryFile(roots);
  } catch (const std::length_error&) {
    return static_cast<LSTATUS>(ERROR_BADKEY);
  }

  const std::filesystem::path dir = file_.parent_path();
  // The temporary file goes in the same directory because rename is atomic only within one
  // filesystem.
  const std::filesystem::path temp = file_.string() + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return static_cast<LSTATUS>(ERROR_REGISTRY_IO_FAILED);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // The fsync must come before the rename, or a crash could leave the registry's name on a file
  // whose data never reached the disk.
  const bool ok = written == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
    ::unlink(temp.c_str());
    return static_cast<LSTATUS>(ERROR_REGISTRY_IO_FAILED);
  }
  // Make the rename itself durable.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ERROR_SUCCESS;
}

template <class Call>
LSTATUS FileRegistry::Reading(Call&& call) {
  // Even a read takes the mutex, because Refresh may swap out the trees; the file lock is shared,
  // so that other processes can read at the same time.
  std::lock_guard lock(mutex_);
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  FileLock file_lock(lock_file_, false);
  LSTATUS error = ERROR_SUCCESS;
  if (!Refresh(&error)) return error;
  return call();
}

template <class Call>
LSTATUS FileRegistry::Writing(Call&& call) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  FileLock file_lock(lock_file_, true);
  if (!file_lock.ok()) return static_cast<LSTATUS>(ERROR_REGISTRY_IO_FAILED);
  LSTATUS error = ERROR_SUCCESS;
  // Refreshing under the exclusive lock makes the change build on the latest file; otherwise Save,
  // which writes all the file's roots, would undo what another process had written.
  if (!Refresh(&error)) return error;
  const LSTATUS status = call();
  if (status != ERROR_SUCCESS) return status;
  return Save();
}

LSTATUS FileRegistry::RegOpenKeyExW(HKEY key, std::string_view sub_key, DWORD options,
                                    REGSAM desired, HKEY* result) {
  return Reading([&] { return MemoryRegistry::RegOpenKeyExW(key, sub_key, options, desired, result); });
}

LSTATUS FileRegistry::RegCreateKeyExW(HKEY key, std::string_view sub_key, REGSAM desired,
                                      HKEY* result, DWORD* disposition) {
  DWORD local_disposition = 0;
  DWORD* out = disposition ? disposition : &local_disposition;
  // The handle goes into a local first, so `result` is not set unless the save succeeded too.
  HKEY created = nullptr;
  const LSTATUS status = Writing(
      [&] { return MemoryRegistry::RegCreateKeyExW(key, sub_key, desired, &created, out); });
  // A key whose creation could not be saved is no key: its handle goes.
  if (status != ERROR_SUCCESS) {
    if (created != nullptr) MemoryRegistry::RegCloseKey(created);
    return status;
  }
  *result = created;
  return ERROR_SUCCESS;
}

LSTATUS FileRegistry::RegQueryValueExW(HKEY key, std::string_view value_name, DWORD* type,
                                       BYTE* data, DWORD* data_size) {
  return Reading(
      [&] { return MemoryRegistry::RegQueryValueExW(key, value_name, type, data, data_size); });
}

LSTATUS FileRegistry::RegSetValueExW(HKEY key, std::string_view value_name, DWORD type,
                                     const BYTE* data, DWORD data_size) {
  return Writing(
      [&] { return MemoryRegistry::RegSetValueExW(key, value_name, type, data, data_size); });
}

LSTATUS FileRegistry::RegEnumKeyExW(HKEY key, DWORD index, std::string* name) {
  return Reading([&] { return MemoryRegistry::RegEnumKeyExW(key, index, name); });
}

}  // namespace tavlin::platform::linux_standin
