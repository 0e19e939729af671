#pragma once
// The switch between the real platform and a test's fake.
//
// Each facility of the platform (registry, location service, hooks, ...) is
// an abstract class. Portable code reaches it only through Get<Facility>(),
// which returns the real implementation of the platform the program was
// built for, unless a test has put a fake in its place:
//
//   platform::ScopedOverride<platform::Registry> use(fake_registry);
//
// An override is process-wide and lasts until the guard goes out of scope;
// tests install it before they start the work that uses it.

#include <atomic>

namespace tavlin::platform {

// The real implementation of a facility; defined once per platform
// (src/platform/linux or src/platform/windows), never destroyed.
template <class Facility>
Facility& System();

template <class Facility>
class Seam {
 public:
  static Facility& Get() {
    Facility* f = override_.load(std::memory_order_acquire);
    return f != nullptr ? *f : System<Facility>();
  }

 private:
  template <class F>
  friend class ScopedOverride;
  static inline std::atomic<Facility*> override_{nullptr};
};

template <class Facility>
Facility& Get() {
  return Seam<Facility>::Get();
}

template <class Facility>
class ScopedOverride {
 public:
  explicit ScopedOverride(Facility& replacement)
      : previous_(Seam<Facility>::override_.exchange(&replacement)) {}
  ~ScopedOverride() { Seam<Facility>::override_.store(previous_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  Facility* previous_;
};

}  // namespace tavlin::platform
