#pragma once
// The converter of the track body's metadata member. The caller's metadata
// is free text: a text that is a JSON object travels as that object, byte
// for byte, so that the verification API sees the caller's structure; any
// other text travels as a JSON string.

#include <string>
#include <string_view>

#include "sdk/wire/json_writer.h"

namespace tavlin {

class MetadataConverter {
 public:
  MetadataConverter() = delete;

  // Writes the member's value: the text itself when it is a JSON object
  // (white space and member order kept), otherwise a JSON string.
  static void Write(JsonWriter& writer, std::string_view value);

  // Always throws NotSupportedError: metadata is sent, never read back.
  [[noreturn]] static std::string Read(std::string_view json);

  // True when the text is one JSON document whose top-level value is an
  // object, read by the strict rules of json_reader.h. Never throws on a
  // text that is not JSON.
  static bool IsJsonObject(std::string_view value);
};

}  // namespace tavlin
