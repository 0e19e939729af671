#pragma once
// The strict JSON reading shared by the SDK's readers: the text is parsed
// by a well-kept library and handed over as a stream of events, so that a
// reader keeps only the values it knows and skips the rest without
// building a document.
//
// Rules: exactly one value with optional white space around it; no
// comments, no trailing commas, no byte-order mark, at most 64 nested
// arrays and objects. The text is UTF-8; invalid sequences must have been
// replaced by the caller (see text::ReplaceInvalidUtf8).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavlin {

// A JSON text that could not be read into the record it was meant for.
class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kJsonMaxDepth = 64;

// The events of one JSON text, in document order. A handler returns false
// to stop the reading; it then says why through Fail.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;

  virtual bool Null() = 0;
  virtual bool Bool(bool value) = 0;
  // A number without fraction or exponent that fits 64 bits.
  virtual bool Integer(std::int64_t value) = 0;
  virtual bool Unsigned(std::uint64_t value) = 0;
  // Any other number, as written.
  virtual bool OtherNumber(std::string_view text) = 0;
  virtual bool String(std::string& value) = 0;
  virtual bool Key(std::string& name) = 0;
  virtual bool StartObject() = 0;
  virtual bool EndObject() = 0;
  virtual bool StartArray() = 0;
  virtual bool EndArray() = 0;

  const std::string& failure() const { return failure_; }

 protected:
  bool Fail(std::string message) {
    failure_ = std::move(message);
    return false;
  }

 private:
  std::string failure_;
};

// Reads `text` and hands its events to `events`. Returns none when the
// whole text was read, otherwise the reason it was not. A reason says where
// (a byte offset, a member path) and what kind of fault, and never quotes
// the text: what is read may be a secret. Handlers' Fail messages must keep
// to the same rule.
std::optional<std::string> ParseJson(std::string_view text, JsonEvents& events);

}  // namespace tavlin
