#pragma once
// Small text rules shared by the SDK and the app, spelt out once.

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

}  // namespace tavlin::text
