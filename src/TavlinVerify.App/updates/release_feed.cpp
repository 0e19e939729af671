/*
 * Turns the feed's text into release records, or throws at the first fault so that no partial list
 * comes back. The text is parsed into a document first; the root object's list is then walked in
 * order, and every element goes through the same property reader, whose errors carry the element's
 * position. Checksums leave here in one letter case, which lets the download code compare them as
 * plain strings.
 */
#include "TavlinVerify.App/updates/release_feed.h"

#include <cstdint>
#include <limits>

#include "TavlinVerify.App/updates/json_document.h"
#include "base/text/strings.h"

namespace tavlin::app {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A checksum of `digits` hexadecimal digits in upper case; empty stays empty.
std::string Checksum(const JsonObjectReader<UpdateFormatError>& asset, std::string_view name,
                     std::size_t digits) {
  // An absent, null or empty checksum all come out as an empty string, meaning that none was
  // given.
  std::string value = asset.OptionalString(name).value_or(std::string());
  if (value.empty()) return value;
  if (value.size() != digits) asset.Fail(name, "is not " + std::to_string(digits) + " hexadecimal digits");
  for (char& c : value) {
    if (!IsHexDigit(c)) asset.Fail(name, "is not " + std::to_string(digits) + " hexadecimal digits");
    // Folds to upper case, the form FileChecksum produces: 'b' is 'a' + 1 and becomes 'A' + 1,
    // 'B'.
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return value;
}

ReleaseAsset ReadAsset(const JsonNode& node, std::size_t index) {
  // Messages count from one, so the element at index 0 is reported as asset 1.
  const std::string where = "The update feed's asset " + std::to_string(index + 1);
  if (node.kind != JsonNode::Kind::Object) throw UpdateFormatError(where + " is not a JSON object");
  const JsonObjectReader<UpdateFormatError> asset(node, where);
  ReleaseAsset release;
  release.PackageId = asset.RequiredString("PackageId");
  const std::string version = asset.RequiredString("Version");
  const auto parsed = SemanticVersion::Parse(version);
  // Fail does not return, so the dereference below is reached only with a parsed version.
  if (!parsed) asset.Fail("Version", "is not a semantic version");
  release.Version = *parsed;
  release.Type = asset.RequiredString("Type");
  release.FileName = asset.RequiredString("FileName");
  release.Size = asset.RequiredCount("Size", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  release.SHA1 = Checksum(asset, "SHA1", 40);
  release.SHA256 = Checksum(asset, "SHA256", 64);
  release.NotesMarkdown = asset.OptionalString("NotesMarkdown").value_or(std::string());
  release.NotesHTML = asset.OptionalString("NotesHTML").value_or(std::string());
  return release;
}

}  // namespace

bool ReleaseAsset::IsFull() const { return text::EqualsIgnoreAsciiCase(Type, "Full"); }

std::vector<ReleaseAsset> ReadReleaseFeed(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::string error;
  const std::optional<JsonNode> root = ParseJsonDocument(text, &error);
  if (!root) throw UpdateFormatError("The update feed cannot be read: " + error);
  if (root->kind != JsonNode::Kind::Object) throw UpdateFormatError("The update feed is not a JSON object");
  const JsonObjectReader<UpdateFormatError> feed(*root, "The update feed");
  std::vector<ReleaseAsset> assets;
  const JsonNode* list = feed.Find("Assets");
  // A feed whose list is absent or null is a valid feed with no releases, not a fault.
  if (list == nullptr) return assets;
  if (list->kind != JsonNode::Kind::Array) feed.Fail("Assets", "is not an array");
  for (std::size_t i = 0; i < list->elements.size(); ++i) assets.push_back(ReadAsset(list->elements[i], i));
  return assets;
}

}  // namespace tavlin::app
