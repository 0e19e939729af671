#pragma once
// Request headers as the SDK's HTTP client takes them: an ordered list, each
// entry added through the client's header rules, which reject a value that
// would break the message or that does not fit its header's syntax.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin::net {

struct HttpHeader {
  std::string name;
  std::string value;
};

class HttpHeaders {
 public:
  // Appends a header. The name must be an HTTP token. No value may hold
  // CR, LF or NUL. An Authorization value must read as credentials (see
  // ParseCredentials) and is kept in the form that function gives. Throws
  // HttpHeaderFormatError otherwise, leaving the list as it was.
  void Add(std::string_view name, std::string_view value);

  // The headers added without `name` (letter case ignored).
  void Remove(std::string_view name);

  std::optional<std::string> Find(std::string_view name) const;
  const std::vector<HttpHeader>& entries() const { return entries_; }

 private:
  std::vector<HttpHeader> entries_;
};

// True for a non-empty run of HTTP token characters.
bool IsHttpToken(std::string_view text);

// HTTP credentials: an auth-scheme token, alone or followed by white space
// and the credentials (leading white space is skipped). Returns the value as
// it is sent: the scheme alone, or the scheme, one space and the credentials
// without trailing white space. None when the value does not read so (empty,
// white space only, a first word followed directly by a non-token
// character such as "/" or "=") or holds CR, LF or NUL.
std::optional<std::string> ParseCredentials(std::string_view value);

}  // namespace tavlin::net
