/*
 * Checks how query keys and header lines become the fields of VerifyArguments. A query goes
 * through ParseQueryString and then, with the headers, into BindVerifyArguments, which matches
 * names without regard to case and joins repeated values with commas. A field whose name never
 * appears stays nullopt, which is distinct from an empty string.
 */
#include "TavlinVerify.App/api/verify_binding.h"

#include <gtest/gtest.h>

namespace tavlin::app {
namespace {

VerifyArguments FromQuery(std::string_view query) {
  return BindVerifyArguments({}, ParseQueryString(query));
}

TEST(VerifyBindingTest, QueryKeysBindByTheOneOrSeveralRule) {
  struct Case {
    const char* query;
    std::optional<std::string> product;
  };
  // Empty values drop out of a join, so four values "", x, "", y give "x,y", but if all are empty
  // the result is "" and not nullopt. Only the first "=" splits key from value, hence "a=b".
  const Case cases[] = {
      {"", std::nullopt},
      {"product=x", "x"},
      {"product=", ""},
      {"product", ""},
      {"PRODUCT=x", "x"},
      {"pRoDuCt=x", "x"},
      {"product=x&product=y", "x,y"},
      {"product=&product=y", "y"},
      {"product=x&product=", "x"},
      {"product=&product=", ""},
      {"product=&product=x&product=&product=y", "x,y"},
      {"products=x&product2=y", std::nullopt},
      {"product=a%2Cb", "a,b"},
      {"product=a+b%20c", "a b c"},
      {"product=%C3%A9", "\xC3\xA9"},
      {"product=%E9", "%E9"},              // not UTF-8: left as written
      {"product=%zz%", "%zz%"},
      {"product=a=b", "a=b"},
      {"&&product=x&&", "x"},
      {"product=\xFF", "\xEF\xBF\xBD"},  // a raw byte that is not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromQuery(c.query).product, c.product) << c.query;
  }
}

// Comparing the whole struct also shows that the unknown key "other" sets nothing and that
// metadata is percent-decoded but kept as text.
TEST(VerifyBindingTest, EveryQueryKeyHasItsArgument) {
  const VerifyArguments args = FromQuery(
      "userId=u&expectedCountryCode=c&expectedStateCode=s&expectedAddress=a&product=p&reason=r"
      "&transactionId=t&sdkVersion=v&fraudSdkVersion=f&metadata=%7B%22a%22%3A1%7D&other=o");
  VerifyArguments expected;
  expected.userId = "u";
  expected.expectedCountryCode = "c";
  expected.expectedStateCode = "s";
  expected.expectedAddress = "a";
  expected.product = "p";
  expected.reason = "r";
  expected.transactionId = "t";
  expected.sdkVersion = "v";
  expected.fraudSdkVersion = "f";
  expected.metadata = "{\"a\":1}";
  EXPECT_EQ(args, expected);
}

TEST(VerifyBindingTest, HeadersIgnoreCaseAndJoinRepeatedLines) {
  // The empty middle line adds no comma, as with query values.
  const VerifyArguments args = BindVerifyArguments(
      {{"AUTHORIZATION", "pk_1"}, {"user-agent", "A"}, {"User-Agent", ""}, {"user-AGENT", "B"},
       {"X-Other", "o"}},
      {});
  EXPECT_EQ(args.authorization, "pk_1");
  EXPECT_EQ(args.userAgent, "A,B");
  EXPECT_EQ(args.userId, std::nullopt);
  // Query keys never bind the headers' arguments, nor the other way round.
  EXPECT_EQ(BindVerifyArguments({{"userId", "h"}}, ParseQueryString("authorization=q")),
            VerifyArguments{});
}

TEST(VerifyBindingTest, HeaderBytesAreReadOneCharacterEach) {
  EXPECT_EQ(HeaderValueText("plain"), "plain");
  EXPECT_EQ(HeaderValueText("caf\xE9"), "caf\xC3\xA9");
  // The explicit lengths keep the leading NUL, which would otherwise end the literal; FF becomes
  // U+00FF, two bytes in UTF-8.
  EXPECT_EQ(HeaderValueText(std::string("\x00\xFF", 2)), std::string("\x00\xC3\xBF", 3));
}

}  // namespace
}  // namespace tavlin::app
