/*
 * Parses, prints and orders semantic versions. Parse peels the text from the right, build metadata
 * first and then prerelease labels, until three dotted numbers remain. The comparison relies on
 * what Parse has refused: labels are never empty and numeric ones have no leading zeros, so
 * numbers can be compared as text without converting them.
 */
#include "TavlinVerify.App/updates/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace tavlin::app {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLabelChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
// True for empty text as well; Number and Labels refuse empty input before relying on it.
bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// A number without a leading zero (but "0" itself) that fits 64 bits.
std::optional<std::uint64_t> Number(std::string_view text) {
  if (text.empty() || !AllDigits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value above 2^64 - 1 makes from_chars report an error, so it is refused and does not wrap.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated labels, each non-empty and of label characters.
std::optional<std::vector<std::string>> Labels(std::string_view text, bool numeric_without_leading_zero) {
  std::vector<std::string> labels;
  for (;;) {
    const std::size_t dot = text.find('.');
    // Without a dot, find gives npos and substr takes the whole rest, which is then the last
    // label.
    const std::string_view label = text.substr(0, dot);
    if (label.empty()) return std::nullopt;
    for (char c : label) {
      if (!IsLabelChar(c)) return std::nullopt;
    }
    // Applies to prerelease labels only: "-beta.01" is refused while "+01" is kept. Number also
    // refuses a numeric label too large for 64 bits.
    if (numeric_without_leading_zero && AllDigits(label) && !Number(label)) return std::nullopt;
    labels.emplace_back(label);
    if (dot == std::string_view::npos) return labels;
    text.remove_prefix(dot + 1);
  }
}

std::strong_ordering CompareLabel(const std::string& a, const std::string& b) {
  const bool a_numeric = AllDigits(a);
  const bool b_numeric = AllDigits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length, text order is numeric order: "19" is below "21". The length test above puts
    // "9" below "10", which text order alone would reverse.
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::Parse(std::string_view text) {
  SemanticVersion version;
  // The build part is cut first because it may hold hyphens: in "1.2.3+a-b" the hyphen starts no
  // prerelease.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = Labels(text.substr(plus + 1), /*numeric_without_leading_zero=*/false);
    if (!build) return std::nullopt;
    version.build_ = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // The first hyphen is the separator and later ones belong to labels, so "1.0.0-x-1" has the
  // single label "x-1".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto prerelease = Labels(text.substr(dash + 1), /*numeric_without_leading_zero=*/true);
    if (!prerelease) return std::nullopt;
    version.prerelease_ = std::move(*prerelease);
    text = text.substr(0, dash);
  }
  std::uint64_t* const parts[] = {&version.major_, &version.minor_, &version.patch_};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto number = Number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

std::string SemanticVersion::ToComparableString() const {
  std::string text = std::to_string(major_) + '.' + std::to_string(minor_) + '.' + std::to_string(patch_);
  for (std::size_t i = 0; i < prerelease_.size(); ++i) {
    text += i == 0 ? '-' : '.';
    text += prerelease_[i];
  }
  return text;
}

std::string SemanticVersion::ToString() const {
  std::string text = ToComparableString();
  if (!build_.empty()) text.append(1, '+').append(build_);
  return text;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = major_ <=> other.major_; c != 0) return c;
  if (auto c = minor_ <=> other.minor_; c != 0) return c;
  if (auto c = patch_ <=> other.patch_; c != 0) return c;
  // A release is above its prereleases.
  if (prerelease_.empty() || other.prerelease_.empty()) {
    // At least one list is empty here, so equal sizes mean that both are.
    return other.prerelease_.size() == prerelease_.size() ? std::strong_ordering::equal
           : prerelease_.empty()                          ? std::strong_ordering::greater
                                                          : std::strong_ordering::less;
  }
  const std::size_t shared = std::min(prerelease_.size(), other.prerelease_.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto c = CompareLabel(prerelease_[i], other.prerelease_[i]); c != 0) return c;
  }
  // All shared labels are equal, so the shorter list is lower: "beta" comes before "beta.1".
  return prerelease_.size() <=> other.prerelease_.size();
}

}  // namespace tavlin::app
