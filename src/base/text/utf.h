#pragma once
// Text is UTF-8 in std::string throughout the code base. The platform's
// UTF-16 texts are converted at the seam with these helpers; a code unit
// sequence that is not valid becomes U+FFFD, as the platform's own
// converters do.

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

// `bytes` with every invalid sequence replaced by U+FFFD, one per byte, as
// Utf8ToUtf16 reads them.
std::string ReplaceInvalidUtf8(std::string_view bytes);

// Decodes one code point at `pos` and advances `pos`; an invalid sequence
// yields U+FFFD and skips one byte, so decoding always makes progress.
char32_t NextCodePoint(std::string_view utf8, std::size_t& pos);

void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace tavlin::text
