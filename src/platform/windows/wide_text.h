#pragma once
// UTF-8 texts of the code base to and from the UTF-16 of the Windows wide
// functions (wchar_t is 16 bits wide there).

#include <string>
#include <string_view>

#include "base/text/utf.h"

namespace tavlin::platform::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring Widen(std::string_view utf8) {
  const std::u16string units = text::Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::string Narrow(std::wstring_view utf16) {
  return text::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace tavlin::platform::windows
