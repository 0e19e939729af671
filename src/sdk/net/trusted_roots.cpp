#include "sdk/net/trusted_roots.h"

#include <openssl/err.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace tavlin::net {
namespace {

constexpr std::chrono::seconds kCheckInterval{1};

// What a look at one location finds; equal when nothing changed.
struct PathState {
  std::string path;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;

  bool operator==(const PathState&) const = default;
};

PathState Observe(std::string path) {
  PathState state;
  state.path = std::move(path);
  struct stat st {};
  if (::stat(state.path.c_str(), &st) == 0) {
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return state;
}

// OpenSSL's default locations as it reads them itself (secure_getenv, the
// directory variable as a list separated by colons).
std::vector<PathState> ObserveDefaultLocations() {
  std::vector<PathState> seen;
  const char* file = ::secure_getenv(X509_get_default_cert_file_env());
  seen.push_back(Observe(file != nullptr ? file : X509_get_default_cert_file()));
  const char* dirs = ::secure_getenv(X509_get_default_cert_dir_env());
  const std::string list = dirs != nullptr ? dirs : X509_get_default_cert_dir();
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) seen.push_back(Observe(list.substr(start, end - start)));
    start = end + 1;
  }
  return seen;
}

class RootCache {
 public:
  X509StorePtr Current() {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (store_ && !stale_ && now - checked_ < kCheckInterval) return Share();
    std::vector<PathState> seen = ObserveDefaultLocations();
    checked_ = now;
    if (!store_ || stale_ || seen != loaded_from_) Load(std::move(seen));
    return Share();
  }

  int loads() {
    std::lock_guard lock(mutex_);
    return loads_;
  }

  void Add(X509* root) {
    std::lock_guard lock(mutex_);
    X509_up_ref(root);
    test_roots_.push_back(root);
    stale_ = true;
  }

  void Remove(X509* root) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(test_roots_.begin(), test_roots_.end(), root);
    if (found == test_roots_.end()) return;
    test_roots_.erase(found);
    X509_free(root);
    stale_ = true;
  }

 private:
  // The caller holds mutex_. What was observed is taken before the reading,
  // so that a change made meanwhile is seen at the next check.
  void Load(std::vector<PathState> seen) {
    X509StorePtr fresh(X509_STORE_new());
    if (!fresh) throw std::bad_alloc();
    // A location that is missing or unreadable adds nothing; that is no
    // failure of the store, only fewer trusted roots.
    X509_STORE_set_default_paths(fresh.get());
    for (X509* root : test_roots_) X509_STORE_add_cert(fresh.get(), root);
    ERR_clear_error();
    store_ = std::move(fresh);
    loaded_from_ = std::move(seen);
    stale_ = false;
    ++loads_;
  }

  X509StorePtr Share() {
    X509_STORE_up_ref(store_.get());
    return X509StorePtr(store_.get());
  }

  std::mutex mutex_;
  X509StorePtr store_;
  std::vector<PathState> loaded_from_;
  std::chrono::steady_clock::time_point checked_;
  bool stale_ = false;
  int loads_ = 0;
  std::vector<X509*> test_roots_;
};

// Never destroyed: handshakes on the pool may use it until the process ends.
RootCache& Cache() {
  static RootCache* const cache = new RootCache;
  return *cache;
}

}  // namespace

X509StorePtr TrustedRoots::Current() { return Cache().Current(); }

int TrustedRoots::LoadsForTesting() { return Cache().loads(); }

void TrustedRoots::AddForTesting(X509* root) { Cache().Add(root); }

void TrustedRoots::RemoveForTesting(X509* root) { Cache().Remove(root); }

}  // namespace tavlin::net
