/*
 * Checks how a response body is turned into UTF-8 text and how the charset is read from a
 * Content-Type value. A table of bodies runs through one parameterised test, which compares the
 * decoded bytes with the expected ones; separate tests cover refused charsets and the charset
 * lookup alone. Together the rows fix a precedence: a named charset first, then a byte order mark,
 * then UTF-8.
 */
#include "sdk/net/content_text.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace tavlin::net {
namespace {

using namespace std::string_literals;

struct DecodeCase {
  const char* label;
  std::string body;
  std::optional<std::string> content_type;
  std::string text;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }


class DecodeContentTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeContentTextTest, DecodesTheBody) {
  const DecodeCase& c = GetParam();
  // The optional is spelled out because a string_view and nullopt have no common type for the
  // conditional. The view borrows from the parameter, which outlives the call.
  const auto type = c.content_type ? std::optional<std::string_view>(*c.content_type) : std::nullopt;
  EXPECT_EQ(DecodeContentText(c.body, type), c.text) << c.label;
}

// Bodies that hold NUL bytes need the s suffix, or the string would end at the first NUL. The
// UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one has
// to be recognised first. In the UTF-32BE row, 00 01 F6 00 is U+1F600, which becomes F0 9F 98 80.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DecodeContentTextTest,
    ::testing::Values(
        DecodeCase{"no type: UTF-8", "{\"dk\":\"caf\xC3\xA9\"}", std::nullopt, "{\"dk\":\"caf\xC3\xA9\"}"},
        DecodeCase{"no charset: UTF-8", "caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
        DecodeCase{"UTF-8 mark dropped", "\xEF\xBB\xBF{}", "application/json", "{}"},
        DecodeCase{"invalid UTF-8 replaced", "a\xFF" "b", std::nullopt, "a\xEF\xBF\xBD" "b"},
        DecodeCase{"a cut sequence is one replacement", "a\xE2\x82" "b", "text/plain; charset=utf-8",
                   "a\xEF\xBF\xBD" "b"},
        DecodeCase{"charset latin1", "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
        DecodeCase{"quoted charset", "caf\xE9", "text/plain; charset=\"latin1\"", "caf\xC3\xA9"},
        DecodeCase{"ascii replaces high bytes", "caf\xE9", "text/plain;charset=us-ascii", "caf?"},
        DecodeCase{"utf-16 little endian by charset", "h\0i\0"s, "text/plain; charset=utf-16", "hi"},
        DecodeCase{"utf-16 with its mark", "\xFF\xFEh\0i\0"s, "text/plain; charset=utf-16", "hi"},
        DecodeCase{"utf-16 big endian by mark", "\xFE\xFF\0h\0i"s, std::nullopt, "hi"},
        DecodeCase{"utf-16 little endian by mark", "\xFF\xFEh\0i\0"s, "application/json", "hi"},
        DecodeCase{"utf-32 little endian by mark", "\xFF\xFE\0\0h\0\0\0"s, std::nullopt, "h"},
        DecodeCase{"utf-32 big endian by charset", "\0\0\0h\0\x01\xF6\x00"s, "text/plain; charset=UTF-32BE",
                   "h\xF0\x9F\x98\x80"},
        DecodeCase{"the charset wins over a mark", "\xFF\xFEh\0"s, "text/plain; charset=iso-8859-1",
                   "\xC3\xBF\xC3\xBEh\x00"s},
        DecodeCase{"other parameters first", "x", "text/plain; format=flowed; Charset=UTF-8", "x"},
        DecodeCase{"empty body", "", "application/json; charset=utf-8", ""}));

TEST(DecodeContentText, AnUnknownCharsetIsAnError) {
  EXPECT_THROW(DecodeContentText("x", std::string_view("text/html; charset=windows-1252")),
               InvalidOperationError);
  // A charset parameter with an empty value is refused too, not treated as absent.
  EXPECT_THROW(DecodeContentText("x", std::string_view("text/html; charset=")), InvalidOperationError);
}

TEST(CharsetOf, FindsTheParameter) {
  EXPECT_EQ(CharsetOf("application/json; charset=utf-8"), "utf-8");
  // The parameter name matches without regard to case and with spaces around the equals sign; the
  // quotes are dropped and the value keeps its own case.
  EXPECT_EQ(CharsetOf("application/json;CHARSET = \"UTF-8\" ;q=1"), "UTF-8");
  EXPECT_EQ(CharsetOf("application/json"), std::nullopt);
  EXPECT_EQ(CharsetOf("application/json; format=x"), std::nullopt);
}

}  // namespace
}  // namespace tavlin::net
