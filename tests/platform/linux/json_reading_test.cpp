/*
 * Checks the helpers that take numbers and whole documents out of JSON text without losing or
 * altering a value. ExactInteger answers with an empty optional when the value does not fit, while
 * ReadIntegerMember and ReadBitPattern throw an error that names the member and its range.
 * ParseBoundedJson limits nesting during parsing and reports a syntax error by position, not by
 * content. The error texts are compared literally, so a change of wording in the helpers has to be
 * made here too.
 */
#include "platform/linux/json_reading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tavlin::platform::linux_standin {
namespace {

using Json = nlohmann::ordered_json;

TEST(JsonReadingTest, IntegersAreReadOnlyWhenTheirTypeHoldsThemExactly) {
  // Each text is read as both types, since the same number can fit one and not the other:
  // 2147483648 is one too many for the signed type but fine for the unsigned one.
  struct Case {
    const char* json;
    std::optional<std::int32_t> as_int32;
    std::optional<std::uint32_t> as_uint32;
  } cases[] = {
      {"1", 1, 1u},
      {"-1", -1, std::nullopt},
      {"2147483647", 2147483647, 2147483647u},
      {"2147483648", std::nullopt, 2147483648u},
      {"-2147483648", INT32_MIN, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt},
      {"4294967295", std::nullopt, 4294967295u},
      {"4294967297", std::nullopt, std::nullopt},  // would wrap to 1
      {"18446744073709551615", std::nullopt, std::nullopt},
      {"1.9", std::nullopt, std::nullopt},          // would cut to 1
      {"-0.5", std::nullopt, std::nullopt},
      {"2437000.0", 2437000, 2437000u},             // whole, written with a fraction
      {"2.437e6", 2437000, 2437000u},
      {"1e300", std::nullopt, std::nullopt},        // a cast of it would be undefined
      {"-1e300", std::nullopt, std::nullopt},
      {"4294967296.0", std::nullopt, std::nullopt},
      {"\"1\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json json = Json::parse(c.json);
    EXPECT_EQ(ExactInteger<std::int32_t>(json), c.as_int32);
    EXPECT_EQ(ExactInteger<std::uint32_t>(json), c.as_uint32);
  }
  EXPECT_EQ(ExactInteger<std::uint64_t>(Json::parse("18446744073709551615")), UINT64_MAX);
  EXPECT_EQ(ExactInteger<std::int64_t>(Json::parse("-9223372036854775808")), INT64_MIN);
  // This is 2^63, one more than the type's maximum. The maximum itself rounds up to 2^63 as a
  // double, so a plain "not greater than the maximum" check on doubles would let it through.
  EXPECT_FALSE(ExactInteger<std::int64_t>(Json::parse("9223372036854775808.0")).has_value());
}

TEST(JsonReadingTest, AnIntegerOutOfItsRangeIsAnErrorNamingTheMember) {
  const Json object = Json::parse(R"({"linkQuality": 101, "rssi": 1.5, "ok": 7})");
  try {
    // 101 fits the type, so it is the given range that refuses it. A member that is present but
    // wrong is an error and is not replaced by the default 0.
    ReadIntegerMember<std::uint32_t>(object, "linkQuality", 0, "networks[2].", 0, 100);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "networks[2].linkQuality must be a whole number from 0 to 100");
  }
  try {
    // Without an explicit range the message shows the limits of the type.
    ReadIntegerMember<std::int32_t>(object, "rssi", -100, "networks[2].");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "networks[2].rssi must be a whole number from -2147483648 to 2147483647");
  }
  EXPECT_EQ(ReadIntegerMember<std::int32_t>(object, "ok", 0, ""), 7);
  EXPECT_EQ(ReadIntegerMember<std::int32_t>(object, "absent", -100, ""), -100);
}

TEST(JsonReadingTest, BitPatternsTakeTheUnsignedAndTheNegativeForm) {
  EXPECT_EQ(ReadBitPattern<std::uint32_t>(Json::parse("4294967295"), "n"), 0xFFFFFFFFu);
  EXPECT_EQ(ReadBitPattern<std::uint32_t>(Json::parse("-1"), "n"), 0xFFFFFFFFu);
  // The negative form is the same 32 bits read as signed: 4294967296 - 2147024891 = 2147942405,
  // which is 0x80070005.
  EXPECT_EQ(ReadBitPattern<std::uint32_t>(Json::parse("-2147024891"), "n"), 0x80070005u);
  EXPECT_EQ(ReadBitPattern<std::uint64_t>(Json::parse("-1"), "n"), UINT64_MAX);
  // The first two values lie one step outside the accepted range, which runs from the signed
  // minimum to the unsigned maximum.
  for (const char* bad : {"4294967296", "-2147483649", "0.5", "\"1\""}) {
    try {
      ReadBitPattern<std::uint32_t>(Json::parse(bad), "number");
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "number must be a whole number from -2147483648 to 4294967295") << bad;
    }
  }
}

TEST(JsonReadingTest, NestingIsBoundedAndErrorsNeverQuoteTheText) {
  // The object counts as level one and the two arrays as levels two and three, so this just fits;
  // one more bracket below makes four.
  EXPECT_NO_THROW(ParseBoundedJson(R"({"a": [[1]]})", 3));
  try {
    ParseBoundedJson(R"({"a": [[[1]]]})", 3);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "nested deeper than 3 levels");
  }
  // A text far deeper than any stack could walk is refused as it is read.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  EXPECT_THROW(ParseBoundedJson(deep, 64), std::runtime_error);
  try {
    ParseBoundedJson(R"({"secret": tru})", 8);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // byte number open.
    EXPECT_EQ(std::string(e.what()).rfind("not valid JSON at byte ", 0), 0u) << e.what();
    EXPECT_EQ(std::string(e.what()).find("tru"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
