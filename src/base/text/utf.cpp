#include "base/text/utf.h"

namespace tavlin::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Reads the sequence at `pos`: its length, and whether it is a whole
// well-formed character (then `cp` holds it). An ill-formed sequence has the
// length of its maximal subpart: the longest start of a well-formed sequence,
// or one byte when no well-formed sequence starts with it.
std::size_t ReadSequence(std::string_view s, std::size_t pos, char32_t& cp, bool& well_formed) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  well_formed = false;
  if (b0 < 0x80) {
    cp = b0;
    well_formed = true;
    return 1;
  }
  // The lead byte fixes the length and the range of the second byte, which
  // keeps out overlong forms, surrogates and values beyond U+10FFFF.
  std::size_t len;
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i < len && pos + i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (i == 1 ? (b < low || b > high) : !IsContinuation(b)) return i;
    cp = (cp << 6) | (b & 0x3F);
  }
  well_formed = i == len;
  return i;
}

}  // namespace

char32_t NextCodePoint(std::string_view utf8, std::size_t& pos) {
  char32_t cp = 0;
  bool well_formed;
  pos += ReadSequence(utf8, pos, cp, well_formed);
  return well_formed ? cp : kReplacement;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, pos);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  char32_t cp;
  bool well_formed;
  for (std::size_t pos = 0; pos < bytes.size();) {
    pos += ReadSequence(bytes, pos, cp, well_formed);
    if (!well_formed) return false;
  }
  return true;
}

std::optional<std::string> DecodeUtf8Strict(std::string_view bytes) {
  if (!IsValidUtf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::string ReplaceInvalidUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) AppendUtf8(out, NextCodePoint(bytes, pos));
  return out;
}

}  // namespace tavlin::text
