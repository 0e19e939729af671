// The standard validation on Windows: the Windows chain engine builds the
// server's chain and the SSL policy of CryptoAPI checks it for the host,
// as for every other program of the machine. So missing intermediates are
// fetched, trusted roots that Windows holds back until first needed are
// downloaded, and the Disallowed store and enterprise policy apply.
//
// The certificates that the server sent go to the engine as an additional
// store. The SSL policy names one fault: a name mismatch becomes the name
// flag and anything else the chain flag (as does any error status of the
// built chain); when the chain is at fault, a second check with every fault
// but the name ignored tells whether the name matches too. The policy
// compares a DNS host name with the certificate's DNS names only; an IP
// address is compared with the certificate's IP address entries here, by
// OpenSSL's rule. The chain that Windows built is handed on in chain order
// as OpenSSL certificates. No revocation is checked, as before.

#include "sdk/net/server_validation.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "sdk/net/windows_chain_engine.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_api.h"

#include <wincrypt.h>
#include <winhttp.h>

namespace tavlin::net {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

struct CertificateFreer {
  void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFreer>;

struct ChainFreer {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer>;

// Null: the current user's engine.
using Engine = std::shared_ptr<void>;

Store NewMemoryStore() {
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) throw Win32Error("CertOpenStore", GetLastError());
  return store;
}

// The certificate's copy in `store`; null when Windows cannot read it.
Certificate AddToStore(void* store, X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0) throw std::bad_alloc();
  const CERT_CONTEXT* added = nullptr;
  const BOOL ok = CertAddEncodedCertificateToStore(store, kEncoding, der, static_cast<DWORD>(length),
                                                   CERT_STORE_ADD_USE_EXISTING, &added);
  OPENSSL_free(der);
  return Certificate(ok ? added : nullptr);
}

// The engines of tests: one given by ScopedChainEngineForTesting, or one
// made for the roots of ScopedTrustedRootForTesting.
class TestEngines {
 public:
  Engine Current() {
    std::lock_guard lock(mutex_);
    if (given_ != nullptr) return Engine(given_, [](void*) {});
    if (roots_.empty()) return nullptr;
    if (!made_) made_ = MakeEngine();
    return made_;
  }

  void* Give(void* engine) {
    std::lock_guard lock(mutex_);
    return std::exchange(given_, engine);
  }

  void AddRoot(X509* root) {
    std::lock_guard lock(mutex_);
    X509_up_ref(root);
    roots_.push_back(root);
    made_.reset();
  }

  void RemoveRoot(X509* root) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(roots_.begin(), roots_.end(), root);
    if (found == roots_.end()) return;
    roots_.erase(found);
    X509_free(root);
    made_.reset();
  }

 private:
  // An engine whose trusted roots are the current user's and the tests'.
  // The caller holds mutex_.
  Engine MakeEngine() {
    Store roots(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    if (!roots) throw Win32Error("CertOpenStore", GetLastError());
    Store user_roots(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                   CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"Root"));
    if (user_roots) CertAddStoreToCollection(roots.get(), user_roots.get(), 0, 0);
    Store extra = NewMemoryStore();
    for (X509* root : roots_) AddToStore(extra.get(), root);
    CertAddStoreToCollection(roots.get(), extra.get(), 0, 1);

    CERT_CHAIN_ENGINE_CONFIG config{};
    // The layout of Windows 7, which ends at the exclusive stores: every
    // later Windows accepts it, and Wine knows no other with them.
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
    config.hExclusiveRoot = roots.get();
    HCERTCHAINENGINE engine = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &engine)) {
      throw Win32Error("CertCreateCertificateChainEngine", GetLastError());
    }
    return Engine(engine, [](void* e) { CertFreeCertificateChainEngine(static_cast<HCERTCHAINENGINE>(e)); });
  }

  std::mutex mutex_;
  void* given_ = nullptr;
  std::vector<X509*> roots_;
  Engine made_;
};

// Never destroyed: handshakes on the pool may use it until the process ends.
TestEngines& Tests() {
  static TestEngines* const engines = new TestEngines;
  return *engines;
}

// The SSL policy's verdict on the chain for `server_name` (none: no name
// check); `ignore_all_but_name` passes every other fault it can.
HRESULT CheckSslPolicy(const CERT_CHAIN_CONTEXT* chain, const wchar_t* server_name, bool ignore_all_but_name) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(server_name);
  CERT_CHAIN_POLICY_PARA para{};
  para.cbSize = sizeof para;
  para.pvExtraPolicyPara = &ssl;
  if (ignore_all_but_name) {
    ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    para.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG | CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS |
                   CERT_CHAIN_POLICY_IGNORE_WRONG_USAGE_FLAG | CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  }
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &para, &status)) {
    throw Win32Error("CertVerifyCertificateChainPolicy", GetLastError());
  }
  return static_cast<HRESULT>(status.dwError);
}

// OpenSSL's nearest name for a fault the policy found.
int VerifyErrorOf(HRESULT fault) {
  switch (fault) {
    case CERT_E_EXPIRED: return X509_V_ERR_CERT_HAS_EXPIRED;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING: return X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
    case CERT_E_CN_NO_MATCH: return X509_V_ERR_HOSTNAME_MISMATCH;
    case TRUST_E_CERT_SIGNATURE: return X509_V_ERR_CERT_SIGNATURE_FAILURE;
    case CERT_E_WRONG_USAGE: return X509_V_ERR_INVALID_PURPOSE;
    case CRYPT_E_REVOKED: return X509_V_ERR_CERT_REVOKED;
    default: return X509_V_ERR_CERT_REJECTED;
  }
}

// The primary chain as OpenSSL certificates, from the server's certificate
// towards the root.
X509Stack ToOpenSsl(const CERT_CHAIN_CONTEXT* chain) {
  X509Stack converted(sk_X509_new_null());
  if (!converted) throw std::bad_alloc();
  if (chain->cChain == 0) return converted;
  const CERT_SIMPLE_CHAIN* primary = chain->rgpChain[0];
  for (DWORD i = 0; i < primary->cElement; ++i) {
    const CERT_CONTEXT* element = primary->rgpElement[i]->pCertContext;
    const unsigned char* der = element->pbCertEncoded;
    X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(element->cbCertEncoded));
    if (certificate == nullptr || sk_X509_push(converted.get(), certificate) <= 0) {
      X509_free(certificate);
      throw std::bad_alloc();
    }
  }
  return converted;
}

void Add(ServerValidation& result, SslPolicyErrors flag, int verify_error) {
  result.errors = result.errors | flag;
  if (result.verify_error == X509_V_OK) result.verify_error = verify_error;
}

}  // namespace

ServerValidation ValidateServer(X509_STORE_CTX* handshake, const std::string& host, bool host_is_ip) {
  ServerValidation result;
  result.verify_error = X509_V_OK;
  result.certificate = X509_STORE_CTX_get0_cert(handshake);
  if (result.certificate == nullptr) {
    Add(result, SslPolicyErrors::RemoteCertificateNotAvailable, X509_V_ERR_UNSPECIFIED);
    return result;
  }

  Store sent = NewMemoryStore();
  const Certificate leaf = AddToStore(sent.get(), result.certificate);
  if (!leaf) {
    Add(result, SslPolicyErrors::RemoteCertificateChainErrors, X509_V_ERR_CERT_REJECTED);
    return result;
  }
  STACK_OF(X509)* others = X509_STORE_CTX_get0_untrusted(handshake);
  for (int i = 0; others != nullptr && i < sk_X509_num(others); ++i) {
    // One that Windows cannot read is left out; the chain may do without it.
    AddToStore(sent.get(), sk_X509_value(others, i));
  }

  LPSTR server_auth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = server_auth;
  const Engine engine = Tests().Current();
  const CERT_CHAIN_CONTEXT* built = nullptr;
  if (!CertGetCertificateChain(static_cast<HCERTCHAINENGINE>(engine.get()), leaf.get(), nullptr, sent.get(),
                               &para, 0, nullptr, &built)) {
    Add(result, SslPolicyErrors::RemoteCertificateChainErrors, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT);
    return result;
  }
  const Chain chain(built);

  const std::wstring name = platform::windows::Widen(host);
  const wchar_t* checked_name = host_is_ip ? nullptr : name.c_str();
  const HRESULT fault = CheckSslPolicy(chain.get(), checked_name, false);
  const bool chain_at_fault = fault != S_OK && fault != CERT_E_CN_NO_MATCH;
  if (chain_at_fault) Add(result, SslPolicyErrors::RemoteCertificateChainErrors, VerifyErrorOf(fault));
  // A fault of the built chain that the policy let pass counts as well
  // (Wine's policy lets a chain that ends short of any root pass).
  if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
    Add(result, SslPolicyErrors::RemoteCertificateChainErrors, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  }
  if (fault == CERT_E_CN_NO_MATCH ||
      (chain_at_fault && checked_name != nullptr &&
       CheckSslPolicy(chain.get(), checked_name, true) == CERT_E_CN_NO_MATCH)) {
    Add(result, SslPolicyErrors::RemoteCertificateNameMismatch, X509_V_ERR_HOSTNAME_MISMATCH);
  }
  if (host_is_ip && X509_check_ip_asc(result.certificate, host.c_str(), 0) != 1) {
    Add(result, SslPolicyErrors::RemoteCertificateNameMismatch, X509_V_ERR_IP_ADDRESS_MISMATCH);
  }

  result.chain = ToOpenSsl(chain.get());
  return result;
}

ScopedTrustedRootForTesting::ScopedTrustedRootForTesting(X509* root) : root_(root) { Tests().AddRoot(root_); }

ScopedTrustedRootForTesting::~ScopedTrustedRootForTesting() { Tests().RemoveRoot(root_); }

ScopedChainEngineForTesting::ScopedChainEngineForTesting(void* engine) : previous_(Tests().Give(engine)) {}

ScopedChainEngineForTesting::~ScopedChainEngineForTesting() { Tests().Give(previous_); }

}  // namespace tavlin::net
