#include "sdk/wire/metadata_converter.h"

#include "base/errors.h"
#include "base/text/utf.h"
#include "sdk/wire/json_reader.h"

namespace tavlin {
namespace {

// Accepts every well-formed document and notes whether it is an object.
class TopLevelKind final : public JsonEvents {
 public:
  bool is_object() const { return is_object_; }

  bool Null() override { return Value(); }
  bool Bool(bool) override { return Value(); }
  bool Integer(std::int64_t) override { return Value(); }
  bool Unsigned(std::uint64_t) override { return Value(); }
  bool OtherNumber(std::string_view) override { return Value(); }
  bool String(std::string&) override { return Value(); }
  bool Key(std::string&) override { return true; }
  bool StartObject() override {
    if (first_) is_object_ = true;
    return Value();
  }
  bool EndObject() override { return true; }
  bool StartArray() override { return Value(); }
  bool EndArray() override { return true; }

 private:
  bool Value() {
    first_ = false;
    return true;
  }

  bool first_ = true;
  bool is_object_ = false;
};

// `utf8` must be valid UTF-8.
bool IsValidJsonObject(std::string_view utf8) {
  TopLevelKind kind;
  return !ParseJson(utf8, kind) && kind.is_object();
}

}  // namespace

bool MetadataConverter::IsJsonObject(std::string_view value) {
  if (text::IsValidUtf8(value)) return IsValidJsonObject(value);
  return IsValidJsonObject(text::ReplaceInvalidUtf8(value));
}

void MetadataConverter::Write(JsonWriter& writer, std::string_view value) {
  // A text with invalid UTF-8 is taken as the text it decodes to, the
  // invalid bytes read as U+FFFD, both for the test and for the copy.
  if (text::IsValidUtf8(value)) {
    if (IsValidJsonObject(value)) return writer.RawValue(value);
  } else {
    const std::string decoded = text::ReplaceInvalidUtf8(value);
    if (IsValidJsonObject(decoded)) return writer.RawValue(decoded);
  }
  writer.String(value);
}

std::string MetadataConverter::Read(std::string_view) {
  throw NotSupportedError("Tavlin Verify never deserializes user metadata.");
}

}  // namespace tavlin
