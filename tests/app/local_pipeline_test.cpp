// The local API's pipeline without sockets: routing, the cross-origin
// policy and the error middleware around the verify route, over the SDK
// with fakes of the seam.

#include "TavlinVerify.App/api/local_pipeline.h"

#include <gtest/gtest.h>

#include "fakes/fake_error_reporting.h"
#include "support/sdk_test.h"

namespace tavlin::testing {
namespace {

using app::ApiAnswer;
using app::HandleLocalRequest;
using app::LocalRequest;
using app::NameValue;

constexpr const char* kOrigin = "https://shop.example";

// Compares names exactly, case included, and gives the first match. An absent header is nullopt,
// which a test can tell from an empty value.
std::optional<std::string> HeaderOf(const ApiAnswer& answer, std::string_view name) {
  for (const NameValue& h : answer.headers) {
    if (h.name == name) return h.value;
  }
  return std::nullopt;
}

class LocalPipelineTest : public SdkTest {
 protected:
  // Get waits for the task's result, so each test looks at a finished answer.
  ApiAnswer Handle(std::string method, std::string path, std::vector<NameValue> headers,
                   std::string query = "") {
    return HandleLocalRequest(LocalRequest{std::move(method), std::move(path), std::move(query),
                                           std::move(headers)})
        .Get();
  }

  RecordingErrorReporting reports;
};

TEST_F(LocalPipelineTest, APreflightIsAnsweredByThePolicyAlone) {
  ApiAnswer answer = Handle("OPTIONS", "/v1/verify",
                            {{"Origin", kOrigin}, {"Access-Control-Request-Method", "GET"},
                             {"Access-Control-Request-Headers", "authorization,x-custom"}});
  EXPECT_EQ(answer.status, 204);
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(answer.content_type, std::nullopt);
  EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Methods"), "GET");
  EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Headers"), "authorization,x-custom");

  // Lower-case header names are recognised too. The requested method is echoed, here PUT, and with
  // no requested headers the answer has no Allow-Headers at all.
  answer = Handle("OPTIONS", "/v1/verify", {{"origin", kOrigin}, {"access-control-request-method", "PUT"}});
  EXPECT_EQ(answer.status, 204);
  EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Methods"), "PUT");
  EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Headers"), std::nullopt);

  // The route did not run: no SDK call, no log entry.
  EXPECT_EQ(location.access_requests(), 0);
  EXPECT_TRUE(Logging::BufferForTesting().empty());
}

TEST_F(LocalPipelineTest, RoutingAnswersOtherMethodsAndPathsWithEmptyBodies) {
  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  // Paths match exactly, so a trailing slash or another case gives 404. The known path with a
  // method other than GET gives 405.
  const Case cases[] = {
      {"POST", "/v1/verify", 405}, {"HEAD", "/v1/verify", 405},     {"DELETE", "/v1/verify", 405},
      {"OPTIONS", "/v1/verify", 405},  // no preflight without its request-method header
      {"GET", "/v1/verify/", 404},  {"GET", "/v1/VERIFY", 404},     {"GET", "/", 404},
      {"GET", "/v1/config", 404},
  };
  for (const Case& c : cases) {
    // Each case runs with and without an Origin, since the cross-origin header must follow the
    // request's Origin and not the status. The authorization is there so that a request wrongly
    // let through to the route would get past its 401.
    for (bool with_origin : {false, true}) {
      std::vector<NameValue> headers{{"authorization", "pk_test"}};
      if (with_origin) headers.push_back({"Origin", kOrigin});
      const ApiAnswer answer = Handle(c.method, c.path, headers);
      EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
      EXPECT_EQ(answer.body, "") << c.method << " " << c.path;
      EXPECT_EQ(answer.content_type, std::nullopt);
      EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Origin"),
                with_origin ? std::optional<std::string>("*") : std::nullopt);
    }
  }
  // One count for all the requests above: none of them got as far as asking for location access.
  EXPECT_EQ(location.access_requests(), 0);
}

TEST_F(LocalPipelineTest, EveryAnswerOfTheRouteCarriesTheOriginRuleAndOnlyWithAnOrigin) {
  // 401: no authorization; the SDK is not called.
  ApiAnswer answer = Handle("GET", "/v1/verify", {{"Origin", kOrigin}});
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Origin"), "*");
  answer = Handle("GET", "/v1/verify", {});
  EXPECT_EQ(answer.status, 401);
  // Without an Origin the header list is wholly empty, not merely short of the cross-origin
  // header.
  EXPECT_TRUE(answer.headers.empty());

  // 500 from the status table: set-up never ran.
  answer = Handle("GET", "/v1/verify", {{"Origin", kOrigin}, {"Authorization", "pk_test"}});
  // This 500 is an ordinary answer of the route, not an exception: the body has no message field
  // and nothing is reported. The middleware's 500 in the tests below differs in both.
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, R"({"meta":{"error":"ERROR_UNKNOWN"}})");
  EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Origin"), "*");
  EXPECT_TRUE(reports.captures().empty());
}

// A position whose coordinate cannot be read: the whole call fails.
class UnreadablePosition : public platform::Geoposition {
 public:
  // The quotes in the text are there to show how the middleware escapes a message in its JSON.
  std::shared_ptr<const platform::Geocoordinate> Coordinate() const override {
    throw std::runtime_error("the coordinate \"went\" away");
  }
};

TEST_F(LocalPipelineTest, TheMiddlewareAnswersAFailureOfTheWholeCallAndReportsItOnce) {
  // The order matters: set-up runs while access is denied and ends with ErrorPermissions, then
  // access is allowed so that the request gets as far as reading the position, which throws.
  location.AnswerAccess(platform::GeolocationAccessStatus::Denied);  // set-up
  ASSERT_EQ(SetupAndWait(), TavlinStatus::ErrorPermissions);
  location.AnswerAccess(platform::GeolocationAccessStatus::Allowed);
  location.AnswerFix(std::make_shared<UnreadablePosition>());

  const ApiAnswer answer =
      Handle("GET", "/v1/verify", {{"Origin", kOrigin}, {"authorization", "pk_test"}});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
  EXPECT_EQ(answer.body, R"({"meta":{"error":"ERROR_UNKNOWN","message":"the coordinate \u0022went\u0022 away"}})");
  EXPECT_EQ(HeaderOf(answer, "Access-Control-Allow-Origin"), "*");
  // Comparing the whole list also proves that the failure was reported once and not again on its
  // way out.
  EXPECT_EQ(reports.ExceptionMessages(), std::vector<std::string>{"the coordinate \"went\" away"});
}

TEST_F(LocalPipelineTest, CredentialsTheClientRefusesFailTheWholeCall) {
  location.AnswerAccess(platform::GeolocationAccessStatus::Denied);  // set-up
  ASSERT_EQ(SetupAndWait(), TavlinStatus::ErrorPermissions);
  location.AnswerAccess(platform::GeolocationAccessStatus::Allowed);
  // The fix is readable this time, so the failure comes from the blank authorization. Three spaces
  // are not taken for a missing one, which would give 401.
  location.AnswerFix(platform::CoordinateValues{47.6, -122.3, 10, platform::PositionSource::Satellite});

  const ApiAnswer answer = Handle("GET", "/v1/verify", {{"authorization", "   "}});
  EXPECT_EQ(answer.status, 500);
  // Only the start is compared, which shows that a message is present without tying the test to
  // its wording.
  EXPECT_TRUE(answer.body.starts_with(R"({"meta":{"error":"ERROR_UNKNOWN","message":")")) << answer.body;
  // The middleware's answer keeps the origin rule as well: no Origin in the request, no headers in
  // the answer.
  EXPECT_TRUE(answer.headers.empty());
  EXPECT_EQ(reports.ExceptionMessages().size(), 1u);
}

}  // namespace
}  // namespace tavlin::testing
