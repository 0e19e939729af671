// The update feed's reader. Besides never crashing and failing only with
// UpdateFormatError: what it reads as a feed is JSON to nlohmann-json, each
// asset's version reads back from its own text, and its checksums are
// upper-case hexadecimal of their lengths.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TavlinVerify.App/updates/release_feed.h"
#include "fuzz_check.h"

namespace {

using tavlin::fuzz::Check;

bool IsUpperHex(const std::string& text, std::size_t digits) {
  if (text.empty()) return true;
  if (text.size() != digits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<tavlin::app::ReleaseAsset> assets;
  try {
    assets = tavlin::app::ReadReleaseFeed(text);
  } catch (const tavlin::app::UpdateFormatError&) {
    return 0;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Check(nlohmann::json::accept(text), "what the reader accepts is JSON");
  for (const auto& asset : assets) {
    const auto again = tavlin::app::SemanticVersion::Parse(asset.Version.ToString());
    Check(again.has_value() && *again == asset.Version, "a version reads back from its text");
    Check(again->build() == asset.Version.build(), "a version keeps its build metadata");
    Check(IsUpperHex(asset.SHA256, 64), "SHA256 is 64 upper-case hexadecimal digits");
    Check(IsUpperHex(asset.SHA1, 40), "SHA1 is 40 upper-case hexadecimal digits");
    Check(asset.Size <= static_cast<std::uint64_t>(INT64_MAX), "the size fits a signed 64-bit number");
  }
  return 0;
}
