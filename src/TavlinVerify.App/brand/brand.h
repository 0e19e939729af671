#pragma once
// Brand: the five settings the companion app is built for (display name,
// the two loopback ports, the update feed, the install-id key name), read
// from the key and value table embedded when the program is built. A key
// that is missing, or holds an unusable value, gives the setting's default.
//
// Thread contract: any thread may read the settings. The first read
// computes all five once; readers that arrive meanwhile wait for it.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/number_signs.h"

namespace tavlin::app {

// One pair of the build table; the value may be absent.
struct BrandPair {
  std::string_view key;
  std::optional<std::string_view> value;
};

struct BrandSettings {
  std::string BrandDisplayName;
  std::int32_t BrandHttpPort = 0;
  std::int32_t BrandHttpsPort = 0;
  std::string VelopackUpdateUrl;
  std::string BrandRegistryKeyName;

  bool operator==(const BrandSettings&) const = default;
};

class Brand {
 public:
  Brand() = delete;

  static constexpr std::string_view kDefaultDisplayName = "Tavlin Verify";
  static constexpr std::int32_t kDefaultHttpPort = 52516;
  static constexpr std::string_view kDefaultRegistryKeyName = "TavlinVerify";

  using Meta = std::map<std::string, std::string, std::less<>>;

  // The table embedded at build time (generated from cmake/MakerSettings.cmake).
  static std::span<const BrandPair> BuildTable();

  // The lookup dictionary: keys compared exactly, an absent value stored as
  // the empty text, a later pair overwriting an earlier one.
  static Meta BuildMeta();
  static Meta BuildMeta(std::span<const BrandPair> table);

  // The value stored for `key`, or the empty text.
  static std::string Lookup(const Meta& meta, std::string_view key);

  // The five settings of a dictionary, with `signs` as the culture's number signs.
  static BrandSettings Compute(const Meta& meta, const platform::NumberSigns& signs);

  // A decimal integer that fits 32 bits, optionally between white space
  // (tab, line feed, vertical tab, form feed, carriage return, space) and
  // after one of the culture's signs; nothing else. No range check.
  static std::optional<std::int32_t> ParsePort(std::string_view text,
                                               const platform::NumberSigns& signs);

  // The settings of this program, computed at the first read.
  static const BrandSettings& Settings();
  static const std::string& BrandDisplayName() { return Settings().BrandDisplayName; }
  static std::int32_t BrandHttpPort() { return Settings().BrandHttpPort; }
  static std::int32_t BrandHttpsPort() { return Settings().BrandHttpsPort; }
  static const std::string& VelopackUpdateUrl() { return Settings().VelopackUpdateUrl; }
  static const std::string& BrandRegistryKeyName() { return Settings().BrandRegistryKeyName; }
};

}  // namespace tavlin::app
