#pragma once
// Text is UTF-8 in std::string throughout the code base. The platform's
// UTF-16 texts are converted at the seam with these helpers; a code unit
// sequence that is not valid becomes U+FFFD, as the platform's own
// converters do.
//
// Every decoding of UTF-8 bytes goes through NextCodePoint, which replaces
// each maximal ill-formed subpart with one U+FFFD: the longest start of a
// well-formed sequence that stands there ("E2 82" before a letter is one
// U+FFFD), or a single byte when no well-formed sequence starts with it
// ("C0 AF" is two). This is the rule of the Unicode standard that the
// platform's decoder and every current one follow.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin::text {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The text of `bytes` when they are valid UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF); none otherwise.
std::optional<std::string> DecodeUtf8Strict(std::string_view bytes);

// True when `bytes` are valid UTF-8 in the sense of DecodeUtf8Strict.
bool IsValidUtf8(std::string_view bytes);

// `bytes` with every maximal ill-formed subpart replaced by one U+FFFD, as
// Utf8ToUtf16 reads them.
std::string ReplaceInvalidUtf8(std::string_view bytes);

// Decodes one code point at `pos` and advances `pos`; an ill-formed
// sequence yields U+FFFD and skips its maximal subpart (at least one byte,
// so decoding always makes progress).
char32_t NextCodePoint(std::string_view utf8, std::size_t& pos);

void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace tavlin::text
