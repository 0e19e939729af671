#pragma once
// The platform's standard validation of a TLS server's certificate: is the
// chain trusted up to a root of the platform, and is it the certificate of
// the host that was asked for? One implementation per platform, chosen by
// CMake: server_validation_openssl.cpp (OpenSSL over the system's trusted
// roots, shared by every connection of the process) and
// server_validation_windows.cpp (the Windows chain engine and its SSL
// policy). Either way the caller gets the server's certificate, the chain
// that the validation built, in chain order from the server's certificate
// towards the root, and the findings as the three policy flags.

#include <openssl/x509.h>

#include <memory>
#include <string>

#include "sdk/net/http_client_handler.h"

namespace tavlin::net {

struct X509StackDeleter {
  void operator()(STACK_OF(X509)* chain) const { sk_X509_pop_free(chain, X509_free); }
};
using X509Stack = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

struct ServerValidation {
  // The server's certificate, as the handshake holds it (not owned); null
  // when the server sent none.
  X509* certificate = nullptr;
  // The chain that was built, with a reference of its own on each element;
  // null when none could be built.
  X509Stack chain;
  SslPolicyErrors errors = SslPolicyErrors::None;
  // OpenSSL's name for the first fault (X509_V_OK when none), for the
  // handshake's verify result.
  int verify_error = 0;
};

// Validates what the server sent in this handshake (`handshake` is the
// store context that OpenSSL hands to the certificate verify callback)
// for `host`, a DNS name or, when `host_is_ip`, an IPv4 or IPv6 address
// without brackets. Throws when the validation itself cannot run (no
// memory, a host that cannot be checked, a platform call that fails).
ServerValidation ValidateServer(X509_STORE_CTX* handshake, const std::string& host, bool host_is_ip);

}  // namespace tavlin::net
