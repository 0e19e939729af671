#include "sdk/wire/metadata_converter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/errors.h"

namespace tavlin {
namespace {

// An object that nests `levels` deep, itself included.
std::string NestedObject(int levels) {
  return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

struct ObjectCase {
  const char* name;
  std::string text;
  bool is_object;
};

void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.name; }

class MetadataConverterIsJsonObject : public testing::TestWithParam<ObjectCase> {};

TEST_P(MetadataConverterIsJsonObject, TellsObjectsFromEverythingElse) {
  EXPECT_EQ(MetadataConverter::IsJsonObject(GetParam().text), GetParam().is_object);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataConverterIsJsonObject,
    testing::Values(
        ObjectCase{"Object", R"({"a":1})", true}, ObjectCase{"EmptyObject", "{}", true},
        ObjectCase{"WhiteSpaceAround", " \r\n\t{\"a\":1} \n", true},
        ObjectCase{"Formatted", "{\n  \"a\": [1, 2],\n  \"b\": {\"c\": null}\n}", true},
        ObjectCase{"NonAscii", "{\"name\":\"\xC3\xA9\"}", true},
        ObjectCase{"InvalidUtf8InAString", "{\"name\":\"\xFF\"}", true},
        ObjectCase{"SixtyFourLevels", NestedObject(64), true},
        ObjectCase{"SixtyFiveLevels", NestedObject(65), false},
        ObjectCase{"Array", "[1]", false}, ObjectCase{"Number", "5", false}, ObjectCase{"True", "true", false},
        ObjectCase{"Null", "null", false}, ObjectCase{"String", R"("{}")", false},
        ObjectCase{"NotJson", "abc", false}, ObjectCase{"Empty", "", false},
        ObjectCase{"TrailingComma", R"({"a":1,})", false}, ObjectCase{"Comment", R"({"a":1}//c)", false},
        ObjectCase{"SecondValue", R"({"a":1} {})", false}, ObjectCase{"ContentAfter", R"({"a":1}x)", false},
        ObjectCase{"Unclosed", R"({"a":1)", false}, ObjectCase{"ByteOrderMark", "\xEF\xBB\xBF{}", false},
        ObjectCase{"NulAfter", std::string("{}\0", 3), false}),
    [](const testing::TestParamInfo<ObjectCase>& case_info) { return std::string(case_info.param.name); });

std::string Written(std::string_view metadata) {
  JsonWriter writer;
  MetadataConverter::Write(writer, metadata);
  return writer.Take();
}

TEST(MetadataConverterWrite, CopiesAnObjectVerbatim) {
  EXPECT_EQ(Written(R"({"a":1})"), R"({"a":1})");
  EXPECT_EQ(Written("{\"name\":\"\xC3\xA9\"}"), "{\"name\":\"\xC3\xA9\"}");
  const std::string formatted = " {\n\t\"b\" : [ 1,2 ],\r\n  \"a\":\"<&>\"\n} ";
  EXPECT_EQ(Written(formatted), formatted);
}

TEST(MetadataConverterWrite, CopiesAnObjectWithInvalidUtf8AsItsDecodedText) {
  EXPECT_EQ(Written("{\"n\":\"\xFF\"}"), "{\"n\":\"\xEF\xBF\xBD\"}");
  // A sequence cut short is one character, not one per byte.
  EXPECT_EQ(Written("{\"n\":\"\xE2\x82\"}"), "{\"n\":\"\xEF\xBF\xBD\"}");
}

TEST(MetadataConverterWrite, WritesEverythingElseAsAString) {
  EXPECT_EQ(Written("[1]"), R"("[1]")");
  EXPECT_EQ(Written("5"), R"("5")");
  EXPECT_EQ(Written("true"), R"("true")");
  EXPECT_EQ(Written("null"), R"("null")");
  EXPECT_EQ(Written("abc"), R"("abc")");
  EXPECT_EQ(Written(""), R"("")");
  EXPECT_EQ(Written(R"({"a":1,})"), R"("{\u0022a\u0022:1,}")");
  EXPECT_EQ(Written("caf\xC3\xA9 \xFF"), R"("caf\u00E9 \uFFFD")");
}

TEST(MetadataConverterRead, IsNotSupported) {
  try {
    MetadataConverter::Read(R"({"a":1})");
    FAIL() << "no error";
  } catch (const NotSupportedError& error) {
    EXPECT_STREQ(error.what(), "Tavlin Verify never deserializes user metadata.");
  }
}

}  // namespace
}  // namespace tavlin
