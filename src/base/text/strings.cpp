/*
 * Trims, compares, lower-cases and hex-prints text held as UTF-8. The ASCII helpers work byte by
 * byte and leave bytes above 0x7F alone, while the white-space tests and the invariant folding
 * decode whole code points through NextCodePoint. The invariant comparisons fold both sides into
 * new strings and then compare bytes.
 */
#include "base/text/strings.h"

#include "base/text/utf.h"

namespace tavlin::text {

bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view Trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!IsWhiteSpace(NextCodePoint(s, next))) break;
    begin = next;
  }
  // `end` moves only past a code point that is not white space, so inner spaces survive: for " a b
  // " begin is 1 and end stops at 4, which leaves "a b". Text of white space only gives begin ==
  // end, an empty view.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < s.size();) {
    if (!IsWhiteSpace(NextCodePoint(s, pos))) end = pos;
  }
  return s.substr(begin, end - begin);
}

bool IsBlank(std::string_view s) { return Trim(s).empty(); }

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string ToLowerInvariant(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // The length can change: the three bytes of U+212A become the one byte "k", so offsets into the
  // result do not fit the input.
  for (std::size_t pos = 0; pos < utf8.size();) AppendUtf8(out, SimpleLowercase(NextCodePoint(utf8, pos)));
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return ToLowerInvariant(a) == ToLowerInvariant(b);
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return ToLowerInvariant(text).starts_with(ToLowerInvariant(prefix));
}

namespace {
std::string Hex(const std::uint8_t* bytes, std::size_t count, bool upper_case, char separator) {
  const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    // A '\0' separator means none.
    if (i > 0 && separator != '\0') out += separator;
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}
}  // namespace

std::string HexGroups(const std::uint8_t* bytes, std::size_t count, bool upper_case) {
  return Hex(bytes, count, upper_case, ':');
}

std::string HexDigits(const std::uint8_t* bytes, std::size_t count, bool upper_case) {
  return Hex(bytes, count, upper_case, '\0');
}

}  // namespace tavlin::text
