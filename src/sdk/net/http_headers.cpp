/*
 * Keeps an ordered list of headers whose names match without regard to ASCII case. Values are
 * checked on the way in, by Add, so that no stored entry can break out of its line in the message;
 * Authorization values are also parsed and stored in a normal form. Repeated names are kept as
 * separate entries.
 */
#include "sdk/net/http_headers.h"

#include <algorithm>

#include "base/text/strings.h"
#include "sdk/net/http_errors.h"

namespace tavlin::net {
namespace {

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsLinearWhiteSpace(char c) { return c == ' ' || c == '\t'; }

bool BreaksTheMessage(std::string_view value) {
  // The explicit length 3 keeps the NUL in the search set; without it the literal would end there
  // and only CR and LF would be found.
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool IsHttpToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Returns the scheme and its credentials joined by one space, or nullopt when malformed: "  Bearer
// abc " becomes "Bearer abc", while "Bearer:abc" fails because the colon ends the scheme with no
// white space after it.
std::optional<std::string> ParseCredentials(std::string_view value) {
  if (BreaksTheMessage(value)) return std::nullopt;
  std::size_t i = 0;
  while (i < value.size() && IsLinearWhiteSpace(value[i])) ++i;
  const std::size_t scheme_start = i;
  while (i < value.size() && IsTokenChar(value[i])) ++i;
  const std::string_view scheme = value.substr(scheme_start, i - scheme_start);
  if (scheme.empty()) return std::nullopt;

  const std::size_t space_start = i;
  while (i < value.size() && IsLinearWhiteSpace(value[i])) ++i;
  // A scheme alone is valid, with or without trailing white space.
  if (i == value.size()) return std::string(scheme);
  // The scheme must be set off from its credentials by white space.
  if (i == space_start) return std::nullopt;

  std::size_t end = value.size();
  while (end > i && IsLinearWhiteSpace(value[end - 1])) --end;
  return std::string(scheme) + " " + std::string(value.substr(i, end - i));
}

void HttpHeaders::Add(std::string_view name, std::string_view value) {
  if (!IsHttpToken(name)) {
    throw HttpHeaderFormatError("The header name format is invalid.");
  }
  // The message names the header, never the value: that may be a credential.
  if (text::EqualsIgnoreAsciiCase(name, "Authorization")) {
    auto credentials = ParseCredentials(value);
    if (!credentials) {
      throw HttpHeaderFormatError("The format of the Authorization header value is invalid.");
    }
    entries_.push_back({std::string(name), std::move(*credentials)});
    return;
  }
  if (BreaksTheMessage(value)) {
    throw HttpHeaderFormatError("The value of the header " + std::string(name) +
                                " holds a line break or a NUL character.");
  }
  entries_.push_back({std::string(name), std::string(value)});
}

void HttpHeaders::Remove(std::string_view name) {
  // Removes every entry of that name, and does nothing when there is none.
  std::erase_if(entries_, [&](const HttpHeader& h) { return text::EqualsIgnoreAsciiCase(h.name, name); });
}

std::optional<std::string> HttpHeaders::Find(std::string_view name) const {
  for (const auto& h : entries_) {
    // The first match wins; a header with an empty value still yields a string, distinct from
    // nullopt.
    if (text::EqualsIgnoreAsciiCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

}  // namespace tavlin::net
