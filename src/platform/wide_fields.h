#pragma once
// The fixed-size UTF-16 text fields of the platform's records
// (WCHAR name[N], NUL-terminated when shorter).

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/text/utf.h"
#include "platform/win32/types.h"

namespace tavlin::platform {

// Writes `utf8` into the field, cut to fit, always NUL-terminated.
inline void SetWideField(win32::WCHAR* field, std::size_t capacity, std::string_view utf8) {
  if (capacity == 0) return;
  const std::u16string units = text::Utf8ToUtf16(utf8);
  const std::size_t n = std::min(units.size(), capacity - 1);
  std::copy_n(units.begin(), n, field);
  std::fill(field + n, field + capacity, u'\0');
}

// The text of the field up to its first NUL, or its end.
inline std::string WideFieldText(const win32::WCHAR* field, std::size_t capacity) {
  const win32::WCHAR* end = std::find(field, field + capacity, u'\0');
  return text::Utf16ToUtf8(std::u16string_view(field, static_cast<std::size_t>(end - field)));
}

}  // namespace tavlin::platform
