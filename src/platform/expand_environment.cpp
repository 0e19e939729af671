/*
 * Copies the text from left to right and hands each name between a pair of percent signs to the
 * caller's lookup; inserted values are not scanned again.
 */
#include "platform/expand_environment.h"

namespace tavlin::platform {

std::string ExpandPercentReferences(
    std::string_view text,
    const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('%', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (!name.empty()) value = lookup(name);
    if (value) {
      out += *value;
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    // The closing percent sign is used up as well, so with X undefined "%X%Y%" stays whole even
    // when Y is defined.
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace tavlin::platform
