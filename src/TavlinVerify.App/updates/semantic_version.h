#pragma once
// SemanticVersion: the versions of the update feed, its packages and the
// installed program, in the form MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
//
// Order: the three numbers numerically; a release above its prereleases;
// prerelease labels dot by dot, a numeric label below an alphanumeric one,
// numeric labels numerically, others ordinally; fewer labels first when all
// shared ones are equal. Build metadata is kept but never compared.
//
// Reading is strict: numbers of decimal digits without leading zeros that
// fit 64 bits, labels of ASCII letters, digits and hyphens, none empty, no
// white space, no "v" before the first number.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin::app {

class SemanticVersion {
 public:
  // None when `text` is no semantic version by the rules above.
  static std::optional<SemanticVersion> Parse(std::string_view text);

  SemanticVersion() = default;
  SemanticVersion(std::uint64_t major, std::uint64_t minor, std::uint64_t patch)
      : major_(major), minor_(minor), patch_(patch) {}

  // (Not major() and minor(): some C libraries define those as macros.)
  std::uint64_t major_number() const { return major_; }
  std::uint64_t minor_number() const { return minor_; }
  std::uint64_t patch_number() const { return patch_; }
  const std::vector<std::string>& prerelease() const { return prerelease_; }
  const std::string& build() const { return build_; }
  bool IsPrerelease() const { return !prerelease_.empty(); }

  // "1.2.3-beta.1+build.5".
  std::string ToString() const;
  // Without the build metadata: "1.2.3-beta.1". Two versions that compare
  // equal have the same text here.
  std::string ToComparableString() const;

  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }

 private:
  std::uint64_t major_ = 0;
  std::uint64_t minor_ = 0;
  std::uint64_t patch_ = 0;
  std::vector<std::string> prerelease_;
  std::string build_;
};

}  // namespace tavlin::app
