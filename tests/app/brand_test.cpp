/*
 * Checks how the brand table becomes settings: pairs go through BuildMeta into a lookup, and
 * Compute turns that into typed values, with a default for whatever is missing or unusable. The
 * table tests compare whole BrandSettings objects, so a change that leaks into another field fails
 * too. The port tests call ParsePort directly, with the signs passed in, so that the result does
 * not hang on the machine's culture. The last test reads the table built into the program.
 */
#include "TavlinVerify.App/brand/brand.h"

#include <gtest/gtest.h>

#include <vector>

#include "sdk/maker_settings.h"

namespace tavlin::app {
namespace {

const platform::NumberSigns kInvariant{"+", "-"};

BrandSettings ComputeFrom(std::vector<BrandPair> table,
                          const platform::NumberSigns& signs = kInvariant) {
  // Takes the same two steps for each test table; the signs matter only where a port is parsed.
  return Brand::Compute(Brand::BuildMeta(table), signs);
}

TEST(BrandTest, AnEmptyTableGivesEveryDefault) {
  const BrandSettings s = ComputeFrom({});
  EXPECT_EQ(s.BrandDisplayName, "Tavlin Verify");
  EXPECT_EQ(s.BrandHttpPort, 52516);
  EXPECT_EQ(s.BrandHttpsPort, 52517);
  EXPECT_EQ(s.VelopackUpdateUrl, std::string(maker::kApplicationHostUrl) + "/windows/");
  EXPECT_EQ(s.BrandRegistryKeyName, "TavlinVerify");
}

TEST(BrandTest, TableValuesAndTheirDefaults) {
  const BrandSettings defaults = ComputeFrom({});
  // Builds an expected result from the defaults plus the named changes, so each case states only
  // what differs.
  auto with = [&](auto change) {
    BrandSettings s = defaults;
    change(s);
    return s;
  };
  // The HTTPS port falls back to the HTTP port plus one: 9000 with an unreadable "abc" gives 9001,
  // and -1 gives 0. An unreadable HTTP port falls back to 52516, which leaves 52517 for the other.
  // Numbers are not held to the port range, so 70000 stays. Keys are case-sensitive, the last
  // duplicate wins, and an empty or absent text means the default while blanks count as a value.
  const std::vector<std::pair<std::vector<BrandPair>, BrandSettings>> cases = {
      {{{"BrandHttpPort", "60000"}}, with([](auto& s) { s.BrandHttpPort = 60000; s.BrandHttpsPort = 60001; })},
      {{{"BrandHttpPort", "  8080  "}}, with([](auto& s) { s.BrandHttpPort = 8080; s.BrandHttpsPort = 8081; })},
      {{{"BrandHttpPort", "9000"}, {"BrandHttpsPort", "abc"}},
       with([](auto& s) { s.BrandHttpPort = 9000; s.BrandHttpsPort = 9001; })},
      {{{"BrandHttpPort", "-1"}}, with([](auto& s) { s.BrandHttpPort = -1; s.BrandHttpsPort = 0; })},
      {{{"BrandHttpPort", "8,080"}}, defaults},
      {{{"BrandHttpPort", "0x1F90"}}, defaults},
      {{{"BrandHttpPort", "80.0"}}, defaults},
      {{{"BrandHttpPort", "99999999999"}}, defaults},
      {{{"BrandDisplayName", ""}}, defaults},
      {{{"BrandDisplayName", std::nullopt}}, defaults},
      {{{"BrandDisplayName", "   "}}, with([](auto& s) { s.BrandDisplayName = "   "; })},
      {{{"branddisplayname", "Other"}, {"brandhttpport", "1"}}, defaults},
      {{{"BrandDisplayName", "First"}, {"BrandDisplayName", "Second"}},
       with([](auto& s) { s.BrandDisplayName = "Second"; })},
      {{{"VelopackUpdateUrl", "https://updates.example/win/"}, {"BrandRegistryKeyName", "Other"}},
       with([](auto& s) {
         s.VelopackUpdateUrl = "https://updates.example/win/";
         s.BrandRegistryKeyName = "Other";
       })},
      {{{"BrandHttpsPort", "70000"}}, with([](auto& s) { s.BrandHttpsPort = 70000; })},
  };
  for (const auto& [table, expected] : cases) {
    std::string described;
    for (const auto& pair : table) {
      // An absent value is printed as such, so that its case can be told from the one with an
      // empty text.
      described += std::string(pair.key) + "=" + std::string(pair.value.value_or("(absent)")) + " ";
    }
    EXPECT_EQ(ComputeFrom(table), expected) << described;
  }
}

TEST(BrandTest, LookupGivesTheEmptyTextForAMissingKey) {
  const Brand::Meta meta = Brand::BuildMeta(std::vector<BrandPair>{{"A", std::nullopt}, {"B", "b"}});
  // A key without a value and a key that is not there give the same answer.
  EXPECT_EQ(Brand::Lookup(meta, "A"), "");
  EXPECT_EQ(Brand::Lookup(meta, "B"), "b");
  EXPECT_EQ(Brand::Lookup(meta, "C"), "");
}

TEST(BrandPortTest, ParsesByTheRule) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> expected;
  };
  // The result must fit 32 signed bits: 2147483647 passes and 2147483648 does not. The lowest
  // value is written as a subtraction because 2147483648 does not fit an int literal.
  const Case cases[] = {
      {"52516", 52516},
      {"\t\n\v\f\r 8080 \r\n", 8080},
      {"+443", 443},
      {"-1", -1},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"- 1", std::nullopt},
      {"--1", std::nullopt},
      {"1 2", std::nullopt},
      {"8,080", std::nullopt},
      {"80.0", std::nullopt},
      {"8e3", std::nullopt},
      {"0x50", std::nullopt},
      {"\xC2\xA0" "80", std::nullopt},  // a no-break space is not white space here
      {"\xD9\xA1", std::nullopt},       // nor is an Arabic-Indic digit a digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Brand::ParsePort(c.text, kInvariant), c.expected) << "\"" << c.text << "\"";
  }
}

TEST(BrandPortTest, TakesTheCulturesSigns) {
  // A culture whose negative sign is U+2212 MINUS SIGN and whose positive sign is "plus".
  const platform::NumberSigns culture{"plus", "\xE2\x88\x92"};
  // The sign is three bytes long. The literal is split before the 5 because a hex escape would
  // otherwise take that digit in.
  EXPECT_EQ(Brand::ParsePort("\xE2\x88\x92" "5", culture), -5);
  EXPECT_EQ(Brand::ParsePort("plus5", culture), 5);
  // The culture's signs replace the ASCII ones instead of adding to them.
  EXPECT_EQ(Brand::ParsePort("-5", culture), std::nullopt);
  EXPECT_EQ(Brand::ParsePort("+5", culture), std::nullopt);
}

TEST(BrandTest, TheBuildTableHoldsTheFiveKeys) {
  const Brand::Meta meta = Brand::BuildMeta();
  for (const char* key :
       {"BrandDisplayName", "BrandHttpPort", "BrandHttpsPort", "VelopackUpdateUrl", "BrandRegistryKeyName"}) {
    EXPECT_FALSE(Brand::Lookup(meta, key).empty()) << key;
  }
  // The settings of this program are those of its table, read once.
  EXPECT_EQ(&Brand::Settings(), &Brand::Settings());
  EXPECT_EQ(Brand::Settings(), Brand::Compute(meta, kInvariant));
}

}  // namespace
}  // namespace tavlin::app
