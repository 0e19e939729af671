#pragma once
// Where the arguments of GET /v1/verify come from: two headers and ten
// query keys, each name matched without regard to ASCII letter case. No
// value: absent. One value: that text, also when it is empty. Several (a
// repeated key or header line): the non-empty ones joined with ",", or the
// empty text when all are empty. Binding never rejects a request.
//
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin::app {

struct VerifyArguments {
  std::optional<std::string> authorization;    // header "authorization"
  std::optional<std::string> userAgent;        // header "User-Agent"
  std::optional<std::string> userId;           // the query keys of the same names
  std::optional<std::string> expectedCountryCode;
  std::optional<std::string> expectedStateCode;
  std::optional<std::string> expectedAddress;
  std::optional<std::string> product;
  std::optional<std::string> reason;
  std::optional<std::string> transactionId;
  std::optional<std::string> sdkVersion;
  std::optional<std::string> fraudSdkVersion;
  std::optional<std::string> metadata;

  bool operator==(const VerifyArguments&) const = default;
};

struct NameValue {
  std::string name;
  std::string value;

  bool operator==(const NameValue&) const = default;
};

// The pairs of a raw query string (the part after '?'), in order: split at
// '&', each at its first '='; a pair without '=' has the empty value; '+'
// reads as a space and %XX escapes are decoded where they form UTF-8 (an
// escape that does not stays as written). Invalid raw bytes read as U+FFFD.
std::vector<NameValue> ParseQueryString(std::string_view raw_query);

// A header value's bytes as text: each byte one character (ISO 8859-1), as
// HTTP/1.1 defines field values, so that no byte sequence is lost or
// invalid; characters beyond ASCII then fail the SDK's header rule.
std::string HeaderValueText(std::string_view bytes);

// `headers` as received (names in any case, values already text).
VerifyArguments BindVerifyArguments(const std::vector<NameValue>& headers,
                                    const std::vector<NameValue>& query);

}  // namespace tavlin::app
