// The response-text decoder. The first byte chooses whether a Content-Type
// is given (odd: the text up to the first line feed is one), the rest is
// the body. The text is always valid UTF-8; UTF-8 bodies decode as the
// UTF-16 round trip reads them; a valid UTF-8 body without a mark comes back
// unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/text/utf.h"
#include "fuzz_check.h"
#include "sdk/net/content_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavlin::fuzz::Check;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<std::string_view> content_type;
  if (data[0] & 1) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    content_type = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  std::string text;
  try {
    text = tavlin::net::DecodeContentText(input, content_type);
  } catch (const tavlin::InvalidOperationError&) {
    return 0;  // a charset of no known encoding
  }
  Check(tavlin::text::IsValidUtf8(text), "the text is valid UTF-8");
  if (!content_type && !input.starts_with("\xEF\xBB\xBF") && !input.starts_with("\xFF\xFE") &&
      !input.starts_with("\xFE\xFF") && !input.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
    Check(text == tavlin::text::Utf16ToUtf8(tavlin::text::Utf8ToUtf16(input)), "UTF-8 as the UTF-16 road reads it");
    if (tavlin::text::IsValidUtf8(input)) Check(text == input, "valid UTF-8 comes back unchanged");
  }
  return 0;
}
