// Tavlin::TrackVerifiedRaw: one verification, from the caller's arguments to
// the verification API's answer.
//
// A call runs its steps strictly one after the other and waits only through
// tasks (the position, the two requests), so it may continue on any worker
// after each wait. It holds no lock of its own; what it shares with other
// calls (the facade's cached ids, the probes' flags, the log buffer) is only
// read or is locked by its owner.

#include "sdk/verify_flow.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/text/utf.h"
#include "platform/clock.h"
#include "platform/number_signs.h"
#include "sdk/location/position.h"
#include "sdk/logging/logging.h"
#include "sdk/net/http_client.h"
#include "sdk/net/http_status_names.h"
#include "sdk/net/ssl_pinning.h"
#include "sdk/net/verification_api.h"
#include "sdk/tavlin.h"
#include "sdk/token/jwt.h"
#include "sdk/wire/api_json_context.h"

namespace tavlin {
namespace {

// The companion app's version, sent as such and as the default SDK version.
constexpr const char* kVersion = "1.0.18";
constexpr const char* kDeviceType = "Web";
constexpr const char* kDesktopDeviceType = "Windows";
// Fewer nearby access points than this fail the count check.
constexpr std::size_t kFewestNearbyEntries = 3;
// An injected button press less than this many seconds ago fails.
constexpr double kVirtualInputWindowSeconds = 60;
// A configuration code from this on is the verification API's own answer.
constexpr int kLowestPassedThroughCode = 400;

constexpr const char* kWifiNotConnected = "fraud_inaccurate_wifi_not_connected";
constexpr const char* kInsecureBoot = "fraud_compromised_insecure_boot";
constexpr const char* kDisallowedConnection = "fraud_proxy_disallowed_connection";
constexpr const char* kNotEnoughWifi = "fraud_inaccurate_not_enough_wifi";
constexpr const char* kWifiSpoofing = "fraud_mocked_wifi_spoofing";
constexpr const char* kScreenSharingApp = "fraud_sharing_known_screen_sharing_app";
constexpr const char* kVirtualInputDevice = "fraud_sharing_virtual_input_device";
constexpr const char* kMockProvider = "fraud_mocked_from_mock_provider";
constexpr const char* kKnownSpoofingApp = "fraud_mocked_known_spoofing_app";
constexpr const char* kProxyConfiguration = "fraud_proxy_network_configuration";
constexpr const char* kMacAddresses = "fraud_inaccurate_mac_addresses";

struct Arguments {
  std::optional<std::string> authorization;
  std::optional<std::string> userId;
  std::optional<std::string> expectedCountryCode;
  std::optional<std::string> expectedStateCode;
  std::optional<std::string> expectedAddress;
  std::optional<std::string> product;
  std::optional<std::string> reason;
  std::optional<std::string> transactionId;
  std::optional<std::string> metadata;
  std::optional<std::string> sdkVersion;
  std::optional<std::string> fraudSdkVersion;
  std::optional<std::string> userAgent;
};

TrackResult Ended(TavlinStatus status) { return TrackResult{status, std::nullopt, std::nullopt}; }

async::Task<TrackResult> EndedNow(TavlinStatus status) { return async::FromResult(Ended(status)); }

// The working state of one call: created after the gates, dropped when the
// call has completed.
class VerifyCall : public std::enable_shared_from_this<VerifyCall> {
 public:
  explicit VerifyCall(Arguments arguments) : args_(std::move(arguments)) {}

  async::Task<TrackResult> Run() {
    CreateBody();
    RunEarlyChecks();
    auto self = shared_from_this();
    return AcquirePosition()
        .Then([self](const async::Task<PositionOutcome>& outcome) {
          return self->AfterPosition(outcome.Get());
        })
        .Then([self](const async::Task<TrackResult>& done) {
          // The client goes before the call completes, whichever way it ends.
          self->client_.reset();
          return done.Get();
        });
  }

 private:
  // Runs one check in its own handler: an error is reported and counts as
  // the check failing with `reason_on_error`; the flow always goes on.
  template <class Check>
  void Checked(const char* reason_on_error, Check&& check) {
    try {
      check();
    } catch (...) {
      Tavlin::RaiseError(std::current_exception());
      reasons_.emplace_back(reason_on_error);
    }
  }

  void Fail(const char* reason) { reasons_.emplace_back(reason); }

  void CreateBody() {
    body_.Verified = true;
    body_.DeviceType = kDeviceType;
    body_.SdkVersion = args_.sdkVersion.value_or(kVersion);
    body_.InstallId = Tavlin::CachedInstallId();
    body_.DeviceId = Tavlin::CachedDeviceId();
  }

  void RunEarlyChecks() {
    Checked(kWifiNotConnected, [&] {
      std::optional<Verification::CurrentWifi> current;
      if (Verification::HasWifiAdapter()) current = Verification::GetCurrentWifi();
      if (!current || current->Ssid.empty()) return Fail(kWifiNotConnected);
      body_.Ssid = current->Ssid;
      body_.Bssid = current->Bssid;
    });
    Checked(kInsecureBoot, [&] {
      if (!Verification::secureBootEnabled()) Fail(kInsecureBoot);
    });
    Checked(kDisallowedConnection, [&] {
      if (auto name = Verification::GetDisallowedConnection()) {
        Fail(kDisallowedConnection);
        body_.DisallowedConnection = std::move(name);
      }
    });
  }

  async::Task<TrackResult> AfterPosition(const PositionOutcome& outcome) {
    if (outcome.status != TavlinStatus::Success) return EndedNow(outcome.status);
    if (!outcome.position) return EndedNow(TavlinStatus::ErrorLocation);
    position_ = outcome.position;

    // Failures from here to the configuration request are not handled: they
    // fail the whole call.
    const auto coordinate = position_->Coordinate();
    if (!coordinate) throw InvalidOperationError("The position has no coordinate.");
    body_.Latitude = coordinate->Latitude();
    body_.Longitude = coordinate->Longitude();
    body_.Accuracy = coordinate->Accuracy();

    CreateClient();
    // The install id goes in as it is stored: set-up makes it a GUID.
    config_url_ = VerificationApiBaseUrl() + "/v1/config?installId=" + Tavlin::CachedInstallId().value_or("");
    return FetchConfiguration();
  }

  // Header values are checked as they are added; an authorization that is
  // no credentials fails here, and the client dies with the exception.
  void CreateClient() {
    auto client = std::make_unique<net::HttpClient>(SslPinning::CreatePinnedHandler());
    client->SetTimeout(VerificationApiRequestTimeout());
    net::HttpHeaders& headers = client->DefaultRequestHeaders();
    headers.Add("Authorization", *args_.authorization);
    headers.Add("X-Tavlin-Desktop-Device-Type", kDesktopDeviceType);
    headers.Add("X-Tavlin-SDK-Version", args_.sdkVersion.value_or(kVersion));
    headers.Add("X-Tavlin-Companion-App-Version", kVersion);
    headers.Add("X-Tavlin-Device-Type", kDeviceType);
    if (args_.userAgent) headers.Add("X-Tavlin-User-Agent", *args_.userAgent);
    client_ = std::move(client);
  }

  // Sends on the pool. Only the call holds the client, so that releasing it
  // at the end of the call really ends it.
  async::Task<net::HttpResponse> Send(net::HttpRequest request) {
    return async::Run([self = shared_from_this(), request = std::move(request)]() mutable {
      return self->client_->Send(std::move(request));
    });
  }

  async::Task<TrackResult> FetchConfiguration() {
    net::HttpRequest request;
    request.method = "GET";
    request.url = config_url_;
    auto self = shared_from_this();
    return Send(std::move(request)).Then([self](const async::Task<net::HttpResponse>& sent) {
      return self->AfterConfiguration(sent);
    });
  }

  async::Task<TrackResult> AfterConfiguration(const async::Task<net::HttpResponse>& sent) {
    std::string text;
    std::optional<TavlinConfig> config;
    try {
      // The HTTP status is not looked at: the body decides.
      text = sent.Get().ReadAsString();
      config = ApiJsonContext::Default().ReadTavlinConfig(text);
    } catch (...) {
      Tavlin::RaiseError(std::current_exception());
      return EndedNow(TavlinStatus::ErrorConfig);
    }
    // The verification API's own refusal goes back as it came, key or not.
    if (config && config->Meta && config->Meta->Code >= kLowestPassedThroughCode) {
      return async::FromResult(TrackResult{TavlinStatus::Success, config->Meta->Code, std::move(text)});
    }
    // An empty key is still a key.
    if (!config || !config->Dk) return EndedNow(TavlinStatus::ErrorNetwork);
    dk_ = std::move(*config->Dk);

    RunRemainingChecks();
    CompleteBody();
    return Track();
  }

  void RunRemainingChecks() {
    // The scan is read once; its entries serve the count and the clustering check.
    std::optional<std::vector<BssEntry>> scan;
    Checked(kWifiNotConnected, [&] {
      try {
        if (!Verification::HasWifiAdapter()) return;
        scan = Verification::GetNearbyNetworks();
        if (scan->size() < kFewestNearbyEntries) Fail(kNotEnoughWifi);
        std::vector<NearbyWifi> nearby;
        nearby.reserve(scan->size());
        for (const BssEntry& entry : *scan) nearby.push_back(ToNearbyWifi(entry));
        body_.NearbyWifi = std::move(nearby);
      } catch (...) {
        body_.NearbyWifi.emplace();
        throw;
      }
    });
    if (scan) {
      Checked(kWifiSpoofing, [&] {
        if (Verification::IsSpoofingWifi(*scan)) Fail(kWifiSpoofing);
      });
    }
    Checked(kScreenSharingApp, [&] {
      auto [known, non_failing] = Verification::GetKnownApps();
      if (known) {
        Fail(kScreenSharingApp);
        body_.KnownScreenSharingApp = std::move(known);
      } else if (non_failing) {
        body_.NonFailingKnownScreenSharingApp = std::move(non_failing);
      }
    });
    Checked(kVirtualInputDevice, [&] {
      const auto at = Verification::lastVirtualMouseInputAt();
      if (!at) return;
      // A time later than now is less than the window ago as well.
      const UtcTime now{platform::UtcNowTicks()};
      if (now.SecondsSince(*at) < kVirtualInputWindowSeconds) Fail(kVirtualInputDevice);
    });
    bool mocked = false;
    Checked(kMockProvider, [&] {
      if (Verification::IsFromMockProvider(position_)) {
        Fail(kMockProvider);
        mocked = true;
      }
    });
    Checked(kKnownSpoofingApp, [&] {
      if (Verification::fakeGpsDriverPresent()) {
        Fail(kKnownSpoofingApp);
        mocked = true;
      }
    });
    body_.Mocked = mocked;
    Checked(kProxyConfiguration, [&] {
      const bool proxy = Verification::IsUsingProxy(config_url_);
      if (proxy) Fail(kProxyConfiguration);
      body_.Proxy = proxy;
    });
    Checked(kMacAddresses, [&] { body_.MacAddresses = Verification::GetMacAddresses(); });
  }

  void CompleteBody() {
    body_.FraudFailureReasons = reasons_;
    body_.UserId = args_.userId;
    body_.ExpectedCountryCode = args_.expectedCountryCode;
    body_.ExpectedStateCode = args_.expectedStateCode;
    body_.ExpectedAddress = args_.expectedAddress;
    body_.Product = args_.product;
    body_.Reason = args_.reason;
    body_.TransactionId = args_.transactionId;
    body_.FraudSdkVersion = args_.fraudSdkVersion;
    body_.Metadata = args_.metadata;
  }

  async::Task<TrackResult> Track() {
    net::HttpRequest request;
    try {
      const std::string body_json = ApiJsonContext::Default().Write(body_);
      TokenWrapper wrapper;
      wrapper.Token = Tavlin::CreateToken(body_json, dk_);
      request.method = "POST";
      request.url = VerificationApiBaseUrl() + "/v1/track";
      request.headers.Add("X-Tavlin-Body-Is-Token", "true");
      if (args_.product) request.headers.Add("X-Tavlin-Product", *args_.product);
      request.content = net::JsonContent(ApiJsonContext::Default().Write(wrapper));
    } catch (...) {
      Tavlin::RaiseError(std::current_exception());
      return EndedNow(TavlinStatus::ErrorTrack);
    }
    auto self = shared_from_this();
    return Send(std::move(request)).Then([self](const async::Task<net::HttpResponse>& sent) {
      return self->AfterTrack(sent);
    });
  }

  TrackResult AfterTrack(const async::Task<net::HttpResponse>& sent) {
    try {
      // Any status is an answer, passed on as it came.
      const net::HttpResponse& response = sent.Get();
      std::string text = response.ReadAsString();
      Logging::Log("TrackVerifiedRaw() completed with result " + net::HttpStatusName(response.status_code),
                   Logging::Level::Debug);
      // Not waited for; the upload reports its own failures.
      Logging::FlushLogs(Tavlin::CachedDeviceId(), Tavlin::CachedInstallId(), args_.authorization,
                         args_.userAgent, args_.fraudSdkVersion);
      return TrackResult{TavlinStatus::Success, response.status_code, std::move(text)};
    } catch (...) {
      Tavlin::RaiseError(std::current_exception());
      return Ended(TavlinStatus::ErrorTrack);
    }
  }

  const Arguments args_;
  TrackBody body_;
  std::vector<std::string> reasons_;
  std::shared_ptr<const platform::Geoposition> position_;
  std::unique_ptr<net::HttpClient> client_;
  std::string config_url_;
  std::string dk_;
};

std::string DecimalText(std::int32_t value) {
  if (value >= 0) return std::to_string(value);
  const std::int64_t magnitude = -static_cast<std::int64_t>(value);
  return platform::UserNumberSigns().negative + std::to_string(magnitude);
}

}  // namespace

NearbyWifi ToNearbyWifi(const BssEntry& entry) {
  NearbyWifi wifi;
  wifi.Ssid = entry.Ssid;
  wifi.Bssid = entry.Bssid;
  wifi.Rssi = DecimalText(entry.SignalLevel);
  return wifi;
}

std::string Tavlin::CreateToken(std::string_view track_body_utf8, std::string_view dk) {
  JwtInner inner;
  // Read as UTF-8 text: bytes that are not become U+FFFD.
  inner.Payload = text::IsValidUtf8(track_body_utf8) ? std::string(track_body_utf8)
                                                      : text::ReplaceInvalidUtf8(track_body_utf8);
  return Jwt::EncodeHs256(ApiJsonContext::Default().Write(inner), dk);
}

async::Task<TrackResult> Tavlin::TrackVerifiedRaw(
    std::optional<std::string> authorization, std::optional<std::string> userId,
    std::optional<std::string> expectedCountryCode, std::optional<std::string> expectedStateCode,
    std::optional<std::string> expectedAddress, std::optional<std::string> product,
    std::optional<std::string> reason, std::optional<std::string> transactionId,
    std::optional<std::string> metadata, std::optional<std::string> sdkVersion,
    std::optional<std::string> fraudSdkVersion, std::optional<std::string> userAgent) {
  // The arguments that travel in HTTP headers, here or in the log upload.
  if (!IsNullOrValidHeaderValue(authorization) || !IsNullOrValidHeaderValue(sdkVersion) ||
      !IsNullOrValidHeaderValue(fraudSdkVersion) || !IsNullOrValidHeaderValue(userAgent) ||
      !IsNullOrValidHeaderValue(product)) {
    return EndedNow(TavlinStatus::ErrorBadRequest);
  }
  // A set-up in flight is not waited for.
  if (!IsSetUp()) return EndedNow(TavlinStatus::ErrorNotSetup);
  if (!authorization || authorization->empty()) return EndedNow(TavlinStatus::ErrorPublishableKey);

  Logging::Log("TrackVerifiedRaw() started", Logging::Level::Debug);
  auto call = std::make_shared<VerifyCall>(Arguments{
      std::move(authorization), std::move(userId), std::move(expectedCountryCode),
      std::move(expectedStateCode), std::move(expectedAddress), std::move(product), std::move(reason),
      std::move(transactionId), std::move(metadata), std::move(sdkVersion), std::move(fraudSdkVersion),
      std::move(userAgent)});
  return call->Run();
}

}  // namespace tavlin
