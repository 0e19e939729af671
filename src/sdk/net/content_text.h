#pragma once
// Reading a response body as text: decoded with the charset that the
// Content-Type names, else by its byte-order mark, else as UTF-8. Bytes that
// do not decode become U+FFFD (in UTF-8 one for each maximal ill-formed
// subpart, see base/text/utf.h; in US-ASCII: "?"); a byte-order mark of the
// encoding used is dropped.

#include <optional>
#include <string>
#include <string_view>

namespace tavlin::net {

// The body as UTF-8 text. Throws InvalidOperationError when the charset is
// not one of the encodings below (UTF-8, UTF-16 and UTF-32 in either byte
// order, US-ASCII, ISO-8859-1, each under its usual names).
std::string DecodeContentText(std::string_view body, std::optional<std::string_view> content_type);

// The charset parameter of a Content-Type value, with one pair of quotes
// removed; none when there is none.
std::optional<std::string> CharsetOf(std::string_view content_type);

}  // namespace tavlin::net
