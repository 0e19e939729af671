#include "sdk/wire/json_reader.h"

#include <nlohmann/json.hpp>

namespace tavlin {
namespace {

using Json = nlohmann::json;

// Bridges the library's SAX interface to JsonEvents and counts the depth,
// which the library does not limit.
class SaxBridge {
 public:
  explicit SaxBridge(JsonEvents& events) : events_(events) {}

  bool null() { return events_.Null(); }
  bool boolean(bool value) { return events_.Bool(value); }
  bool number_integer(Json::number_integer_t value) { return events_.Integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return events_.Unsigned(value); }
  bool number_float(Json::number_float_t, const Json::string_t& text) {
    return events_.OtherNumber(text);
  }
  bool string(Json::string_t& value) { return events_.String(value); }
  bool binary(Json::binary_t&) { return false; }  // not produced by the JSON format
  bool key(Json::string_t& name) { return events_.Key(name); }
  bool start_object(std::size_t) { return Enter() && events_.StartObject(); }
  bool end_object() {
    --depth_;
    return events_.EndObject();
  }
  bool start_array(std::size_t) { return Enter() && events_.StartArray(); }
  bool end_array() {
    --depth_;
    return events_.EndArray();
  }
  // The library's message quotes the text it read (and a configuration
  // answer holds the signing key), so only the position is kept.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    syntax_error_at_ = position;
    return false;
  }

  // The count of bytes the library had read when it failed (the end of the
  // text counts as one more), or none.
  std::optional<std::size_t> syntax_error_at() const { return syntax_error_at_; }
  bool too_deep() const { return too_deep_; }

 private:
  bool Enter() {
    if (++depth_ > kJsonMaxDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  JsonEvents& events_;
  int depth_ = 0;
  bool too_deep_ = false;
  std::optional<std::size_t> syntax_error_at_;
};

// Where and what kind, never the bytes: the offset of the byte where
// reading stopped, or the end of a text that stops inside its value.
std::string SyntaxErrorMessage(std::size_t bytes_read, std::size_t text_size) {
  if (bytes_read > text_size) {
    return "The JSON text ends at byte " + std::to_string(text_size) + " before its value is complete.";
  }
  const std::size_t offset = bytes_read == 0 ? 0 : bytes_read - 1;
  return "The JSON text has a syntax error at byte " + std::to_string(offset) + ".";
}

}  // namespace

std::optional<std::string> ParseJson(std::string_view text, JsonEvents& events) {
  // The library skips a leading byte-order mark and stops at a NUL byte as
  // if the text ended there; both are content that is not JSON.
  if (text.starts_with("\xEF\xBB\xBF")) return "A byte-order mark is not JSON.";
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return "'0x00' at byte " + std::to_string(nul) + " is not valid JSON.";
  }
  SaxBridge bridge(events);
  const bool read = Json::sax_parse(text.data(), text.data() + text.size(), &bridge,
                                    nlohmann::detail::input_format_t::json, /*strict=*/true,
                                    /*ignore_comments=*/false);
  if (read) return std::nullopt;
  if (bridge.too_deep()) {
    return "The maximum depth of " + std::to_string(kJsonMaxDepth) + " nested values was exceeded.";
  }
  if (const auto at = bridge.syntax_error_at()) return SyntaxErrorMessage(*at, text.size());
  return events.failure().empty() ? std::string("The JSON text was not read.") : events.failure();
}

}  // namespace tavlin
