#pragma once
// The byte-exact JSON writer of the verification API's bodies. No library
// writes these bytes the way the API's peers expect them (the escaping of
// every HTML-sensitive and non-ASCII character, the number form), so the
// writer is our own: one pass, appending to one growable buffer.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tavlin {

// A member name in its written form, `"name":`, built at compile time so
// that no key is encoded while a body is written. Names are plain ASCII
// identifiers that need no escape.
template <std::size_t N>
struct JsonKey {
  consteval JsonKey(const char (&name)[N]) {
    text[0] = '"';
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const char c = name[i];
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!plain) throw "a JSON key must be a plain ASCII identifier";
      text[i + 1] = c;
    }
    text[N] = '"';
    text[N + 1] = ':';
  }
  constexpr std::string_view View() const { return {text, N + 2}; }

  char text[N + 2];
};

// Appends `utf8` as a JSON string. Printable ASCII is copied, except the
// quotation mark, ampersand, apostrophe, plus sign, angle brackets,
// backslash and grave accent; the backslash and five control characters
// take their short escapes and everything else, every non-ASCII character
// included, becomes \uXXXX with upper-case digits (a character beyond the
// BMP as its surrogate pair). Invalid UTF-8 bytes are read as U+FFFD.
void AppendJsonString(std::string& out, std::string_view utf8);

// Appends `value` with the fewest digits that read back exactly: plain
// notation for decimal exponents from -4 to 16, otherwise d.dddE+XX.
// Throws InvalidArgumentError for NaN and the infinities, which have no
// JSON form.
void AppendJsonNumber(std::string& out, double value);

// Writes one JSON text. Members and elements are separated as they come;
// the caller writes them in order and balances every Start with its End.
class JsonWriter {
 public:
  JsonWriter() { buffer_.reserve(256); }

  void StartObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void StartArray() { Open('['); }
  void EndArray() { Close(']'); }

  // `encoded_key` is a JsonKey's View().
  void Key(std::string_view encoded_key) {
    Separate();
    buffer_ += encoded_key;
    need_comma_ = false;
  }

  void String(std::string_view utf8) {
    Separate();
    AppendJsonString(buffer_, utf8);
    need_comma_ = true;
  }
  void Bool(bool value) {
    Separate();
    buffer_ += value ? std::string_view("true") : std::string_view("false");
    need_comma_ = true;
  }
  void Number(double value) {
    Separate();
    AppendJsonNumber(buffer_, value);
    need_comma_ = true;
  }
  void Null() {
    Separate();
    buffer_ += "null";
    need_comma_ = true;
  }
  // Copies a value that the caller has already checked to be JSON, byte for byte.
  void RawValue(std::string_view json) {
    Separate();
    buffer_ += json;
    need_comma_ = true;
  }

  // The bytes written so far; the writer is empty afterwards.
  std::string Take() { return std::move(buffer_); }

 private:
  void Separate() {
    if (need_comma_) buffer_ += ',';
  }
  void Open(char bracket) {
    Separate();
    buffer_ += bracket;
    need_comma_ = false;
  }
  void Close(char bracket) {
    buffer_ += bracket;
    need_comma_ = true;
  }

  std::string buffer_;
  bool need_comma_ = false;
};

}  // namespace tavlin
