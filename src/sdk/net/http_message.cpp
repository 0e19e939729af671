/*
 * Makes JSON request bodies and reads answers, where the text of a body depends on a header
 * lookup.
 */
#include "sdk/net/http_message.h"

#include "base/text/strings.h"
#include "sdk/net/content_text.h"

namespace tavlin::net {

HttpContent JsonContent(std::string utf8_json) {
  return HttpContent{std::move(utf8_json), "application/json; charset=utf-8"};
}

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& h : headers) {
    if (text::EqualsIgnoreAsciiCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::string HttpResponse::ReadAsString() const {
  const auto content_type = Header("Content-Type");
  // The view points into content_type, which outlives the call; without the header the decoder
  // gets nullopt, not empty text.
  return DecodeContentText(body, content_type ? std::optional<std::string_view>(*content_type)
                                              : std::nullopt);
}

}  // namespace tavlin::net
