// The wire work of one verify request: the track body, its claims, the
// signed token and the request body, plus the configuration answer read
// before them.

#include <benchmark/benchmark.h>

#include <string>

#include "sdk/token/jwt.h"
#include "sdk/wire/api_json_context.h"

namespace tavlin {
namespace {

// Every value is fixed, so each run and each benchmark that calls this works on the same input.
TrackBody RealisticTrackBody() {
  TrackBody body;
  body.Verified = true;
  body.DeviceType = "Web";
  body.SdkVersion = "1.0.18";
  body.InstallId = "3f2b8c1e-4d5a-4b6c-9e7f-0a1b2c3d4e5f";
  body.DeviceId = "9c8b7a6f-5e4d-3c2b-1a09-f8e7d6c5b4a3";
  // The escapes are the two UTF-8 bytes of one accented letter, so the writer also meets text
  // outside ASCII.
  body.Ssid = "Caf\xC3\xA9 & Bar Guest";
  body.Bssid = "a4:2b:b0:12:34:56";
  body.Latitude = 47.6062095;
  body.Longitude = -122.3320708;
  body.Accuracy = 35.5;
  // The list starts out absent; it has to exist before the loop dereferences it to push entries.
  body.NearbyWifi.emplace();
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    // Counting from 10 keeps the last octet at two digits: i = 0 gives "Network-0", ending in 10,
    // at -40, and i = 19 gives "Network-19", ending in 29, at -78.
    body.NearbyWifi->push_back({"Network-" + n, "a4:2b:b0:12:34:" + std::to_string(10 + i),
                                std::to_string(-40 - i * 2)});
  }
  body.MacAddresses = std::vector<std::string>{"00155D012345", "F8E43B6789AB", "0A0027000011"};
  body.FraudFailureReasons = std::vector<std::string>{"fraud_sharing_known_screen_sharing_app"};
  // In memory the path holds three single backslashes, each of which JSON requires the writer to
  // escape.
  body.KnownScreenSharingApp = "C:\\Program Files\\Share\\share.exe";
  body.UserId = "user-123456";
  body.ExpectedCountryCode = "US";
  body.ExpectedStateCode = "WA";
  body.ExpectedAddress = "400 Broad St, Seattle, WA 98109";
  body.Product = "sportsbook";
  body.Reason = "login";
  body.TransactionId = "txn-0000000001";
  body.FraudSdkVersion = "3.2.1";
  body.Metadata = R"({"session":"abc123","channel":"web","flags":[1,2,3],"nested":{"k":"v","n":null}})";
  return body;
}

// The body is built before the loop, so only its serialisation is timed.
void BM_WriteTrackBody(benchmark::State& state) {
  const TrackBody body = RealisticTrackBody();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string json = ApiJsonContext::Default().Write(body);
    bytes += json.size();
    benchmark::DoNotOptimize(json);
  }
  // The library expects the total over all iterations, which is why the loop sums the sizes.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteTrackBody);

// Times only the second layer of JSON: the track body is already text here and is written again as
// a value inside the claims.
void BM_WriteJwtInner(benchmark::State& state) {
  const JwtInner inner{ApiJsonContext::Default().Write(RealisticTrackBody())};
  for (auto _ : state) {
    std::string claims = ApiJsonContext::Default().Write(inner);
    benchmark::DoNotOptimize(claims);
  }
  // The rate counts payload bytes going in, not the claims text coming out.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inner.Payload->size()));
}
BENCHMARK(BM_WriteJwtInner);

// Each iteration writes the claims, signs them and wraps the token. The track body is serialised
// beforehand, so its cost has to be added from BM_WriteTrackBody to get the whole chain.
void BM_SignTrackBody(benchmark::State& state) {
  const std::string track = ApiJsonContext::Default().Write(RealisticTrackBody());
  const std::string key = "dGhlLXNpZ25pbmcta2V5LWZyb20tdGhlLWNvbmZpZw";
  for (auto _ : state) {
    const std::string claims = ApiJsonContext::Default().Write(JwtInner{track});
    std::string body = ApiJsonContext::Default().Write(TokenWrapper{Jwt::EncodeHs256(claims, key)});
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_SignTrackBody);

void BM_EncodeHs256(benchmark::State& state) {
  // The inner call produces the track JSON and the outer one wraps it as claims, both outside the
  // timed loop, which leaves signing alone.
  const std::string claims =
      ApiJsonContext::Default().Write(JwtInner{ApiJsonContext::Default().Write(RealisticTrackBody())});
  for (auto _ : state) {
    std::string token = Jwt::EncodeHs256(claims, "dGhlLXNpZ25pbmcta2V5LWZyb20tdGhlLWNvbmZpZw");
    benchmark::DoNotOptimize(token);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * claims.size()));
}
BENCHMARK(BM_EncodeHs256);

// Besides "dk" and "meta", the answer carries further members with a nested object and an array,
// so the reader has to get through those too.
void BM_ReadTavlinConfig(benchmark::State& state) {
  const std::string answer =
      R"({"dk":"dGhlLXNpZ25pbmcta2V5","meta":{"code":200,"message":"OK"},)"
      R"("warning":{"param":"expectedAddress","issue":"not normalised"},"extra":{"list":[1,2,3],"s":"x"}})";
  for (auto _ : state) {
    auto config = ApiJsonContext::Default().ReadTavlinConfig(answer);
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_ReadTavlinConfig);

}  // namespace
}  // namespace tavlin
