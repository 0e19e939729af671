#pragma once
// Certificates made at test time: a root, an intermediate signed by it and
// a server certificate signed by the intermediate, each with its own P-256
// key, valid from an hour ago for a day (or, asked for, expired since
// yesterday).

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace tavlin::testing {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct EvpPkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

struct TestCertificate {
  EvpPkeyPtr key;
  X509Ptr certificate;

  X509* get() const { return certificate.get(); }
  std::string CertificatePem() const;
  std::string PrivateKeyPem() const;
};

// A self-signed certificate authority.
TestCertificate MakeRootCertificate(const std::string& common_name);

// A certificate authority signed by `issuer`.
TestCertificate MakeIntermediateCertificate(const std::string& common_name,
                                            const TestCertificate& issuer);

enum class Validity { Current, Expired };

// A server certificate signed by `issuer` for the subject alternative names
// given in OpenSSL's notation ("DNS:localhost,IP:127.0.0.1").
TestCertificate MakeServerCertificate(const std::string& subject_alt_names,
                                      const TestCertificate& issuer, Validity validity = Validity::Current);

// Root, intermediate and a server certificate for 127.0.0.1 and localhost.
struct TestChain {
  TestCertificate root;
  TestCertificate intermediate;
  TestCertificate leaf;

  // Another chain under the same root, for other names (or expired).
  TestChain WithLeafFor(const std::string& subject_alt_names, Validity validity = Validity::Current) const;
};
TestChain MakeTestChain(const std::string& subject_alt_names = "DNS:localhost,IP:127.0.0.1");

}  // namespace tavlin::testing
