/*
 * Turns JSON text into a tree of JsonNode values. ParseJsonDocument checks the encoding, then
 * ParseJson reads the text and reports each piece to a DocumentBuilder. The builder keeps the
 * containers still being read on a stack and moves each into its parent when it closes; the
 * outermost value becomes the root.
 */
#include "TavlinVerify.App/updates/json_document.h"

#include <vector>

#include "base/text/strings.h"
#include "base/text/utf.h"
#include "sdk/wire/json_reader.h"

namespace tavlin::app {
namespace {

// Builds the document: each value goes to the innermost open container,
// or becomes the root.
class DocumentBuilder final : public JsonEvents {
 public:
  std::optional<JsonNode>& root() { return root_; }

  bool Null() override { return Add(JsonNode{}); }
  bool Bool(bool value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Bool;
    node.boolean = value;
    return Add(std::move(node));
  }
  bool Integer(std::int64_t value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Integer;
    node.integer = value;
    return Add(std::move(node));
  }
  bool Unsigned(std::uint64_t value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Unsigned;
    node.unsigned_integer = value;
    return Add(std::move(node));
  }
  bool OtherNumber(std::string_view text) override {
    JsonNode node;
    node.kind = JsonNode::Kind::OtherNumber;
    node.text = std::string(text);
    return Add(std::move(node));
  }
  bool String(std::string& value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::String;
    node.text = std::move(value);
    return Add(std::move(node));
  }
  // Holds the name until the value or container that follows takes it.
  bool Key(std::string& name) override {
    pending_key_ = std::move(name);
    return true;
  }
  bool StartObject() override { return Open(JsonNode::Kind::Object); }
  bool StartArray() override { return Open(JsonNode::Kind::Array); }
  bool EndObject() override { return Close(); }
  bool EndArray() override { return Close(); }

 private:
  bool Open(JsonNode::Kind kind) {
    JsonNode node;
    node.kind = kind;
    // Taken at the start, because the keys inside the container will overwrite pending_key_ before
    // it closes. In {"a":{"b":1}} the inner object takes "a" here, then "b" goes to the 1.
    node.name = std::move(pending_key_);
    pending_key_.clear();
    open_.push_back(std::move(node));
    return true;
  }
  bool Close() {
    // Needs an open container, so it relies on the reader pairing each end with a start. The node
    // is popped before Add, which then sees its parent on top.
    JsonNode node = std::move(open_.back());
    open_.pop_back();
    return Add(std::move(node));
  }
  bool Add(JsonNode node) {
    if (open_.empty()) {
      root_ = std::move(node);
      return true;
    }
    JsonNode& parent = open_.back();
    if (parent.kind == JsonNode::Kind::Object) {
      // A container carries its name from its start; a value takes the key just read.
      if (node.kind != JsonNode::Kind::Object && node.kind != JsonNode::Kind::Array) node.name = std::move(pending_key_);
      parent.members.push_back(std::move(node));
    } else {
      parent.elements.push_back(std::move(node));
    }
    // A moved-from string has no specified content, so it is cleared to keep an old name from
    // reaching a later array element.
    pending_key_.clear();
    return true;
  }

  // The containers being read, each with the name it will be stored under.
  std::vector<JsonNode> open_;
  std::string pending_key_;
  std::optional<JsonNode> root_;
};

}  // namespace

// Returns every match in document order, so "Id" and "id" in one object are both found and the
// caller decides about duplicates. The pointers lead into `members` and hold only while that
// vector is unchanged.
std::vector<const JsonNode*> JsonNode::MembersNamed(std::string_view wanted) const {
  std::vector<const JsonNode*> found;
  for (const JsonNode& member : members) {
    if (text::EqualsIgnoreAsciiCase(member.name, wanted)) found.push_back(&member);
  }
  return found;
}

// Writes to `error` on failure only, and without a null check, so the caller must pass a string.
std::optional<JsonNode> ParseJsonDocument(std::string_view text, std::string* error) {
  if (!text::IsValidUtf8(text)) {
    *error = "the text is not valid UTF-8";
    return std::nullopt;
  }
  DocumentBuilder builder;
  // A result that tests true means failure here.
  if (ParseJson(text, builder)) {
    // The reader's own reasons may quote a piece of the text; say only the kind.
    *error = "the text is not valid JSON";
    return std::nullopt;
  }
  return std::move(builder.root());
}

}  // namespace tavlin::app
