#pragma once
// NoDestructor<T>: a process-wide object that is built once and never
// destroyed. Statics that work on the pool can touch must outlive every
// worker, and exit() would otherwise run their destructors while a worker
// may still use them. The wrapper itself is trivially destructible, so no
// exit handler is registered for it.
//
//   static NoDestructor<std::mutex> lock;   // lock->lock(), *lock

#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace tavlin {

template <class T>
class NoDestructor {
 public:
  NoDestructor() { ::new (static_cast<void*>(storage_)) T(); }
  template <class First, class... Rest>
  explicit NoDestructor(First&& first, Rest&&... rest) {
    ::new (static_cast<void*>(storage_)) T(std::forward<First>(first), std::forward<Rest>(rest)...);
  }
  ~NoDestructor() = default;

  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T* operator->() { return get(); }
  const T* operator->() const { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

static_assert(std::is_trivially_destructible_v<NoDestructor<std::string>>);

}  // namespace tavlin
