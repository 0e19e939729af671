#pragma once
// ApiJsonContext: the one place where the SDK's JSON bodies are written and
// read. Every record has a writer that emits its members in table order
// from key names encoded at build time; absent members are left out,
// booleans and numbers always written.
//
// Thread contract: the context holds no mutable state; any number of
// threads may use the shared instance at once.

#include <optional>
#include <string>
#include <string_view>

#include "sdk/wire/json_reader.h"
#include "sdk/wire/records.h"

namespace tavlin {

class ApiJsonContext {
 public:
  // The shared instance that every caller uses.
  static const ApiJsonContext& Default();

  // The UTF-8 bytes of the record's JSON text: the object alone, compact,
  // no byte-order mark. Throws InvalidArgumentError for a NaN or infinite
  // double; then nothing is returned.
  std::string Write(const TrackBody& body) const;
  std::string Write(const JwtInner& inner) const;
  std::string Write(const TokenWrapper& wrapper) const;
  std::string Write(const LogsPayload& payload) const;

  // Reads the answer of the configuration request. None when the text is
  // the literal null. Throws JsonReadError for a text that is not JSON by
  // the strict rules, a top-level value other than an object, a member of
  // the wrong type or a code that is not a whole number that fits 16 bits.
  std::optional<TavlinConfig> ReadTavlinConfig(std::string_view text) const;

 private:
  ApiJsonContext() = default;
};

}  // namespace tavlin
