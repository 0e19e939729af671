/*
 * Pins down how Api::AnswerFor turns a TavlinStatus into an HTTP answer and how AppJsonContext
 * writes the error body. Each error status in the table has one fixed answer, whatever code and
 * text come with it, while Success hands the given code and text on. Answers are compared whole,
 * so a changed content type fails as surely as a changed body.
 */
#include <gtest/gtest.h>

#include "TavlinVerify.App/api/api.h"
#include "TavlinVerify.App/api/app_json_context.h"

namespace tavlin::app {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

TEST(VerifyAnswerTest, EveryStatusHasItsAnswer) {
  struct Case {
    TavlinStatus status;
    ApiAnswer expected;
  };
  // The body alone does not identify a status: ErrorConfig says ERROR_NETWORK just as ErrorNetwork
  // does, but with 503 instead of 400. The cast value 99 gets the same answer as ErrorUnknown.
  const Case cases[] = {
      {TavlinStatus::ErrorPermissions, {400, kJson, R"({"meta":{"error":"ERROR_PERMISSIONS"}})", {}}},
      {TavlinStatus::ErrorLocation, {400, kJson, R"({"meta":{"error":"ERROR_LOCATION"}})", {}}},
      {TavlinStatus::ErrorNetwork, {400, kJson, R"({"meta":{"error":"ERROR_NETWORK"}})", {}}},
      {TavlinStatus::ErrorConfig, {503, kJson, R"({"meta":{"error":"ERROR_NETWORK"}})", {}}},
      {TavlinStatus::ErrorTrack, {503, kJson, R"({"meta":{"error":"ERROR_NETWORK"}})", {}}},
      {TavlinStatus::ErrorPublishableKey, {401, std::nullopt, "", {}}},
      {TavlinStatus::ErrorBadRequest, {400, std::nullopt, "", {}}},
      {TavlinStatus::ErrorUnauthorized, {500, kJson, R"({"meta":{"error":"ERROR_UNKNOWN"}})", {}}},
      {TavlinStatus::ErrorNotSetup, {500, kJson, R"({"meta":{"error":"ERROR_UNKNOWN"}})", {}}},
      {TavlinStatus::ErrorUnknown, {500, kJson, R"({"meta":{"error":"ERROR_UNKNOWN"}})", {}}},
      {static_cast<TavlinStatus>(99), {500, kJson, R"({"meta":{"error":"ERROR_UNKNOWN"}})", {}}},
  };
  for (const Case& c : cases) {
    // An error status carries neither code nor text; one that did would change nothing.
    EXPECT_EQ(Api::AnswerFor(c.status, std::nullopt, std::nullopt), c.expected)
        << static_cast<int>(c.status);
    EXPECT_EQ(Api::AnswerFor(c.status, 201, "{}"), c.expected) << static_cast<int>(c.status);
  }
}

TEST(VerifyAnswerTest, SuccessPassesTheApisAnswerThrough) {
  EXPECT_EQ(Api::AnswerFor(TavlinStatus::Success, 201, "{\"ok\":true}"),
            (ApiAnswer{201, kJson, "{\"ok\":true}", {}}));
  // The text is not checked: even this one goes out under the JSON content type.
  EXPECT_EQ(Api::AnswerFor(TavlinStatus::Success, 403, "not json <html>"),
            (ApiAnswer{403, kJson, "not json <html>", {}}));
  // A missing code becomes 200 and a missing text an empty body.
  EXPECT_EQ(Api::AnswerFor(TavlinStatus::Success, std::nullopt, std::nullopt), (ApiAnswer{200, kJson, "", {}}));
}

TEST(AppJsonContextTest, WritesTheErrorBodyByTheDefaultRules) {
  ApiErrorResponse response;
  // An unset optional is left out, not written as null.
  EXPECT_EQ(AppJsonContext::Default().Write(response), "{}");
  response.Meta.emplace();
  EXPECT_EQ(AppJsonContext::Default().Write(response), R"({"meta":{}})");
  response.Meta->Error = "ERROR_UNKNOWN";
  response.Meta->Message = "a \"quoted\" caf\xC3\xA9 <&'+`>\\/\n\x01";
  EXPECT_EQ(AppJsonContext::Default().Write(response),
            R"({"meta":{"error":"ERROR_UNKNOWN","message":"a \u0022quoted\u0022 caf\u00E9 \u003C\u0026\u0027\u002B\u0060\u003E\\/\n\u0001"}})");
}

}  // namespace
}  // namespace tavlin::app
