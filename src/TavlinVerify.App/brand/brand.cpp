/*
 * Works out the brand settings from a table of keys and values. BuildMeta makes a map of the
 * table, Compute reads each setting from the map or falls back to a default, and Settings keeps
 * one result for the whole process. A missing key and an empty value count as the same: Lookup
 * returns empty text for both, which ParsePort refuses and the text settings replace.
 */
#include "TavlinVerify.App/brand/brand.h"

#include <limits>

#include "sdk/maker_settings.h"

namespace tavlin::app {

namespace {

bool IsPortWhiteSpace(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

Brand::Meta Brand::BuildMeta() { return BuildMeta(BuildTable()); }

Brand::Meta Brand::BuildMeta(std::span<const BrandPair> table) {
  Meta meta;
  for (const BrandPair& pair : table) {
    // A key that occurs twice keeps its last value.
    meta.insert_or_assign(std::string(pair.key), std::string(pair.value.value_or("")));
  }
  return meta;
}

std::string Brand::Lookup(const Meta& meta, std::string_view key) {
  const auto it = meta.find(key);
  return it == meta.end() ? std::string() : it->second;
}

// Accepts any 32-bit number, not just a valid port: "70000" and "-1" both parse, and the range 1
// to 65535 is checked only when LocalHost binds. Surrounding white space and one leading sign are
// allowed, so " +8080 " gives 8080.
std::optional<std::int32_t> Brand::ParsePort(std::string_view text,
                                             const platform::NumberSigns& signs) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsPortWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsPortWhiteSpace(text[end - 1])) --end;
  std::string_view rest = text.substr(begin, end - begin);

  bool negative = false;
  // The longer sign first, in case one begins with the other.
  const bool positive_first = signs.positive.size() >= signs.negative.size();
  const std::string_view first = positive_first ? signs.positive : signs.negative;
  const std::string_view second = positive_first ? signs.negative : signs.positive;
  for (std::string_view sign : {first, second}) {
    // Every text starts with an empty sign, so an empty one is passed over. When both signs are
    // the same text, it counts as positive.
    if (!sign.empty() && rest.starts_with(sign)) {
      negative = sign == signs.negative && sign != signs.positive;
      rest.remove_prefix(sign.size());
      break;
    }
  }

  if (rest.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range holds the 32-bit minimum.
  std::int64_t value = 0;
  for (char c : rest) {
    // Group separators, inner spaces and a second sign end here as well.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 - (c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    if (value < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  }
  if (!negative) {
    value = -value;
    // "2147483648" gathers as -2147483648 and passes the check in the loop, but its positive form
    // is one too large; with a minus sign it is accepted.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

BrandSettings Brand::Compute(const Meta& meta, const platform::NumberSigns& signs) {
  BrandSettings settings;
  const std::string display_name = Lookup(meta, "BrandDisplayName");
  settings.BrandDisplayName = display_name.empty() ? std::string(kDefaultDisplayName) : display_name;
  settings.BrandHttpPort = ParsePort(Lookup(meta, "BrandHttpPort"), signs).value_or(kDefaultHttpPort);
  // Wraps like the platform's unchecked addition when the plain port is the largest value.
  const auto next_port = static_cast<std::int32_t>(static_cast<std::uint32_t>(settings.BrandHttpPort) + 1u);
  // Follows the plain port actually in use: with BrandHttpPort "9000" and no usable BrandHttpsPort
  // the result is 9001.
  settings.BrandHttpsPort = ParsePort(Lookup(meta, "BrandHttpsPort"), signs).value_or(next_port);
  const std::string update_url = Lookup(meta, "VelopackUpdateUrl");
  settings.VelopackUpdateUrl = update_url.empty() ? std::string(maker::kDefaultUpdateFeedUrl) : update_url;
  const std::string key_name = Lookup(meta, "BrandRegistryKeyName");
  settings.BrandRegistryKeyName = key_name.empty() ? std::string(kDefaultRegistryKeyName) : key_name;
  return settings;
}

const BrandSettings& Brand::Settings() {
  // Computed once, by the first reader; never destroyed, since any thread may read it at exit.
  static const BrandSettings* const settings = [] {
    platform::NumberSigns signs{"+", "-"};
    try {
      signs = platform::UserNumberSigns();
    } catch (...) {
      // Unreadable regional settings: the invariant signs.
    }
    // If this throws, the static stays unset and the next reader computes it again.
    return new BrandSettings(Compute(BuildMeta(), signs));
  }();
  return *settings;
}

}  // namespace tavlin::app
