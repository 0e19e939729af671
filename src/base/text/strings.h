#pragma once
// Small text rules shared by the SDK and the app, spelt out once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavlin::text {

// The white-space characters of Unicode (the set .NET's char.IsWhiteSpace uses).
bool IsWhiteSpace(char32_t c);

// True for an empty text or one of white space only.
bool IsBlank(std::string_view utf8);

// The text without leading and trailing white space.
std::string_view Trim(std::string_view utf8);

// Ordinal comparison that ignores the case of ASCII letters.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix);
std::string ToLowerAscii(std::string_view text);

// The simple (one-to-one) lower-case mapping of Unicode, the culture-
// invariant rule: U+0130 gives i, U+212A (Kelvin sign) gives k, a letter
// without a lower case stays itself.
char32_t SimpleLowercase(char32_t c);
// Every code point of the text by SimpleLowercase.
std::string ToLowerInvariant(std::string_view utf8);

// Ordinal comparison that ignores letter case, both texts folded by
// SimpleLowercase. (Folding to lower case differs from folding to upper
// case for a few letters only, such as U+017F, the long s.)
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

// The bytes as two-digit hexadecimal groups joined by ':' ("00:1a:2b").
std::string HexGroups(const std::uint8_t* bytes, std::size_t count, bool upper_case);
// The bytes as hexadecimal digits without separators ("001a2b", or
// "001A2B" in upper case).
std::string HexDigits(const std::uint8_t* bytes, std::size_t count, bool upper_case = false);

}  // namespace tavlin::text
