// The metadata test and copy. A text that is a JSON object is copied byte
// for byte, after the documented replacement of invalid UTF-8, and is an
// object to nlohmann-json too; any other text is written as an ASCII-only
// JSON string that nlohmann-json reads back as that same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/text/utf.h"
#include "fuzz_check.h"
#include "sdk/wire/json_writer.h"
#include "sdk/wire/metadata_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavlin::fuzz::Check;
  using Json = nlohmann::json;
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const bool is_object = tavlin::MetadataConverter::IsJsonObject(value);
  tavlin::JsonWriter writer;
  tavlin::MetadataConverter::Write(writer, value);
  const std::string written = writer.Take();
  const std::string decoded = tavlin::text::ReplaceInvalidUtf8(value);

  if (is_object) {
    Check(written == decoded, "an object is copied byte for byte after the replacement");
    Check(Json::accept(decoded) && Json::parse(decoded).is_object(), "what is copied is an object to nlohmann");
    return 0;
  }
  for (unsigned char c : written) Check(c >= 0x20 && c < 0x7F, "a written string is printable ASCII");
  Check(Json::accept(written), "a written string is JSON");
  const Json read = Json::parse(written);
  Check(read.is_string() && read.get<std::string>() == decoded, "a written string reads back as the text");
  return 0;
}
