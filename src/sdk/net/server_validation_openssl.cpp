// The standard validation with OpenSSL, over the process's shared trusted
// roots (trusted_roots.h).
//
// The handshake's own store context is left as OpenSSL prepared it; the
// validation runs in a context of its own, made from the shared roots, the
// server's certificate and the certificates it sent, with the handshake's
// verify parameters (purpose, security level, flags) and the request's host
// name or IP address, so that trust and name are both decided there. A
// verify callback records each error as a policy flag and lets the chain
// building go on, so the built chain is there even when it is not trusted.

#include "sdk/net/server_validation.h"

#include <openssl/x509v3.h>

#include "base/errors.h"
#include "sdk/net/trusted_roots.h"

namespace tavlin::net {
namespace {

struct StoreContextDeleter {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};

// What the verify callback records.
struct Findings {
  SslPolicyErrors errors = SslPolicyErrors::None;
  int first_error = X509_V_OK;
};

int FindingsIndex() {
  static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

bool IsNameError(int error) {
  return error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH ||
         error == X509_V_ERR_EMAIL_MISMATCH;
}

// OpenSSL's verify callback: records the error and lets the validation go on.
int RecordFinding(int ok, X509_STORE_CTX* context) {
  if (ok == 0) {
    auto* findings = static_cast<Findings*>(X509_STORE_CTX_get_ex_data(context, FindingsIndex()));
    if (findings != nullptr) {
      const int error = X509_STORE_CTX_get_error(context);
      findings->errors = findings->errors | (IsNameError(error) ? SslPolicyErrors::RemoteCertificateNameMismatch
                                                                : SslPolicyErrors::RemoteCertificateChainErrors);
      if (findings->first_error == X509_V_OK) findings->first_error = error;
    }
  }
  return 1;
}

}  // namespace

ServerValidation ValidateServer(X509_STORE_CTX* handshake, const std::string& host, bool host_is_ip) {
  ServerValidation result;
  result.certificate = X509_STORE_CTX_get0_cert(handshake);
  if (result.certificate == nullptr) {
    result.errors = SslPolicyErrors::RemoteCertificateNotAvailable;
    result.verify_error = X509_V_ERR_UNSPECIFIED;
    return result;
  }

  const X509StorePtr roots = TrustedRoots::Current();
  std::unique_ptr<X509_STORE_CTX, StoreContextDeleter> context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), roots.get(), result.certificate,
                                      X509_STORE_CTX_get0_untrusted(handshake)) != 1) {
    throw std::bad_alloc();
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  if (X509_VERIFY_PARAM_set1(param, X509_STORE_CTX_get0_param(handshake)) != 1) throw std::bad_alloc();
  const int named = host_is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                               : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  if (named != 1) throw InvalidOperationError("the host name of the request cannot be checked");
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);

  Findings findings;
  X509_STORE_CTX_set_ex_data(context.get(), FindingsIndex(), &findings);
  X509_STORE_CTX_set_verify_cb(context.get(), &RecordFinding);
  const int verified = X509_verify_cert(context.get());
  X509_STORE_CTX_set_ex_data(context.get(), FindingsIndex(), nullptr);
  if (verified <= 0) {
    findings.errors = findings.errors | SslPolicyErrors::RemoteCertificateChainErrors;
    if (findings.first_error == X509_V_OK) findings.first_error = X509_STORE_CTX_get_error(context.get());
    if (findings.first_error == X509_V_OK) findings.first_error = X509_V_ERR_UNSPECIFIED;
  }

  result.chain.reset(X509_STORE_CTX_get1_chain(context.get()));
  result.errors = findings.errors;
  result.verify_error = findings.first_error;
  return result;
}

ScopedTrustedRootForTesting::ScopedTrustedRootForTesting(X509* root) : root_(root) {
  TrustedRoots::AddForTesting(root_);
}

ScopedTrustedRootForTesting::~ScopedTrustedRootForTesting() { TrustedRoots::RemoveForTesting(root_); }

}  // namespace tavlin::net
