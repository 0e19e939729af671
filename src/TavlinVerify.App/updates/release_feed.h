#pragma once
// The update feed: the file releases.win.json beside the packages, a JSON
// object whose "Assets" array lists the published packages. Property names
// are matched without regard to ASCII letter case; properties this reader
// does not know are skipped.
//
// Every asset needs "PackageId", "Version" (a semantic version), "Type"
// ("Full", "Delta", ...), "FileName" (relative to the feed's folder, or an
// absolute URL) and "Size" (bytes, a whole number from 0 to 2^63 - 1);
// "SHA256" (64 hexadecimal digits) and "SHA1" (40) are optional here, as
// are the release notes. A property given twice, a value of the wrong JSON
// type or a number outside its range makes the whole feed unreadable: a
// feed is published by one tool, so a fault in it is not guessed around.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinVerify.App/updates/semantic_version.h"
#include "TavlinVerify.App/updates/update_errors.h"

namespace tavlin::app {

// The feed's file in the feed folder (the channel "win").
inline constexpr std::string_view kReleaseFeedFileName = "releases.win.json";

struct ReleaseAsset {
  std::string PackageId;
  SemanticVersion Version;
  std::string Type;
  std::string FileName;
  std::string SHA1;    // upper-case hexadecimal, or empty when the feed has none
  std::string SHA256;  // upper-case hexadecimal, or empty when the feed has none
  std::uint64_t Size = 0;
  std::string NotesMarkdown;
  std::string NotesHTML;

  // Type "Full", letter case ignored.
  bool IsFull() const;
};

// Throws UpdateFormatError. The text is UTF-8 (a leading byte-order mark is
// skipped); invalid UTF-8 is refused.
std::vector<ReleaseAsset> ReadReleaseFeed(std::string_view text);

}  // namespace tavlin::app
