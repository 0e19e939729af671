#include "TavlinVerify.App/reporting/sentry_dsn.h"

#include <array>

#include "base/errors.h"
#include "base/url.h"

namespace tavlin::app {
namespace {

// The value of a standard Base64 digit, or -1.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict standard Base64: groups of four digits, "=" padding only at the end.
std::string DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) throw InvalidArgumentError("the scrambled DSN is not Base64: bad length");
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    std::array<int, 4> digits{};
    int padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      if (c == '=' && last && i >= 2) {
        ++padding;
        digits[i] = 0;
        continue;
      }
      if (padding > 0 || (digits[i] = Base64Digit(c)) < 0) {
        throw InvalidArgumentError("the scrambled DSN is not Base64: bad digit");
      }
    }
    const std::uint32_t group = (static_cast<std::uint32_t>(digits[0]) << 18) |
                                (static_cast<std::uint32_t>(digits[1]) << 12) |
                                (static_cast<std::uint32_t>(digits[2]) << 6) |
                                static_cast<std::uint32_t>(digits[3]);
    bytes.push_back(static_cast<char>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) bytes.push_back(static_cast<char>(group & 0xFF));
  }
  return bytes;
}

}  // namespace

std::optional<Dsn> Dsn::Parse(std::string_view text) {
  const std::optional<Url> url = ParseAbsoluteUrl(text);
  if (!url || (url->scheme != "http" && url->scheme != "https") || !url->user_info) return std::nullopt;
  const std::string_view user_info = *url->user_info;
  const std::string_view public_key = user_info.substr(0, user_info.find(':'));
  if (public_key.empty()) return std::nullopt;

  const std::string_view path = url->rest;
  if (path.find_first_of("?#") != std::string_view::npos || path.empty() || path.front() != '/' ||
      path.find("//") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t last_slash = path.rfind('/');
  const std::string_view project_id = path.substr(last_slash + 1);
  if (project_id.empty()) return std::nullopt;
  const std::string_view prefix = path.substr(0, last_slash);

  Dsn dsn;
  dsn.scheme = url->scheme;
  dsn.public_key = std::string(public_key);
  dsn.host = url->host;
  dsn.port = url->explicit_port;
  dsn.path_prefix = std::string(prefix);
  dsn.project_id = std::string(project_id);
  return dsn;
}

std::string Dsn::EnvelopeUrl() const {
  // Appended piece by piece: GCC 12 at -O3 takes ":" + text for an overlapping copy (-Wrestrict).
  std::string url = scheme;
  url.append("://").append(host);
  if (port) url.append(":").append(std::to_string(*port));
  return url.append(path_prefix).append("/api/").append(project_id).append("/envelope/");
}

std::string Dsn::AuthHeader(std::string_view client_name_and_version) const {
  return "Sentry sentry_version=7, sentry_client=" + std::string(client_name_and_version) +
         ", sentry_key=" + public_key;
}

std::string SentryDsn::Decode() {
  // The key's bytes, made once at first use and only read afterwards.
  static const std::string* const key = new std::string(KeyText());
  return Decode(ScrambledConstant(), *key);
}

std::string SentryDsn::Decode(std::string_view scrambled, std::string_view key) {
  if (key.empty()) throw InvalidArgumentError("the DSN key is empty");
  std::string bytes = DecodeBase64(scrambled);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^
                                 static_cast<unsigned char>(key[i % key.size()]));
  }
  return bytes;
}

}  // namespace tavlin::app
