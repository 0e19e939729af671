#pragma once
// ScrubSecrets: what keeps secrets out of error reports. Every free text
// that an event carries (a failure's message, a message, a log record)
// passes through it before the event is queued, so neither the verification
// API's publishable key, an Authorization value, the track token and its
// signing key, nor a password in a URL reaches the service, whatever a
// message happens to quote.
//
// Each secret is replaced by "[Filtered]", the rest of the text is kept:
// - the value after a name that holds secrets, in header, query, JSON and
//   assignment form ("Authorization: ...", "key=...", "\"dk\":\"...\""):
//   the names "authorization", "proxy-authorization", "cookie",
//   "set-cookie" and "dk", and every name ending in "key", "token",
//   "secret" or "password" (letter case ignored: "publishableKey",
//   "X-Api-Key", "access_token"); an Authorization value runs to the end of
//   its line or field;
// - the credentials after an HTTP auth scheme ("Bearer ...", "Basic ...");
// - a JSON web token (three Base64url parts, the first starting "eyJ");
// - the user information of a URL ("https://user:password@host");
// - a PEM private key block.
//
// Thread contract: pure; any thread.

#include <string>
#include <string_view>

namespace tavlin::app {

inline constexpr std::string_view kFilteredText = "[Filtered]";

std::string ScrubSecrets(std::string_view text);

}  // namespace tavlin::app
