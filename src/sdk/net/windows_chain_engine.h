#pragma once
// Windows only: the chain engine with which the standard validation builds
// the chains of TLS servers (server_validation_windows.cpp). The shipped
// program always uses the current user's engine, the one every other
// program of the machine uses.

namespace tavlin::net {

// Tests only: while it lives, server chains are built by `engine` (an
// HCERTCHAINENGINE that the test made, with roots of its own, and frees
// after the guard has gone) instead of the current user's engine.
class ScopedChainEngineForTesting {
 public:
  explicit ScopedChainEngineForTesting(void* engine);
  ~ScopedChainEngineForTesting();
  ScopedChainEngineForTesting(const ScopedChainEngineForTesting&) = delete;
  ScopedChainEngineForTesting& operator=(const ScopedChainEngineForTesting&) = delete;

 private:
  void* previous_;
};

}  // namespace tavlin::net
