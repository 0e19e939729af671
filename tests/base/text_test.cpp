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

TEST(UtfTest, EachMaximalIllFormedSubpartBecomesOneReplacementCharacter) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},              // a byte that never starts a sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong "/": C0 starts nothing
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate: A0 cannot follow ED
      {"\xE2\x82", u"\uFFFD"},                 // cut short: one subpart
      {"\xE2\x82" "a", u"\uFFFDa"},
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xEF\xBF\xBF\xED\x9F\xBF\xEE\x80\x80", u"\uFFFF\uD7FF\uE000"},  // the edges that are valid
      // The examples of the Unicode standard's section on U+FFFD substitution.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41",
       u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA"},
      {"\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41",
       u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA"},
      {"\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA\uFFFD\uFFFDB"},
      {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", u"\uFFFD\uFFFD\uFFFD\uFFFDA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(ReplaceInvalidUtf8(c.utf8), Utf16ToUtf8(c.utf16)) << c.utf8;
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xD800}), "x\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, u'y'}), "\xEF\xBF\xBDy");
}

TEST(UtfTest, DecodingStepsOverTheSubpartAndNeverStalls) {
  const std::string bytes = "\xE2\x82" "a\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  EXPECT_EQ(NextCodePoint(bytes, pos), 0xFFFDu);
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(NextCodePoint(bytes, pos), U'a');
  EXPECT_EQ(NextCodePoint(bytes, pos), 0x1F600u);
  EXPECT_EQ(pos, bytes.size());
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
  EXPECT_EQ(ReplaceInvalidUtf8("\xE2\x82"), "\xEF\xBF\xBD");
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

TEST(CaseTest, InvariantLowerCaseMapsEveryScriptOneToOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"TeamViewer_Service", "teamviewer_service"},
      {"\xC3\x84NYDESK", "\xC3\xA4nydesk"},                 // \u00C4
      {"\xC3\x9F", "\xC3\x9F"},                              // \u00DF has no simple upper/lower pair
      {"\xE1\xBA\x9E", "\xC3\x9F"},                          // \u1E9E, capital sharp s
      {"\xC4\xB0", "i"},                                      // \u0130: the one-to-one mapping
      {"\xE2\x84\xAA", "k"},                                  // \u212A, Kelvin sign
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},              // \u03A3\u0391: no final-sigma rule
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // Cyrillic
      {"\xE1\xB2\x90", "\xE1\x83\x90"},                      // \u1C90, Georgian Mtavruli
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},              // \U00010400, Deseret
      {"\xC7\x85", "\xC7\x86"},                              // \u01C5, title case dz
      {"\xE2\x85\xA0", "\xE2\x85\xB0"},                      // \u2160, Roman numeral one
      {"abc-123_\xE4\xB8\xAD", "abc-123_\xE4\xB8\xAD"},          // no case
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(ToLowerInvariant(text), lower) << text;
  // Every ASCII letter, and nothing else of ASCII.
  for (char32_t c = 0; c < 0x80; ++c) {
    const char32_t expected = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    EXPECT_EQ(SimpleLowercase(c), expected) << static_cast<unsigned>(c);
  }
  // Alternating pairs stop where the table says they stop.
  EXPECT_EQ(SimpleLowercase(0x0100), 0x0101u);
  EXPECT_EQ(SimpleLowercase(0x0101), 0x0101u);
  EXPECT_EQ(SimpleLowercase(0x012E), 0x012Fu);
  EXPECT_EQ(SimpleLowercase(0x0131), 0x0131u);  // dotless i is lower case already
  EXPECT_EQ(SimpleLowercase(0x10FFFF), 0x10FFFFu);
}

TEST(CaseTest, ComparisonsIgnoreCaseBeyondAscii) {
  EXPECT_TRUE(EqualsIgnoreCase("C:\\Program Files\\Br\xC3\x96wser\\", "c:\\PROGRAM FILES\\br\xC3\xB6WSER\\"));
  EXPECT_FALSE(EqualsIgnoreCase("C:\\A", "C:\\A\\"));
  EXPECT_TRUE(StartsWithIgnoreCase("C:\\PROGRAM FILES\\\xC3\x96\\x.exe", "c:\\program files\\\xC3\xB6\\"));
  EXPECT_FALSE(StartsWithIgnoreCase("C:\\Prog", "C:\\Program"));
  EXPECT_TRUE(StartsWithIgnoreCase("anything", ""));
}

TEST(HexGroupsTest, BytesAsColonSeparatedPairs) {
  const std::uint8_t bytes[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0xF0, 0xFF};
  EXPECT_EQ(HexGroups(bytes, 6, false), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(HexGroups(bytes, 6, true), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(HexGroups(bytes, 8, false), "00:1a:2b:3c:4d:5e:f0:ff");
  EXPECT_EQ(HexGroups(bytes, 0, false), "");
  EXPECT_EQ(HexDigits(bytes, 8), "001a2b3c4d5ef0ff");
  EXPECT_EQ(HexDigits(bytes, 0), "");
}

}  // namespace
}  // namespace tavlin::text
