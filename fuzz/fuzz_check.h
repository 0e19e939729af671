#pragma once
// What a fuzz target does when a property it checks does not hold: say
// which, and abort, so that libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>

namespace tavlin::fuzz {

[[noreturn]] inline void PropertyFailed(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

inline void Check(bool holds, const char* property) {
  if (!holds) PropertyFailed(property);
}

}  // namespace tavlin::fuzz
