#pragma once
// A TCP listener on 127.0.0.1 that never accepts: the system completes the
// connection in its backlog, and the peer then waits for an answer that
// never comes. For time-out tests.

#include "support/loopback_socket.h"

namespace tavlin::testing {

class SilentListener {
 public:
  SilentListener() : socket_(loopback::Listen(&port_)) {}
  ~SilentListener() { loopback::Close(socket_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }

 private:
  int port_ = 0;
  loopback::Socket socket_;
};

}  // namespace tavlin::testing
