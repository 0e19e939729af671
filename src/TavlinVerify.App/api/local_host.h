#pragma once
// LocalHost: the two loopback listeners of the local API on cpp-httplib,
// plain HTTP and HTTPS, serving the request pipeline. Both ports are bound
// before Start returns; when either cannot be bound, whatever was bound is
// released again and Start fails.
//
// Thread contract: Start from any thread that may block. Connections are
// served on the process's worker pool; the listeners run until the process
// ends.

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>

#include "base/async/task.h"

namespace tavlin::app {

class LocalHost {
 public:
  // Binds 127.0.0.1:http_port (plain) and 127.0.0.1:https_port (TLS with
  // the certificate and key) and starts serving. Throws when a listener
  // cannot be set up; the failure of a bind has the socket error nested
  // and is also logged at error level under the web server's category.
  static std::unique_ptr<LocalHost> Start(std::int32_t http_port, std::int32_t https_port,
                                          X509* certificate, EVP_PKEY* key);

  ~LocalHost();
  LocalHost(const LocalHost&) = delete;
  LocalHost& operator=(const LocalHost&) = delete;

  // Completes when both listeners have ended: never while the process
  // lives, unless a listener fails (then with that failure).
  async::Task<void> Shutdown() const;

 private:
  struct Impl;
  explicit LocalHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin::app
