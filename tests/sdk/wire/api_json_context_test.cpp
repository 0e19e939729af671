#include "sdk/wire/api_json_context.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

#include "base/errors.h"

namespace tavlin {
namespace {

const ApiJsonContext& Context() { return ApiJsonContext::Default(); }

// ---- Writing -------------------------------------------------------------

TEST(ApiJsonContextWrite, EmptyTrackBodyWritesOnlyBooleansAndNumbers) {
  EXPECT_EQ(Context().Write(TrackBody{}),
            R"({"verified":false,"encrypted":false,"latitude":0,"longitude":0,"accuracy":0,"mocked":false,"proxy":false})");
}

TEST(ApiJsonContextWrite, FullTrackBodyWritesEveryMemberInTableOrder) {
  TrackBody body;
  body.Verified = true;
  body.DeviceType = "Web";
  body.SdkVersion = "1.0.18";
  body.InstallId = "install";
  body.DeviceId = "device";
  body.Ssid = "Home";
  body.Bssid = "aa:bb:cc:dd:ee:ff";
  body.DisallowedConnection = "evil.exe";
  body.Latitude = 47.6062;
  body.Longitude = -122.3321;
  body.Accuracy = 35;
  body.NearbyWifi = std::vector<NearbyWifi>{{"Home", "aa:bb:cc:dd:ee:ff", "-40"},
                                            {std::nullopt, "11:22:33:44:55:66", "-71"}};
  body.KnownScreenSharingApp = "share.exe";
  body.NonFailingKnownScreenSharingApp = "other.exe";
  body.Mocked = true;
  body.Proxy = true;
  body.MacAddresses = std::vector<std::string>{"001122334455", "66778899AABB"};
  body.FraudFailureReasons = std::vector<std::string>{"fraud_mocked_wifi_spoofing"};
  body.UserId = "u";
  body.ExpectedCountryCode = "US";
  body.ExpectedStateCode = "WA";
  body.ExpectedAddress = "1 Main St";
  body.Product = "p";
  body.Reason = "r";
  body.TransactionId = "t";
  body.FraudSdkVersion = "2.0";
  body.Metadata = R"({"k":"v"})";
  EXPECT_EQ(Context().Write(body),
            R"({"verified":true,"encrypted":false,"deviceType":"Web","sdkVersion":"1.0.18",)"
            R"("installId":"install","deviceId":"device","ssid":"Home","bssid":"aa:bb:cc:dd:ee:ff",)"
            R"("disallowedConnection":"evil.exe","latitude":47.6062,"longitude":-122.3321,"accuracy":35,)"
            R"("nearbyWifi":[{"ssid":"Home","bssid":"aa:bb:cc:dd:ee:ff","rssi":"-40"},)"
            R"({"bssid":"11:22:33:44:55:66","rssi":"-71"}],)"
            R"("knownScreenSharingApp":"share.exe","nonFailingKnownScreenSharingApp":"other.exe",)"
            R"("mocked":true,"proxy":true,"macAddresses":["001122334455","66778899AABB"],)"
            R"("fraudFailureReasons":["fraud_mocked_wifi_spoofing"],"userId":"u","expectedCountryCode":"US",)"
            R"("expectedStateCode":"WA","expectedAddress":"1 Main St","product":"p","reason":"r",)"
            R"("transactionId":"t","fraudSdkVersion":"2.0","metadata":{"k":"v"}})");
}

TEST(ApiJsonContextWrite, EmptyListsAreWrittenAndAbsentListsLeftOut) {
  TrackBody failed_scan;
  failed_scan.NearbyWifi.emplace();
  failed_scan.FraudFailureReasons.emplace();
  const std::string json = Context().Write(failed_scan);
  EXPECT_NE(json.find(R"("nearbyWifi":[])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("fraudFailureReasons":[])"), std::string::npos) << json;
  EXPECT_EQ(json.find("macAddresses"), std::string::npos) << json;

  EXPECT_EQ(Context().Write(TrackBody{}).find("nearbyWifi"), std::string::npos);
}

struct PositionCase {
  double latitude;
  std::string written;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.written; }

class ApiJsonContextPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(ApiJsonContextPosition, WritesTheLatitudeInTheWireForm) {
  TrackBody body;
  body.Latitude = GetParam().latitude;
  const std::string json = Context().Write(body);
  EXPECT_NE(json.find("\"latitude\":" + GetParam().written + ","), std::string::npos) << json;
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiJsonContextPosition,
                         testing::Values(PositionCase{0.00005, "5E-05"}, PositionCase{0.0001, "0.0001"},
                                         PositionCase{100.0, "100"}, PositionCase{0.1 + 0.2, "0.30000000000000004"},
                                         PositionCase{-0.0, "-0"}, PositionCase{1e17, "1E+17"}));

TEST(ApiJsonContextWrite, NonFiniteNumbersFailTheWrite) {
  TrackBody body;
  body.Accuracy = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(Context().Write(body), InvalidArgumentError);
  body.Accuracy = 0;
  body.Longitude = std::numeric_limits<double>::infinity();
  EXPECT_THROW(Context().Write(body), InvalidArgumentError);
}

TEST(ApiJsonContextWrite, TextIsEscaped) {
  TrackBody body;
  body.Ssid = "Caf\xC3\xA9 & Bar";
  EXPECT_NE(Context().Write(body).find(R"("ssid":"Caf\u00E9 \u0026 Bar")"), std::string::npos);
}

TEST(ApiJsonContextWrite, JwtInnerWrapsThePayloadAsAString) {
  EXPECT_EQ(Context().Write(JwtInner{R"({"verified":true})"}), R"({"payload":"{\u0022verified\u0022:true}"})");
  EXPECT_EQ(Context().Write(JwtInner{}), "{}");
}

TEST(ApiJsonContextWrite, MetadataObjectIsCopiedRawAndEscapedInsideTheClaims) {
  TrackBody body;
  body.Metadata = "{\"name\":\"\xC3\xA9\"}";
  const std::string track = Context().Write(body);
  EXPECT_NE(track.find("\"metadata\":{\"name\":\"\xC3\xA9\"}}"), std::string::npos) << track;

  const std::string claims = Context().Write(JwtInner{track});
  EXPECT_NE(claims.find(R"(\u0022metadata\u0022:{\u0022name\u0022:\u0022\u00E9\u0022}})"), std::string::npos)
      << claims;
  for (char c : claims) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << claims;
  EXPECT_EQ(claims.find('"', 12), claims.size() - 2) << "no unescaped quotation mark inside the payload";
}

TEST(ApiJsonContextWrite, TokenWrapperHoldsTheToken) {
  EXPECT_EQ(Context().Write(TokenWrapper{"aGVhZA.cGF5.c2ln-_"}), R"({"token":"aGVhZA.cGF5.c2ln-_"})");
  EXPECT_EQ(Context().Write(TokenWrapper{}), "{}");
}

TEST(ApiJsonContextWrite, LogsPayloadWritesEntriesInOrder) {
  LogsPayload payload;
  payload.DeviceId = "device";
  payload.Logs = std::vector<LogEntry>{
      {"Verifying", "debug", "2025-03-04T09:15:02.123+01:00"},
      {"SSL pin validation failed", "warn", "2025-03-04T09:15:03.000-05:30"},
  };
  EXPECT_EQ(Context().Write(payload),
            R"({"deviceId":"device","logs":[)"
            R"({"message":"Verifying","level":"debug","createdAt":"2025-03-04T09:15:02.123\u002B01:00"},)"
            R"({"message":"SSL pin validation failed","level":"warn","createdAt":"2025-03-04T09:15:03.000-05:30"}]})");
  EXPECT_EQ(Context().Write(LogsPayload{}), "{}");
  EXPECT_EQ(Context().Write(LogsPayload{std::nullopt, "i", std::vector<LogEntry>{}}), R"({"installId":"i","logs":[]})");
}

// ---- Reading -------------------------------------------------------------

TavlinConfig Config(std::optional<std::string> dk, std::optional<TavlinConfigMeta> meta = std::nullopt,
                    std::optional<TavlinConfigWarning> warning = std::nullopt) {
  return TavlinConfig{std::move(dk), std::move(meta), std::move(warning)};
}

TavlinConfigMeta Meta(std::int16_t code, std::optional<std::string> message = std::nullopt) {
  return TavlinConfigMeta{code, std::move(message)};
}

// `inner` wrapped in arrays inside the unknown member "x" so that the
// document nests `levels` deep, the root object included.
std::string NestedUnknown(int levels) {
  return "{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + ",\"dk\":\"k\"}";
}

struct ReadCase {
  const char* name;
  std::string text;
  std::optional<TavlinConfig> expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ApiJsonContextRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ApiJsonContextRead, ReadsTheConfiguration) {
  EXPECT_EQ(Context().ReadTavlinConfig(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiJsonContextRead,
    testing::Values(
        ReadCase{"Full",
                 R"({"dk":"key","meta":{"code":200,"message":"ok"},"warning":{"param":"p","issue":"i"}})",
                 Config("key", Meta(200, "ok"), TavlinConfigWarning{"p", "i"})},
        ReadCase{"Null", "null", std::nullopt},
        ReadCase{"NullWithWhiteSpace", " \t\r\nnull\n", std::nullopt},
        ReadCase{"EmptyObject", "{}", Config(std::nullopt)},
        ReadCase{"WhiteSpaceAround", " \n {\"dk\" : \"k\"} \t\r\n", Config("k")},
        ReadCase{"KeysAreCaseSensitive", R"({"DK":"x","Meta":{"code":1}})", Config(std::nullopt)},
        ReadCase{"MetaWithCodeOnly", R"({"meta":{"code":401}})", Config(std::nullopt, Meta(401))},
        ReadCase{"MetaWithoutCode", R"({"meta":{"message":"m"}})", Config(std::nullopt, Meta(0, "m"))},
        ReadCase{"NegativeCode", R"({"meta":{"code":-1}})", Config(std::nullopt, Meta(-1))},
        ReadCase{"SmallestCode", R"({"meta":{"code":-32768}})", Config(std::nullopt, Meta(-32768))},
        ReadCase{"LargestCode", R"({"meta":{"code":32767}})", Config(std::nullopt, Meta(32767))},
        ReadCase{"NegativeZeroCode", R"({"meta":{"code":-0}})", Config(std::nullopt, Meta(0))},
        ReadCase{"NullTextsAndRecords", R"({"dk":null,"meta":null,"warning":null})", Config(std::nullopt)},
        ReadCase{"NullMessage", R"({"meta":{"code":3,"message":null}})", Config(std::nullopt, Meta(3))},
        ReadCase{"LaterDkWins", R"({"dk":"a","dk":"b"})", Config("b")},
        ReadCase{"LaterNullDkWins", R"({"dk":"a","dk":null})", Config(std::nullopt)},
        ReadCase{"LaterMetaReplacesTheWhole", R"({"meta":{"code":5,"message":"m"},"meta":{"code":6}})",
                 Config(std::nullopt, Meta(6))},
        ReadCase{"LaterNullMetaWins", R"({"meta":{"code":5},"meta":null})", Config(std::nullopt)},
        ReadCase{"LaterCodeWins", R"({"meta":{"code":5,"code":7}})", Config(std::nullopt, Meta(7))},
        ReadCase{"UnknownMembersAreSkippedAtAnyDepth",
                 R"({"x":{"dk":"inner","meta":[1,{"a":[[{"code":"no"}]]}]},"dk":"outer",)"
                 R"("y":[{"dk":1}],"z":1.5e300,"s":"s","t":true,"n":null,)"
                 R"("meta":{"extra":{"code":"x"},"code":7,"more":[]},"warning":{"w":{"param":5},"issue":"i"}})",
                 Config("outer", Meta(7), TavlinConfigWarning{std::nullopt, "i"})},
        ReadCase{"EscapesAreDecoded", R"({"d\u006b":"a\u00e9\n\"\\\/\uD83D\uDE00"})",
                 Config("a\xC3\xA9\n\"\\/\xF0\x9F\x98\x80")},
        ReadCase{"InvalidUtf8ReadsAsReplacementCharacter", "{\"dk\":\"a\xFF\"}", Config("a\xEF\xBF\xBD")},
        ReadCase{"ACutSequenceReadsAsOneReplacementCharacter", "{\"dk\":\"a\xF0\x9F\x98\"}",
                 Config("a\xEF\xBF\xBD")},
        ReadCase{"SixtyFourLevels", NestedUnknown(64), Config("k")}),
    [](const testing::TestParamInfo<ReadCase>& case_info) { return std::string(case_info.param.name); });

struct FailCase {
  const char* name;
  std::string text;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class ApiJsonContextReadFails : public testing::TestWithParam<FailCase> {};

TEST_P(ApiJsonContextReadFails, ThrowsAJsonReadError) {
  EXPECT_THROW(Context().ReadTavlinConfig(GetParam().text), JsonReadError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiJsonContextReadFails,
    testing::Values(
        FailCase{"Empty", ""}, FailCase{"WhiteSpaceOnly", " \n "}, FailCase{"Html", "<html>error</html>"},
        FailCase{"Array", "[]"}, FailCase{"Number", "5"}, FailCase{"String", R"("x")"}, FailCase{"True", "true"},
        FailCase{"ContentAfterTheValue", R"({"dk":"a"} x)"}, FailCase{"SecondValue", R"({"dk":"a"}{})"},
        FailCase{"ContentAfterNull", "null null"}, FailCase{"TrailingComma", R"({"dk":"a",})"},
        FailCase{"TrailingCommaInSkippedArray", R"({"x":[1,]})"}, FailCase{"BlockComment", R"({"dk":"a"/*c*/})"},
        FailCase{"LineComment", "// c\n{}"}, FailCase{"ByteOrderMark", "\xEF\xBB\xBF{}"},
        FailCase{"NulAfterTheValue", std::string("{}\0", 3)},
        FailCase{"NulInside", std::string("{\"dk\":\0\"a\"}", 11)}, FailCase{"SingleQuotes", "{'dk':'a'}"},
        FailCase{"NaNLiteral", R"({"x":NaN})"}, FailCase{"Infinity", R"({"x":Infinity})"},
        FailCase{"LeadingZero", R"({"x":01})"}, FailCase{"UnclosedObject", R"({"dk":"a")"},
        FailCase{"DkNumber", R"({"dk":5})"}, FailCase{"DkTrue", R"({"dk":true})"},
        FailCase{"DkObject", R"({"dk":{}})"}, FailCase{"DkArray", R"({"dk":[]})"},
        FailCase{"MetaString", R"({"meta":"x"})"}, FailCase{"MetaArray", R"({"meta":[]})"},
        FailCase{"MetaNumber", R"({"meta":5})"}, FailCase{"WarningString", R"({"warning":"w"})"},
        FailCase{"MessageNumber", R"({"meta":{"message":5}})"}, FailCase{"ParamNumber", R"({"warning":{"param":1}})"},
        FailCase{"IssueObject", R"({"warning":{"issue":{}}})"}, FailCase{"CodeWithZeroFraction", R"({"meta":{"code":400.0}})"},
        FailCase{"CodeWithFraction", R"({"meta":{"code":400.5}})"}, FailCase{"CodeWithExponent", R"({"meta":{"code":4E2}})"},
        FailCase{"CodeWithSmallExponent", R"({"meta":{"code":4e2}})"}, FailCase{"CodeTooLarge", R"({"meta":{"code":40000}})"},
        FailCase{"CodeJustTooLarge", R"({"meta":{"code":32768}})"}, FailCase{"CodeJustTooSmall", R"({"meta":{"code":-32769}})"},
        FailCase{"CodeBeyond64Bits", R"({"meta":{"code":99999999999999999999}})"},
        FailCase{"CodeBelow64Bits", R"({"meta":{"code":-9223372036854775809}})"},
        FailCase{"CodeNull", R"({"meta":{"code":null}})"}, FailCase{"CodeString", R"({"meta":{"code":"400"}})"},
        FailCase{"CodeTrue", R"({"meta":{"code":true}})"}, FailCase{"CodeObject", R"({"meta":{"code":{}}})"},
        FailCase{"SixtyFiveLevels", NestedUnknown(65)},
        FailCase{"FailureAfterAGoodPart", R"({"dk":"a","meta":{"code":1},"warning":{"param":[]}})"}),
    [](const testing::TestParamInfo<FailCase>& case_info) { return std::string(case_info.param.name); });

std::string ReadError(std::string_view text) {
  try {
    Context().ReadTavlinConfig(text);
  } catch (const JsonReadError& error) {
    return error.what();
  }
  return "no error";
}

TEST(ApiJsonContextRead, TheErrorNamesTheMemberThatFailed) {
  EXPECT_EQ(ReadError(R"({"meta":{"code":400.0}})"), "The JSON value at $.meta.code is not a signed 16-bit integer.");
  EXPECT_EQ(ReadError(R"({"meta":{"code":1},"dk":5})"), "The JSON value at $.dk is not a string or null.");
  EXPECT_EQ(ReadError(R"({"warning":{"issue":[]}})"), "The JSON value at $.warning.issue is not a string or null.");
  EXPECT_EQ(ReadError("[]"), "The JSON value at $ is not an object or null.");
}

// A configuration answer carries the signing key: a reading error says
// where and what kind, and never quotes what it read.
TEST(ApiJsonContextRead, SyntaxErrorsGiveTheOffsetAndNeverTheText) {
  const std::string secret = "sk_live_4eC39HqLyjWDarjtT1zdp7dc";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"truncated in the key", R"({"dk":")" + secret.substr(0, 20),
       "The JSON text ends at byte 27 before its value is complete."},
      {"truncated after the key", R"({"dk":")" + secret + R"(","meta":)",
       "The JSON text ends at byte 48 before its value is complete."},
      {"key without quotes", R"({"dk":)" + secret + "}", "The JSON text has a syntax error at byte 6."},
      {"content after the key", R"({"dk":")" + secret + R"(" )" + secret + "}",
       "The JSON text has a syntax error at byte 41."},
      {"line break in the key", R"({"dk":")" + secret + "\n" + secret + R"("})",
       "The JSON text has a syntax error at byte 39."},
  };
  for (const Case& c : cases) {
    const std::string message = ReadError(c.text);
    EXPECT_EQ(message, c.message) << c.name;
    for (std::size_t at = 0; at + 4 <= secret.size(); ++at) {
      ASSERT_EQ(message.find(secret.substr(at, 4)), std::string::npos) << c.name << ": " << message;
    }
  }
}

TEST(ApiJsonContextRead, DeepNestingFailsWithoutExhaustingTheStack) {
  const std::string deep = "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_THROW(Context().ReadTavlinConfig(deep), JsonReadError);
}

}  // namespace
}  // namespace tavlin
