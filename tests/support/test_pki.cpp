/*
 * Makes certificates with fresh P-256 keys in memory for TLS tests: a self-signed root, an
 * intermediate signed by it, and a server leaf signed by an issuer such as that intermediate. The
 * public makers differ in the arguments they pass to MakeCertificate, which fills in, extends and
 * signs one certificate. A chain is made from the root down, because each step signs with the
 * issuer's key and copies its subject name. A failed OpenSSL step surfaces as an exception through
 * Check.
 */
#include "support/test_pki.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace tavlin::testing {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

EvpPkeyPtr MakeKey() {
  EvpPkeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EVP_EC_gen");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Values such as "hash" and "keyid:always" are worked out from the certificates named in this
  // context.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr, "X509V3_EXT_conf_nid");
  // The -1 appends. X509_add_ext stores a copy, so the extension is freed in either case, before
  // Check may throw.
  const int added = X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  Check(added == 1, "X509_add_ext");
}

// Wine's crypt32 misreads an ECDSA signature whose r or s is shorter than
// the curve's 32 bytes (about 1 signature in 128), and its chains then fail
// as badly signed. Signing again gives new values, so that every test
// certificate is one that every verifier reads alike.
bool HasFullLengthSignature(const X509* certificate) {
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, certificate);
  // d2i_ECDSA_SIG moves the pointer it is given, so it gets a local one and the certificate's own
  // stays in place.
  const unsigned char* der = signature->data;
  ECDSA_SIG* values = d2i_ECDSA_SIG(nullptr, &der, signature->length);
  Check(values != nullptr, "d2i_ECDSA_SIG");
  // BN_num_bytes does not count leading zero bytes: a value below 2^248 has 31 bytes or fewer and
  // fails the test.
  const bool full = BN_num_bytes(ECDSA_SIG_get0_r(values)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(values)) == 32;
  ECDSA_SIG_free(values);
  return full;
}

// `issuer` null: self-signed.
TestCertificate MakeCertificate(const std::string& common_name, const TestCertificate* issuer,
                                bool is_authority, const std::string& subject_alt_names,
                                Validity validity = Validity::Current) {
  TestCertificate made{MakeKey(), X509Ptr(X509_new())};
  X509* x = made.certificate.get();
  Check(x != nullptr, "X509_new");
  Check(X509_set_version(x, X509_VERSION_3) == 1, "X509_set_version");

  unsigned char serial_bytes[16];
  Check(RAND_bytes(serial_bytes, sizeof serial_bytes) == 1, "RAND_bytes");
  // Clears the top bit, so that the serial number takes at most 16 bytes in DER, without an extra
  // leading zero byte: a first byte of 0xFF becomes 0x7F.
  serial_bytes[0] &= 0x7F;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
  Check(serial != nullptr && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x)) != nullptr,
        "serial number");
  BN_free(serial);

  const bool expired = validity == Validity::Expired;
  // An expired certificate was valid from 48 to 24 hours ago. A current one began an hour ago, so
  // a peer whose clock is slightly behind still accepts it, and it lasts 24 hours.
  Check(X509_gmtime_adj(X509_getm_notBefore(x), expired ? -2 * 24 * 3600 : -3600) != nullptr, "notBefore");
  Check(X509_gmtime_adj(X509_getm_notAfter(x), expired ? -24 * 3600 : 24 * 3600) != nullptr, "notAfter");

  X509_NAME* name = X509_get_subject_name(x);
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                                   0) == 1,
        "subject name");
  // A self-signed certificate is its own issuer, so its subject name must be set before it is
  // copied as the issuer name.
  X509* signer = issuer != nullptr ? issuer->certificate.get() : x;
  Check(X509_set_issuer_name(x, X509_get_subject_name(signer)) == 1, "issuer name");
  // The key must be in place before the subject key identifier is added, as "hash" is computed
  // from it.
  Check(X509_set_pubkey(x, made.key.get()) == 1, "X509_set_pubkey");

  AddExtension(x, signer, NID_basic_constraints, is_authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExtension(x, signer, NID_key_usage,
               is_authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  AddExtension(x, signer, NID_subject_key_identifier, "hash");
  // This copies the issuer's subject key identifier and fails when the issuer has none; the line
  // above gives one to every certificate made here.
  if (issuer != nullptr) AddExtension(x, signer, NID_authority_key_identifier, "keyid:always");
  if (!is_authority) {
    AddExtension(x, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(x, signer, NID_subject_alt_name, subject_alt_names.c_str());
  }

  EVP_PKEY* signing_key = issuer != nullptr ? issuer->key.get() : made.key.get();
  // Signing comes last because the signature covers all the fields set above. A further pass
  // replaces the earlier signature and leaves those fields alone.
  do {
    Check(X509_sign(x, signing_key, EVP_sha256()) > 0, "X509_sign");
  } while (!HasFullLengthSignature(x));
  return made;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied before the BIO is freed. The
  // caller gives up the BIO.
  const long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return text;
}

}  // namespace

std::string TestCertificate::CertificatePem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  Check(bio != nullptr && PEM_write_bio_X509(bio, certificate.get()) == 1, "PEM_write_bio_X509");
  return BioText(bio);
}

std::string TestCertificate::PrivateKeyPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  // The null cipher writes the key unencrypted, so no passphrase is needed to load it.
  Check(bio != nullptr &&
            PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  return BioText(bio);
}

TestCertificate MakeRootCertificate(const std::string& common_name) {
  return MakeCertificate(common_name, nullptr, true, "");
}

TestCertificate MakeIntermediateCertificate(const std::string& common_name,
                                            const TestCertificate& issuer) {
  return MakeCertificate(common_name, &issuer, true, "");
}

TestCertificate MakeServerCertificate(const std::string& subject_alt_names,
                                      const TestCertificate& issuer, Validity validity) {
  return MakeCertificate("tavlin test server", &issuer, false, subject_alt_names, validity);
}

TestChain TestChain::WithLeafFor(const std::string& subject_alt_names, Validity validity) const {
  // The copies share the same OpenSSL objects. Each count is raised first, so that every owning
  // pointer has a reference of its own to release.
  auto copy = [](const TestCertificate& c) {
    EVP_PKEY_up_ref(c.key.get());
    X509_up_ref(c.certificate.get());
    return TestCertificate{EvpPkeyPtr(c.key.get()), X509Ptr(c.certificate.get())};
  };
  // The new leaf has its own key but is signed by the same intermediate, so a client that trusts
  // this chain's root can verify it too.
  return TestChain{copy(root), copy(intermediate), MakeServerCertificate(subject_alt_names, intermediate, validity)};
}

TestChain MakeTestChain(const std::string& subject_alt_names) {
  TestCertificate root = MakeRootCertificate("tavlin test root");
  TestCertificate intermediate = MakeIntermediateCertificate("tavlin test intermediate", root);
  TestCertificate leaf = MakeServerCertificate(subject_alt_names, intermediate);
  // Moved only now, since signing the leaf still needed the intermediate's key and name.
  return TestChain{std::move(root), std::move(intermediate), std::move(leaf)};
}

}  // namespace tavlin::testing
