#include <gtest/gtest.h>

#include "base/text/strings.h"
#include "base/text/utf.h"

namespace tavlin::text {
namespace {

TEST(UtfTest, RoundTripsEveryPlane) {
  const std::string samples[] = {"", "plain", "Caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const auto& s : samples) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(UtfTest, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},            // a byte that never starts a sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xE2\x82", u"\uFFFD\uFFFD"},         // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xD800}), "x\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, u'y'}), "\xEF\xBF\xBDy");
}

TEST(UtfTest, StrictDecodingRefusesAnythingInvalid) {
  EXPECT_EQ(DecodeUtf8Strict("Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(DecodeUtf8Strict(""), "");
  for (const char* bad : {"\xFF", "\xC0\x80", "\xED\xB0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    EXPECT_FALSE(DecodeUtf8Strict(bad).has_value()) << bad;
  }
}

TEST(UtfTest, InvalidBytesCanBeReplacedInPlaceOfDecoding) {
  EXPECT_TRUE(IsValidUtf8("Caf\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("a\xFF"));
  EXPECT_EQ(ReplaceInvalidUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(ReplaceInvalidUtf8("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // The same text as a round trip through UTF-16.
  const std::string bad = "\xC0\xAF\xED\xA0\x80x\xE2\x82";
  EXPECT_EQ(ReplaceInvalidUtf8(bad), Utf16ToUtf8(Utf8ToUtf16(bad)));
}

TEST(StringsTest, WhiteSpaceIsUnicodeWhiteSpace) {
  struct Case {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\r\n\v\f x \t", "x"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},  // no-break space, ideographic space
      {"a b", "a b"},
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},  // zero-width space is not white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text), c.trimmed) << c.text;
    EXPECT_EQ(IsBlank(c.text), std::string(c.trimmed).empty()) << c.text;
  }
}

TEST(StringsTest, AsciiCaseFolding) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase("HKEY_Current_User", "hkey_current_user"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("HKEY", "HKEY_"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC3\xA9", "\xC3\x89"));  // only ASCII letters fold
  EXPECT_TRUE(StartsWithIgnoreAsciiCase("SOFTWARE\\x", "software"));
  EXPECT_EQ(ToLowerAscii("TeamViewer_Service"), "teamviewer_service");
}

}  // namespace
}  // namespace tavlin::text
