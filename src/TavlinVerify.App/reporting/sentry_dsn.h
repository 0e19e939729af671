#pragma once
// The error-reporting DSN: where the program's scrambled constant turns back
// into the DSN text, and how a DSN text names the service's endpoint and key.
//
// A DSN is SCHEME://PUBLIC_KEY[:SECRET]@HOST[:PORT][/PATH_PREFIX]/PROJECT_ID
// with the scheme http or https; the project id is the last path segment.
// Events go to SCHEME://HOST[:PORT][/PATH_PREFIX]/api/PROJECT_ID/envelope/.
// The secret part, where one is given, is never sent.
//
// Thread contract: everything here may be called from any thread at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin::app {

struct Dsn {
  std::string scheme;       // "http" or "https"
  std::string public_key;
  std::string host;         // lower case; an IPv6 literal keeps its brackets
  std::optional<std::uint16_t> port;  // as written, if at all
  std::string path_prefix;  // "" or "/a/b", without a trailing slash
  std::string project_id;

  // None when `text` is not a DSN of the form above (no public key, an
  // empty project id, a query or fragment, another scheme).
  static std::optional<Dsn> Parse(std::string_view text);

  std::string EnvelopeUrl() const;

  // The X-Sentry-Auth value: "Sentry sentry_version=7,
  // sentry_client=NAME/VERSION, sentry_key=PUBLIC_KEY".
  std::string AuthHeader(std::string_view client_name_and_version) const;
};

class SentryDsn {
 public:
  SentryDsn() = delete;

  // The DSN of this build: the scrambled constant decoded with the build's key.
  static std::string Decode();

  // Base64 `scrambled`, each byte i combined by exclusive-or with byte
  // (i modulo its length) of `key`, read as UTF-8. Throws
  // InvalidArgumentError when `scrambled` is not standard Base64 or `key`
  // is empty.
  static std::string Decode(std::string_view scrambled, std::string_view key);

 private:
  // From the generated source of the build (cmake/MakerSettings.cmake).
  static std::string_view ScrambledConstant();
  static std::string_view KeyText();
};

}  // namespace tavlin::app
