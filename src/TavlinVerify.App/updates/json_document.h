#pragma once
// A small JSON document for the update layer's readers (the feed, the
// package manifest): built from the events of the strict reader
// (sdk/wire/json_reader.h), with the members of each object in the order
// written, so that a reader can refuse a repeated property. Readers look
// members up without regard to ASCII letter case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin::app {

struct JsonNode {
  enum class Kind { Null, Bool, Integer, Unsigned, OtherNumber, String, Object, Array };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  std::string text;  // a string's value, or another number as written
  std::string name;  // the member's name, in an object
  std::vector<JsonNode> members;   // an object's, each with its name
  std::vector<JsonNode> elements;  // an array's

  // The members whose name matches `name` without regard to ASCII case.
  std::vector<const JsonNode*> MembersNamed(std::string_view wanted) const;
};

// The document of `text`, or none with `error` set when it is not one
// strict JSON value (the error names the kind of fault, not the content).
// Invalid UTF-8 is refused.
std::optional<JsonNode> ParseJsonDocument(std::string_view text, std::string* error);

// Reading members of an object for a reader whose faults are all of one
// kind: each call throws `Error` with a message naming `where` and the
// property. A property given more than once is refused.
template <class Error>
class JsonObjectReader {
 public:
  JsonObjectReader(const JsonNode& object, std::string where) : object_(object), where_(std::move(where)) {}

  // None when the property is absent or null.
  const JsonNode* Find(std::string_view name) const {
    const auto found = object_.MembersNamed(name);
    if (found.size() > 1) Fail(name, "is given more than once");
    if (found.empty() || found[0]->kind == JsonNode::Kind::Null) return nullptr;
    return found[0];
  }
  std::optional<std::string> OptionalString(std::string_view name) const {
    const JsonNode* node = Find(name);
    if (node == nullptr) return std::nullopt;
    if (node->kind != JsonNode::Kind::String) Fail(name, "is not a string");
    return node->text;
  }
  std::string RequiredString(std::string_view name) const {
    auto value = OptionalString(name);
    if (!value) Fail(name, "is missing");
    return std::move(*value);
  }
  // A whole number from 0 to `max`.
  std::uint64_t RequiredCount(std::string_view name, std::uint64_t max) const {
    const JsonNode* node = Find(name);
    if (node == nullptr) Fail(name, "is missing");
    std::uint64_t value = 0;
    if (node->kind == JsonNode::Kind::Integer && node->integer >= 0) {
      value = static_cast<std::uint64_t>(node->integer);
    } else if (node->kind == JsonNode::Kind::Unsigned) {
      value = node->unsigned_integer;
    } else if (node->kind == JsonNode::Kind::Integer || node->kind == JsonNode::Kind::OtherNumber) {
      Fail(name, "is not a whole number from 0 up");
    } else {
      Fail(name, "is not a number");
    }
    if (value > max) Fail(name, "is out of range");
    return value;
  }

  [[noreturn]] void Fail(std::string_view name, std::string_view what) const {
    throw Error(where_ + ": the property \"" + std::string(name) + "\" " + std::string(what));
  }

 private:
  const JsonNode& object_;
  std::string where_;
};

}  // namespace tavlin::app
