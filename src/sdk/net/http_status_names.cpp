/*
 * Turns a status code into its name by binary search in a constant table sorted by code, and falls
 * back to the decimal digits when the table has no such code. Nothing is allocated or changed
 * between calls except the returned string, so calls from several threads don't affect each other.
 */
#include "sdk/net/http_status_names.h"

#include <algorithm>
#include <iterator>

namespace tavlin::net {
namespace {

struct Named {
  int code;
  const char* name;
};

// Sorted by code.
constexpr Named kNames[] = {
    {100, "Continue"},
    {101, "SwitchingProtocols"},
    {102, "Processing"},
    {103, "EarlyHints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "NonAuthoritativeInformation"},
    {204, "NoContent"},
    {205, "ResetContent"},
    {206, "PartialContent"},
    {207, "MultiStatus"},
    {208, "AlreadyReported"},
    {226, "IMUsed"},
    {300, "MultipleChoices"},
    {301, "MovedPermanently"},
    {302, "Found"},
    {303, "SeeOther"},
    {304, "NotModified"},
    {305, "UseProxy"},
    {306, "Unused"},
    {307, "RedirectKeepVerb"},
    {308, "PermanentRedirect"},
    {400, "BadRequest"},
    {401, "Unauthorized"},
    {402, "PaymentRequired"},
    {403, "Forbidden"},
    {404, "NotFound"},
    {405, "MethodNotAllowed"},
    {406, "NotAcceptable"},
    {407, "ProxyAuthenticationRequired"},
    {408, "RequestTimeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "LengthRequired"},
    {412, "PreconditionFailed"},
    {413, "RequestEntityTooLarge"},
    {414, "RequestUriTooLong"},
    {415, "UnsupportedMediaType"},
    {416, "RequestedRangeNotSatisfiable"},
    {417, "ExpectationFailed"},
    {421, "MisdirectedRequest"},
    {422, "UnprocessableEntity"},
    {423, "Locked"},
    {424, "FailedDependency"},
    {426, "UpgradeRequired"},
    {428, "PreconditionRequired"},
    {429, "TooManyRequests"},
    {431, "RequestHeaderFieldsTooLarge"},
    {451, "UnavailableForLegalReasons"},
    {500, "InternalServerError"},
    {501, "NotImplemented"},
    {502, "BadGateway"},
    {503, "ServiceUnavailable"},
    {504, "GatewayTimeout"},
    {505, "HttpVersionNotSupported"},
    {506, "VariantAlsoNegotiates"},
    {507, "InsufficientStorage"},
    {508, "LoopDetected"},
    {510, "NotExtended"},
    {511, "NetworkAuthenticationRequired"},
};

}  // namespace

std::string HttpStatusName(int status_code) {
  // Finds the first entry whose code is not below status_code. This relies on the table's
  // ascending order: an entry put in the wrong place could make its own or other codes unfindable.
  const auto found = std::lower_bound(std::begin(kNames), std::end(kNames), status_code,
                                      [](const Named& n, int code) { return n.code < code; });
  // The end test must come first, since a code above 511 leaves nothing to dereference. The
  // equality test is needed because the search also stops at gaps: 418 lands on 421, differs, and
  // comes back as "418", while 429 lands on its own entry.
  if (found != std::end(kNames) && found->code == status_code) return found->name;
  return std::to_string(status_code);
}

}  // namespace tavlin::net
