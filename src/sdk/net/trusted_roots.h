#pragma once
// TrustedRoots: the roots that OpenSSL's standard validation trusts, loaded
// once per process into one store that every connection shares, so that a
// new client costs no reading of certificates.
//
// The roots are OpenSSL's default verify locations, read the standard
// OpenSSL way (X509_STORE_set_default_paths): the file named by
// SSL_CERT_FILE and the directories named by SSL_CERT_DIR, or OpenSSL's
// built-in defaults where these are not set. They are read again when they
// change: at most once a second a use looks at the variables and at the
// file's and the directories' identity, size and modification time (a
// directory changes when an entry is added, removed or renamed; a
// certificate edited in place inside it goes unnoticed until the directory
// itself changes).
//
// Thread contract: any thread may call Current, several at a time; a store
// it returns stays valid for as long as the caller holds it, also after a
// reload has replaced it.

#include <openssl/x509.h>

#include <memory>

namespace tavlin::net {

struct X509StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreDeleter>;

class TrustedRoots {
 public:
  TrustedRoots() = delete;

  // The current roots, with a reference of the caller's own. Throws
  // std::bad_alloc when no store can be made.
  static X509StorePtr Current();

  // Tests only: how often the roots have been read in this process.
  static int LoadsForTesting();
  // Tests only (ScopedTrustedRootForTesting): a root trusted beside the
  // platform's until it is removed; either change makes the next use read
  // the roots again.
  static void AddForTesting(X509* root);
  static void RemoveForTesting(X509* root);
};

}  // namespace tavlin::net
