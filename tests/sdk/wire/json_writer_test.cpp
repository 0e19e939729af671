#include "sdk/wire/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>

#include "base/errors.h"

namespace tavlin {
namespace {

std::string AsJsonString(std::string_view utf8) {
  std::string out;
  AppendJsonString(out, utf8);
  return out;
}

std::string AsJsonNumber(double value) {
  std::string out;
  AppendJsonNumber(out, value);
  return out;
}

struct StringCase {
  std::string text;
  std::string json;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.json; }

class JsonWriterString : public testing::TestWithParam<StringCase> {};

TEST_P(JsonWriterString, EscapesByTheWireRules) {
  EXPECT_EQ(AsJsonString(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriterString,
    testing::Values(
        StringCase{"", R"("")"}, StringCase{"plain text 123", R"("plain text 123")"},
        // The eight printable characters that are escaped, and the ones next to them that are not.
        StringCase{"\"", R"("\u0022")"}, StringCase{"&", R"("\u0026")"}, StringCase{"'", R"("\u0027")"},
        StringCase{"+", R"("\u002B")"}, StringCase{"<", R"("\u003C")"}, StringCase{">", R"("\u003E")"},
        StringCase{"`", R"("\u0060")"}, StringCase{"\\", R"("\\")"},
        StringCase{" !#$%()*,-./:;=?@[]^_{|}~", R"(" !#$%()*,-./:;=?@[]^_{|}~")"},
        // Control characters: five short escapes, the rest \u00XX.
        StringCase{"\b\t\n\f\r", R"("\b\t\n\f\r")"}, StringCase{std::string(1, '\0'), R"("\u0000")"},
        StringCase{"\x01\x0B\x1F\x7F", R"("\u0001\u000B\u001F\u007F")"},
        // Outside ASCII: the UTF-16 code units in upper-case hex.
        StringCase{"Caf\xC3\xA9 & Bar", R"("Caf\u00E9 \u0026 Bar")"},
        StringCase{"\xE2\x82\xAC", R"("\u20AC")"}, StringCase{"\xE2\x80\xA8", R"("\u2028")"},
        StringCase{"\xEF\xBF\xBD", R"("\uFFFD")"},
        StringCase{"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        StringCase{"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
        // Invalid UTF-8 reads as U+FFFD, one per maximal ill-formed subpart.
        StringCase{"a\xFF" "b", R"("a\uFFFDb")"}, StringCase{"\xC3", R"("\uFFFD")"},
        StringCase{"\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},
        StringCase{"\xE2\x82" "a\xF0\x9F\x98", R"("\uFFFDa\uFFFD")"},
        StringCase{"2025-03-04T09:15:02.123+01:00", R"("2025-03-04T09:15:02.123\u002B01:00")"},
        StringCase{R"({"verified":true})", R"("{\u0022verified\u0022:true}")"}));

struct NumberCase {
  double value;
  std::string json;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.json; }

class JsonWriterNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(JsonWriterNumber, WritesTheShortestRoundTripForm) {
  EXPECT_EQ(AsJsonNumber(GetParam().value), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriterNumber,
    testing::Values(
        NumberCase{0.0, "0"}, NumberCase{-0.0, "-0"}, NumberCase{1.0, "1"}, NumberCase{35.0, "35"},
        NumberCase{100.0, "100"}, NumberCase{-7.0, "-7"}, NumberCase{0.5, "0.5"}, NumberCase{4.35, "4.35"},
        NumberCase{47.6062, "47.6062"}, NumberCase{-122.3321, "-122.3321"},
        NumberCase{123456.789, "123456.789"}, NumberCase{0.1 + 0.2, "0.30000000000000004"},
        // Plain from exponent -4 up to 16.
        NumberCase{0.0001, "0.0001"}, NumberCase{0.000123456, "0.000123456"},
        NumberCase{9007199254740992.0, "9007199254740992"}, NumberCase{1e16, "10000000000000000"},
        NumberCase{1.2345678901234567e16, "12345678901234568"},
        // Exponent form outside it.
        NumberCase{0.00005, "5E-05"}, NumberCase{1e-5, "1E-05"}, NumberCase{-2.5e-5, "-2.5E-05"},
        NumberCase{1.25e-7, "1.25E-07"}, NumberCase{1e17, "1E+17"}, NumberCase{1.5e17, "1.5E+17"},
        NumberCase{-1e21, "-1E+21"}, NumberCase{1e300, "1E+300"},
        NumberCase{std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
        NumberCase{std::numeric_limits<double>::denorm_min(), "5E-324"},
        NumberCase{std::numeric_limits<double>::min(), "2.2250738585072014E-308"}));

TEST(JsonWriterNumber, RefusesNaNAndInfinities) {
  std::string out = "kept";
  EXPECT_THROW(AppendJsonNumber(out, std::numeric_limits<double>::quiet_NaN()), InvalidArgumentError);
  EXPECT_THROW(AppendJsonNumber(out, std::numeric_limits<double>::infinity()), InvalidArgumentError);
  EXPECT_THROW(AppendJsonNumber(out, -std::numeric_limits<double>::infinity()), InvalidArgumentError);
  EXPECT_EQ(out, "kept");
}

TEST(JsonWriterNumber, EveryWrittenValueReadsBackExactly) {
  // A spread of magnitudes and digit counts across both notations.
  for (double value = 1e-12; value < 1e20; value *= 1.37) {
    for (double v : {value, -value, value / 3.0}) {
      const std::string json = AsJsonNumber(v);
      EXPECT_EQ(std::strtod(json.c_str(), nullptr), v) << json;
    }
  }
}

TEST(JsonWriter, SeparatesMembersAndElementsInOrder) {
  constexpr JsonKey kA("a");
  constexpr JsonKey kB("b");
  constexpr JsonKey kC("c");
  JsonWriter writer;
  writer.StartObject();
  writer.Key(kA.View());
  writer.StartArray();
  writer.Number(1);
  writer.StartObject();
  writer.Key(kB.View());
  writer.Bool(true);
  writer.EndObject();
  writer.StartArray();
  writer.EndArray();
  writer.String("x");
  writer.Null();
  writer.EndArray();
  writer.Key(kB.View());
  writer.RawValue("{ \"raw\" : 1 }");
  writer.Key(kC.View());
  writer.Bool(false);
  writer.EndObject();
  EXPECT_EQ(writer.Take(), R"({"a":[1,{"b":true},[],"x",null],"b":{ "raw" : 1 },"c":false})");
}

TEST(JsonKey, IsTheQuotedNameAndAColon) {
  constexpr JsonKey kKey("fraudFailureReasons");
  static_assert(kKey.View() == "\"fraudFailureReasons\":");
  EXPECT_EQ(kKey.View(), "\"fraudFailureReasons\":");
}

}  // namespace
}  // namespace tavlin
