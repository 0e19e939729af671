// The verify flow, Tavlin::TrackVerifiedRaw: the device through scripted
// fakes of the platform seam, the verification API as a server on
// 127.0.0.1 whose root the SDK trusts and whose key is pinned. The signed
// token is checked with OpenSSL directly, not with the SDK's own JWT code.

#include "sdk/verify_flow.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "platform/ip_helper_records.h"
#include "platform/system_proxy.h"
#include "sdk/net/http_errors.h"
#include "sdk/net/http_status_names.h"
#include "support/raw_http_server.h"
#include "support/base64url.h"
#include "support/verification_api_test.h"

// <windows.h>, which the test servers' headers bring in on Windows, makes
// this name a macro; here it is the fake's member.
#ifdef SetLocaleInfo
#undef SetLocaleInfo
#endif

namespace tavlin {

// How a result reads in a failed expectation.
static void PrintTo(const TrackResult& r, std::ostream* os) {
  *os << ToString(r.Status) << ", " << (r.StatusCode ? std::to_string(*r.StatusCode) : "no code") << ", "
      << (r.ResponseText ? "\"" + *r.ResponseText + "\"" : "no text");
}

namespace testing {
namespace {

using namespace win32;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using platform::GeolocationAccessStatus;
using platform::PositionSource;
using Reasons = std::vector<std::string>;

constexpr const char* kSecureBootKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State";
constexpr const char* kFakeGpsKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\ROOT\\UNKNOWN\\0000\\Device Parameters\\FakeGPS";
constexpr const char* kMachineGuidKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography";
constexpr const char* kBrowsersKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\";
constexpr const char* kDeviceId = "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4";
constexpr std::int32_t kPort = 52517;
constexpr const char* kKey = "pk_test_123";
constexpr const char* kDk = "dk-signing-key";
constexpr const char* kTrackAnswer = R"({"meta":{"code":200},"data":{"passed":true}})";

constexpr const char* kWifiNotConnected = "fraud_inaccurate_wifi_not_connected";
constexpr const char* kInsecureBoot = "fraud_compromised_insecure_boot";
constexpr const char* kDisallowed = "fraud_proxy_disallowed_connection";
constexpr const char* kNotEnoughWifi = "fraud_inaccurate_not_enough_wifi";
constexpr const char* kWifiSpoofing = "fraud_mocked_wifi_spoofing";
constexpr const char* kSharingApp = "fraud_sharing_known_screen_sharing_app";
constexpr const char* kVirtualInput = "fraud_sharing_virtual_input_device";
constexpr const char* kMockProvider = "fraud_mocked_from_mock_provider";
constexpr const char* kSpoofingApp = "fraud_mocked_known_spoofing_app";
constexpr const char* kProxy = "fraud_proxy_network_configuration";
constexpr const char* kMacAddresses = "fraud_inaccurate_mac_addresses";

// ---- The token, read without the SDK ------------------------------------

std::string HmacSha256Of(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// The claims of an HS256 token whose header and signature are checked
// against `key`; the test fails otherwise.
std::string VerifiedClaims(const std::string& token, const std::string& key) {
  const std::size_t first = token.find('.');
  const std::size_t second = token.find('.', first + 1);
  EXPECT_NE(second, std::string::npos) << token;
  EXPECT_EQ(token.find('.', second + 1), std::string::npos) << token;
  EXPECT_EQ(Base64UrlDecode(token.substr(0, first)), R"({"typ":"JWT","alg":"HS256"})");
  EXPECT_EQ(Base64UrlDecode(token.substr(second + 1)), HmacSha256Of(key, token.substr(0, second)))
      << "the signature does not match the key";
  return Base64UrlDecode(token.substr(first + 1, second - first - 1));
}

// The track body's JSON text inside the request body {"token":"..."}.
std::string TrackBodyText(const std::string& request_body, const std::string& key) {
  const Json wrapper = Json::parse(request_body);
  EXPECT_EQ(wrapper.size(), 1u) << request_body;
  const Json claims = Json::parse(VerifiedClaims(wrapper.at("token").get<std::string>(), key));
  EXPECT_EQ(claims.size(), 1u);
  return claims.at("payload").get<std::string>();
}

// ---- The device ----------------------------------------------------------

// The user's proxy settings, answered per reading in turn, the last answer
// repeating (none: no settings, direct). One verification reads them for
// the configuration request, the proxy check, the track request and the
// log upload, in that order.
class ProxySettingsInTurn : public platform::SystemProxy {
 public:
  void Answer(std::vector<std::pair<DWORD, platform::CurrentUserProxyConfig>> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
  }
  int readings() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(next_);
  }

  DWORD WinHttpGetIEProxyConfigForCurrentUser(platform::CurrentUserProxyConfig* config) override {
    std::lock_guard lock(mutex_);
    const std::size_t at = next_++;
    if (answers_.empty()) return ERROR_SUCCESS;
    const auto& answer = answers_[std::min(at, answers_.size() - 1)];
    *config = answer.second;
    return answer.first;
  }
  DWORD WinHttpGetProxyForUrl(std::string_view, const platform::AutoProxyOptions&, platform::ProxyInfo*) override {
    ADD_FAILURE() << "no automatic detection is configured";
    return ERROR_WINHTTP_AUTODETECTION_FAILED;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<DWORD, platform::CurrentUserProxyConfig>> answers_;
  std::size_t next_ = 0;
};

// Regional settings that can be made unreadable.
class RegionalSettings : public FakeEnvironment {
 public:
  void Fail(bool fail) { fail_.store(fail); }
  std::string GetLocaleInfoEx(LCTYPE type) override {
    if (fail_.load()) throw Win32Error("GetLocaleInfoEx", ERROR_ACCESS_DENIED);
    return FakeEnvironment::GetLocaleInfoEx(type);
  }

 private:
  std::atomic<bool> fail_{false};
};

// A position whose coordinate reads, but whose source cannot be read.
class CoordinateWithFailingSource : public platform::Geocoordinate {
 public:
  double Latitude() const override { return 47.6062; }
  double Longitude() const override { return -122.3321; }
  double Accuracy() const override { return 35; }
  platform::PositionSource PositionSource() const override { throw HResultError(E_FAIL); }
};
class CoordinateThatCannotBeRead : public CoordinateWithFailingSource {
 public:
  double Latitude() const override { throw HResultError(E_FAIL); }
};
template <class C>
class PositionOf : public platform::Geoposition {
 public:
  std::shared_ptr<const platform::Geocoordinate> Coordinate() const override { return std::make_shared<const C>(); }
};

constexpr std::array<BYTE, 6> kBssid = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// `n` nearby access points with levels -50, -70, -90, -50, ... (never clustered).
std::vector<WLAN_BSS_ENTRY> Spread(int n) {
  std::vector<WLAN_BSS_ENTRY> entries;
  for (int i = 0; i < n; ++i) {
    const BYTE b = static_cast<BYTE>(i + 1);
    std::string ssid = "Net";
    ssid += static_cast<char>('1' + i);
    entries.push_back(FakeNativeWifi::Bss(ssid, {b, b, b, b, b, b}, static_cast<ULONG>(100 - 40 * (i % 3)), 2437000));
  }
  return entries;
}

// `n` access points all at -70 dBm.
std::vector<WLAN_BSS_ENTRY> Clustered(int n) {
  std::vector<WLAN_BSS_ENTRY> entries;
  for (int i = 0; i < n; ++i) {
    const BYTE b = static_cast<BYTE>(i + 1);
    entries.push_back(FakeNativeWifi::Bss("Net", {b, b, b, b, b, b}, 60, 5180000));
  }
  return entries;
}

enum class ProxyAnswer { Direct, Proxy, Fails };

// What the fakes say about the machine; by default every check passes.
struct Machine {
  bool wifi_adapter = true;
  bool connected = true;
  std::vector<WLAN_BSS_ENTRY> nearby = Spread(3);
  DWORD scan_error = 0;
  bool secure_boot = true;
  bool disallowed_client = false;
  std::vector<std::string> processes;
  std::optional<double> injected_seconds_ago;
  PositionSource source = PositionSource::Satellite;
  bool source_fails = false;
  bool fake_gps = false;
  ProxyAnswer proxy = ProxyAnswer::Direct;
  bool adapters_fail = false;
  bool regional_settings_fail = false;
};

// The arguments of one call; by default all present and valid.
struct Arguments {
  std::optional<std::string> authorization = kKey;
  std::optional<std::string> userId = "user-1";
  std::optional<std::string> expectedCountryCode = "US";
  std::optional<std::string> expectedStateCode = "WA";
  std::optional<std::string> expectedAddress = "1 Main St";
  std::optional<std::string> product = "verify";
  std::optional<std::string> reason = "login";
  std::optional<std::string> transactionId = "tx-1";
  std::optional<std::string> metadata = R"({"a": 1})";
  std::optional<std::string> sdkVersion = "2.0.0";
  std::optional<std::string> fraudSdkVersion = "3.1.0";
  std::optional<std::string> userAgent = "Mozilla/5.0";
};

async::Task<TrackResult> Start(const Arguments& a) {
  return Tavlin::TrackVerifiedRaw(a.authorization, a.userId, a.expectedCountryCode, a.expectedStateCode,
                                  a.expectedAddress, a.product, a.reason, a.transactionId, a.metadata,
                                  a.sdkVersion, a.fraudSdkVersion, a.userAgent);
}

TrackResult Ended(TavlinStatus status) { return {status, std::nullopt, std::nullopt}; }

std::vector<std::string> Messages(const std::vector<LogEntry>& entries) {
  std::vector<std::string> messages;
  for (const auto& e : entries) messages.push_back(e.Message.value_or(""));
  return messages;
}

const std::string kStarted = "TrackVerifiedRaw() started";

class VerifyFlowTest : public VerificationApiTest {
 protected:
  VerifyFlowTest() {
    server->server().Get("/v1/config", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = config_status_;
      res.set_content(config_text_, "application/json; charset=utf-8");
    });
    server->server().Post("/v1/track", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      released_.wait_for(lock, 30s, [&] { return !hold_track_; });
      res.status = track_status_;
      res.set_content(kTrackAnswer, "application/json");
    });
    server->server().Post("/v1/logs", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  }

  void TearDown() override {
    ReleaseTrack();
    VerificationApiTest::TearDown();
  }

  void AnswerConfiguration(std::string text, int status = 200) {
    std::lock_guard lock(mutex_);
    config_text_ = std::move(text);
    config_status_ = status;
  }
  void AnswerTrack(int status) {
    std::lock_guard lock(mutex_);
    track_status_ = status;
  }
  void HoldTrack() {
    std::lock_guard lock(mutex_);
    hold_track_ = true;
  }
  void ReleaseTrack() {
    {
      std::lock_guard lock(mutex_);
      hold_track_ = false;
    }
    released_.notify_all();
  }

  // Puts the machine into the fakes and sets the SDK up on it.
  void Prepare(const Machine& m = {}) {
    if (m.secure_boot) registry.PutDword(kSecureBootKey, "UEFISecureBootEnabled", 1);
    if (m.fake_gps) registry.PutString(kFakeGpsKey, "SENSOR_PROPERTY_LATITUDE", "");
    registry.PutString(kMachineGuidKey, "MachineGuid", kDeviceId);
    Verification::ResetForTesting();  // reads secure boot and the fake GPS driver again

    std::vector<platform::AdapterFacts> adapters(1);
    adapters[0].if_type = IF_TYPE_ETHERNET_CSMACD;
    adapters[0].physical_address = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    if (m.wifi_adapter) {
      adapters.emplace_back();
      adapters[1].if_type = IF_TYPE_IEEE80211;
      adapters[1].physical_address = {0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
      FakeNativeWifi::Interface& wlan =
          wifi.AddInterface(m.connected ? wlan_interface_state_connected : wlan_interface_state_disconnected);
      if (m.connected) wlan.connections.push_back({0, wlan_interface_state_connected, "Home", kBssid});
      wlan.networks = m.nearby;
      wlan.bss_error = m.scan_error;
    }
    ip_helper.SetAdapters(adapters);
    if (m.adapters_fail) ip_helper.FailAdapters(ERROR_ACCESS_DENIED);

    if (m.disallowed_client) {
      registry.PutString(std::string(kBrowsersKey) + "Browser\\shell\\open\\command", "",
                         "\"C:\\Program Files\\Browser\\browser.exe\"");
      processes.Add({77, "curl.exe", "C:\\Tools\\curl.exe", true});
      ip_helper.SetTcpRows({platform::MakeTcpRow(MIB_TCP_STATE_ESTAB, {127, 0, 0, 1}, 50001, {127, 0, 0, 1},
                                                 static_cast<std::uint16_t>(kPort), 77)});
    }
    DWORD id = 100;
    for (const auto& name : m.processes) processes.Add({id++, name, std::nullopt, true});

    platform::CurrentUserProxyConfig through_proxy;
    through_proxy.lpszProxy = "proxy.example:3128";
    if (m.proxy == ProxyAnswer::Proxy) proxy_settings.Answer({{0, {}}, {0, through_proxy}, {0, {}}});
    if (m.proxy == ProxyAnswer::Fails) proxy_settings.Answer({{0, {}}, {ERROR_ACCESS_DENIED, {}}, {0, {}}});
    regional_settings.Fail(m.regional_settings_fail);

    ASSERT_EQ(SetupAndWait(std::nullopt, kPort), TavlinStatus::ErrorPermissions);  // set-up has run
    install_id = Tavlin::CachedInstallId().value_or("");
    ASSERT_EQ(install_id.size(), 36u);
    errors_after_setup = errors.Count();

    if (m.injected_seconds_ago) {
      MSLLHOOKSTRUCT press{};
      press.flags = LLMHF_INJECTED;
      Verification::HookCallback(HC_ACTION, WM_LBUTTONDOWN, reinterpret_cast<LPARAM>(&press));
      clock.AdvanceSeconds(*m.injected_seconds_ago);
    }
    location.AnswerAccess(GeolocationAccessStatus::Allowed);
    if (m.source_fails) {
      location.AnswerFix(std::make_shared<PositionOf<CoordinateWithFailingSource>>());
    } else {
      location.AnswerFix({47.6062, -122.3321, 35, m.source});
    }
  }

  static TrackResult Wait(const async::Task<TrackResult>& call) {
    EXPECT_TRUE(call.WaitFor(60s)) << "the call did not end";
    return call.Get();
  }
  static TrackResult Call(const Arguments& a = {}) { return Wait(Start(a)); }

  std::vector<RecordedRequest> RequestsTo(const std::string& path) const {
    std::vector<RecordedRequest> found;
    for (auto& r : server->Requests()) {
      if (r.target.rfind(path, 0) == 0) found.push_back(r);
    }
    return found;
  }
  // The uploads that have arrived once `n` have.
  std::vector<RecordedRequest> WaitForUploads(std::size_t n) const {
    EXPECT_TRUE(WaitUntil([&] { return RequestsTo("/v1/logs").size() >= n; })) << "no log upload arrived";
    return RequestsTo("/v1/logs");
  }
  // The track body of the `i`th track request, its token checked against `key`.
  Json SentBody(std::size_t i = 0, const std::string& key = kDk) const {
    const auto tracks = RequestsTo("/v1/track");
    if (tracks.size() <= i) {
      ADD_FAILURE() << "no track request";
      return Json();
    }
    return Json::parse(TrackBodyText(tracks[i].body, key));
  }
  std::size_t NewReports() const { return errors.Count() - errors_after_setup; }

  ProxySettingsInTurn proxy_settings;
  RegionalSettings regional_settings;
  std::string install_id;
  std::size_t errors_after_setup = 0;

 private:
  platform::ScopedOverride<platform::SystemProxy> use_proxy_settings_{proxy_settings};
  platform::ScopedOverride<platform::Environment> use_regional_settings_{regional_settings};

  std::mutex mutex_;
  std::condition_variable released_;
  std::string config_text_ = std::string(R"({"dk":")") + kDk + R"("})";
  int config_status_ = 200;
  int track_status_ = 200;
  bool hold_track_ = false;
};

// ---- Exits before the network ---------------------------------------------

TEST_F(VerifyFlowTest, TheGatesEndTheCallAtOnceWithoutTrace) {
  struct Case {
    const char* name;
    bool set_up;
    std::function<void(Arguments&)> change;
    TavlinStatus status;
  };
  const Case cases[] = {
      {"a tab in userAgent", false, [](Arguments& a) { a.userAgent = "Mozilla\t5.0"; }, TavlinStatus::ErrorBadRequest},
      {"non-ASCII in product", false, [](Arguments& a) { a.product = "caf\xC3\xA9"; }, TavlinStatus::ErrorBadRequest},
      {"DEL in authorization", false, [](Arguments& a) { a.authorization = "pk\x7F"; }, TavlinStatus::ErrorBadRequest},
      {"a line break in sdkVersion", false, [](Arguments& a) { a.sdkVersion = "2\n"; }, TavlinStatus::ErrorBadRequest},
      {"a tab in fraudSdkVersion", false, [](Arguments& a) { a.fraudSdkVersion = "\t"; }, TavlinStatus::ErrorBadRequest},
      {"body-only arguments are not tested", false,
       [](Arguments& a) {
         a.userId = "user\t1";
         a.metadata = "\xC3\xA9\n";
       },
       TavlinStatus::ErrorNotSetup},
      {"not set up", false, [](Arguments&) {}, TavlinStatus::ErrorNotSetup},
      {"no authorization", true, [](Arguments& a) { a.authorization.reset(); }, TavlinStatus::ErrorPublishableKey},
      {"empty authorization", true, [](Arguments& a) { a.authorization = ""; }, TavlinStatus::ErrorPublishableKey},
      {"the header rule comes first", true, [](Arguments& a) { a.userAgent = "\x01"; }, TavlinStatus::ErrorBadRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.set_up && !Tavlin::IsSetUp()) Prepare();
    const int access_requests = location.access_requests();
    const int adapter_calls = ip_helper.adapter_calls();
    const std::size_t reports = errors.Count();
    Arguments a;
    c.change(a);
    const async::Task<TrackResult> call = Start(a);
    ASSERT_TRUE(call.IsCompleted()) << "a gate waits for nothing";
    EXPECT_EQ(call.Get(), Ended(c.status));
    EXPECT_TRUE(Logging::BufferForTesting().empty());
    EXPECT_EQ(location.access_requests(), access_requests);
    EXPECT_EQ(ip_helper.adapter_calls(), adapter_calls);
    EXPECT_EQ(errors.Count(), reports);
  }
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(VerifyFlowTest, TheLocationStepsExits) {
  struct Case {
    const char* name;
    std::function<void(FakeLocationService&)> script;
    TavlinStatus status;
    bool reported;
  };
  const Case cases[] = {
      {"access denied", [](FakeLocationService& l) { l.AnswerAccess(GeolocationAccessStatus::Denied); },
       TavlinStatus::ErrorPermissions, false},
      {"access unspecified", [](FakeLocationService& l) { l.AnswerAccess(GeolocationAccessStatus::Unspecified); },
       TavlinStatus::ErrorPermissions, false},
      {"access request fails as denied", [](FakeLocationService& l) { l.FailAccess(E_ACCESSDENIED); },
       TavlinStatus::ErrorPermissions, false},
      {"access request throws as denied", [](FakeLocationService& l) { l.ThrowOnAccess(E_ACCESSDENIED); },
       TavlinStatus::ErrorPermissions, false},
      {"position request fails as denied",
       [](FakeLocationService& l) {
         l.AnswerAccess(GeolocationAccessStatus::Allowed);
         l.FailFix(E_ACCESSDENIED);
       },
       TavlinStatus::ErrorPermissions, false},
      {"access request fails otherwise", [](FakeLocationService& l) { l.FailAccess(E_FAIL); },
       TavlinStatus::ErrorLocation, true},
      {"position request fails otherwise",
       [](FakeLocationService& l) {
         l.AnswerAccess(GeolocationAccessStatus::Allowed);
         l.FailFix(E_FAIL);
       },
       TavlinStatus::ErrorLocation, true},
      {"no position",
       [](FakeLocationService& l) {
         l.AnswerAccess(GeolocationAccessStatus::Allowed);
         l.AnswerFix(FakeLocationService::Position());
       },
       TavlinStatus::ErrorLocation, false},
  };
  Prepare();
  FakeLocationService fresh;
  platform::ScopedOverride<platform::LocationService> use(fresh);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logging::ResetForTesting();
    const std::size_t reports = errors.Count();
    c.script(fresh);
    EXPECT_EQ(Call(), Ended(c.status));
    EXPECT_EQ(errors.Count() - reports, c.reported ? 1u : 0u);
    // The started entry waits for the next upload.
    EXPECT_EQ(Messages(Logging::BufferForTesting()), std::vector<std::string>{kStarted});
  }
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(VerifyFlowTest, TheWholeCallFailsUnreportedOnAnUnusableAuthorizationOrCoordinate) {
  struct Case {
    const char* name;
    std::string authorization;
    FakeLocationService::Position position;
    std::string error;
  };
  const Case cases[] = {
      {"spaces only", "   ", nullptr, "The format of the Authorization header value is invalid."},
      {"a slash after the scheme", "pk/test", nullptr, "The format of the Authorization header value is invalid."},
      {"an equals sign after the scheme", "pk=test", nullptr, "The format of the Authorization header value is invalid."},
      {"an unreadable coordinate", kKey, std::make_shared<PositionOf<CoordinateThatCannotBeRead>>(),
       HResultError(E_FAIL).what()},
      {"no coordinate", kKey, platform::MakeGeopositionWithoutCoordinate(), "The position has no coordinate."},
  };
  Prepare();
  FakeLocationService fresh;
  platform::ScopedOverride<platform::LocationService> use(fresh);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh.AnswerAccess(GeolocationAccessStatus::Allowed);
    fresh.AnswerFix(c.position ? c.position : platform::MakeGeoposition({1, 2, 3, PositionSource::Satellite}));
    Arguments a;
    a.authorization = c.authorization;
    const async::Task<TrackResult> call = Start(a);
    ASSERT_TRUE(call.WaitFor(60s));
    EXPECT_TRUE(call.IsFaulted());
    EXPECT_EQ(MessageOf(call.Error()), c.error);
  }
  EXPECT_EQ(NewReports(), 0u);
  EXPECT_TRUE(server->Requests().empty());
}

// ---- A whole verification --------------------------------------------------

TEST_F(VerifyFlowTest, ASuccessfulCallSendsTheSignedBodyAndUploadsTheLog) {
  Prepare();
  EXPECT_EQ(Call(), (TrackResult{TavlinStatus::Success, 200, kTrackAnswer}));

  const auto uploads = WaitForUploads(1);
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/config?installId=" + install_id);
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/v1/track");
  for (const auto* r : {&requests[0], &requests[1]}) {
    EXPECT_EQ(r->Header("Authorization"), kKey);
    EXPECT_EQ(r->Header("X-Tavlin-Desktop-Device-Type"), "Windows");
    EXPECT_EQ(r->Header("X-Tavlin-SDK-Version"), "2.0.0");
    EXPECT_EQ(r->Header("X-Tavlin-Companion-App-Version"), "1.0.18");
    EXPECT_EQ(r->Header("X-Tavlin-Device-Type"), "Web");
    EXPECT_EQ(r->Header("X-Tavlin-User-Agent"), "Mozilla/5.0");
  }
  EXPECT_EQ(requests[0].Header("X-Tavlin-Body-Is-Token"), std::nullopt);
  EXPECT_EQ(requests[1].Header("X-Tavlin-Body-Is-Token"), "true");
  EXPECT_EQ(requests[1].Header("X-Tavlin-Product"), "verify");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/json; charset=utf-8");

  // The claims hold the track body's exact text, metadata object and all.
  EXPECT_EQ(TrackBodyText(requests[1].body, kDk),
            R"({"verified":true,"encrypted":false,"deviceType":"Web","sdkVersion":"2.0.0","installId":")" +
                install_id + R"(","deviceId":")" + kDeviceId +
                R"(","ssid":"Home","bssid":"00:1a:2b:3c:4d:5e","latitude":47.6062,"longitude":-122.3321,)"
                R"("accuracy":35,"nearbyWifi":[{"ssid":"Net1","bssid":"01:01:01:01:01:01","rssi":"-50"},)"
                R"({"ssid":"Net2","bssid":"02:02:02:02:02:02","rssi":"-70"},)"
                R"({"ssid":"Net3","bssid":"03:03:03:03:03:03","rssi":"-90"}],"mocked":false,"proxy":false,)"
                R"("macAddresses":["00:1a:2b:3c:4d:5e","66:77:88:99:aa:bb"],"fraudFailureReasons":[],)"
                R"("userId":"user-1","expectedCountryCode":"US","expectedStateCode":"WA",)"
                R"("expectedAddress":"1 Main St","product":"verify","reason":"login","transactionId":"tx-1",)"
                R"("fraudSdkVersion":"3.1.0","metadata":{"a": 1}})");

  // Both entries of the call go with the upload it started.
  const Json logs = Json::parse(uploads[0].body);
  EXPECT_EQ(logs.at("deviceId"), kDeviceId);
  EXPECT_EQ(logs.at("installId"), install_id);
  std::vector<std::string> uploaded;
  for (const auto& entry : logs.at("logs")) uploaded.push_back(entry.at("message").get<std::string>());
  EXPECT_EQ(uploaded, (std::vector<std::string>{kStarted, "TrackVerifiedRaw() completed with result OK"}));
  EXPECT_EQ(uploads[0].Header("X-Tavlin-Fraud-SDK-Version"), "3.1.0");
  EXPECT_TRUE(Logging::BufferForTesting().empty());
  EXPECT_EQ(NewReports(), 0u);
}

TEST_F(VerifyFlowTest, AbsentArgumentsLeaveTheirMembersOut) {
  Prepare();
  EXPECT_EQ(Call({kKey, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt})
                .Status,
            TavlinStatus::Success);
  WaitForUploads(1);
  const Json body = SentBody();
  for (const char* key : {"userId", "expectedCountryCode", "expectedStateCode", "expectedAddress", "product",
                          "reason", "transactionId", "fraudSdkVersion", "metadata"}) {
    EXPECT_FALSE(body.contains(key)) << key;
  }
  EXPECT_EQ(body.at("sdkVersion"), "1.0.18");
  const auto track = RequestsTo("/v1/track").at(0);
  EXPECT_EQ(track.Header("X-Tavlin-SDK-Version"), "1.0.18");
  EXPECT_EQ(track.Header("X-Tavlin-Product"), std::nullopt);
  EXPECT_EQ(track.Header("X-Tavlin-User-Agent"), std::nullopt);
}

TEST_F(VerifyFlowTest, AnAbsentInstallIdEndsTheConfigurationUrlAndLeavesTheBodyWithoutOne) {
  registry.Fail(FakeRegistry::Call::Open, "Software\\TavlinVerify", ERROR_ACCESS_DENIED);
  registry.PutDword(kSecureBootKey, "UEFISecureBootEnabled", 1);
  Verification::ResetForTesting();
  ASSERT_EQ(SetupAndWait(std::nullopt, kPort), TavlinStatus::ErrorPermissions);
  ASSERT_EQ(Tavlin::CachedInstallId(), std::nullopt);
  location.AnswerAccess(GeolocationAccessStatus::Allowed);
  location.AnswerFix({1, 2, 3, PositionSource::WiFi});

  EXPECT_EQ(Call().Status, TavlinStatus::Success);
  const auto uploads = WaitForUploads(1);
  EXPECT_EQ(RequestsTo("/v1/config").at(0).target, "/v1/config?installId=");
  EXPECT_FALSE(SentBody().contains("installId"));
  EXPECT_FALSE(Json::parse(uploads[0].body).contains("installId"));
}

TEST_F(VerifyFlowTest, CallsRunSideBySide) {
  Prepare();
  FakeLocationService fresh;
  platform::ScopedOverride<platform::LocationService> use(fresh);
  fresh.AnswerAccess(GeolocationAccessStatus::Allowed);
  auto first_fix = fresh.HoldFix();
  fresh.AnswerAccess(GeolocationAccessStatus::Allowed);
  fresh.AnswerFix({1, 2, 3, PositionSource::WiFi});

  const async::Task<TrackResult> first = Start({});
  Arguments second_arguments;
  second_arguments.transactionId = "tx-2";
  EXPECT_EQ(Call(second_arguments).Status, TavlinStatus::Success);
  EXPECT_FALSE(first.IsCompleted());
  first_fix.SetValue(platform::MakeGeoposition({4, 5, 6, PositionSource::Satellite}));
  EXPECT_EQ(Wait(first).Status, TavlinStatus::Success);

  WaitForUploads(2);
  EXPECT_EQ(SentBody(0).at("transactionId"), "tx-2");
  EXPECT_EQ(SentBody(1).at("transactionId"), "tx-1");
  EXPECT_EQ(SentBody(1).at("latitude"), 4);
  EXPECT_EQ(RequestsTo("/v1/config").size(), 2u);
}

// ---- The failure reasons ----------------------------------------------------

struct ReasonCase {
  const char* name;
  std::function<void(Machine&)> arrange;
  Reasons reasons;
  std::size_t reports;
  std::function<void(const Json& body)> check;
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class ReasonOrderTest : public VerifyFlowTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ReasonOrderTest, NamesEachFailedCheckInOrder) {
  Machine machine;
  GetParam().arrange(machine);
  Prepare(machine);
  EXPECT_EQ(Call().Status, TavlinStatus::Success);
  WaitForUploads(1);
  const Json body = SentBody();
  EXPECT_EQ(body.at("fraudFailureReasons").get<Reasons>(), GetParam().reasons);
  EXPECT_EQ(NewReports(), GetParam().reports) << ::testing::PrintToString(errors.Messages());
  if (GetParam().check) GetParam().check(body);
}

std::size_t Count(const Json& body, const char* key) {
  return body.contains(key) ? body.at(key).size() : static_cast<std::size_t>(-1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReasonOrderTest,
    ::testing::Values(
        ReasonCase{"NoWifiAdapter", [](Machine& m) { m.wifi_adapter = false; }, {kWifiNotConnected}, 0,
                   [](const Json& b) {
                     EXPECT_FALSE(b.contains("ssid"));
                     EXPECT_FALSE(b.contains("bssid"));
                     EXPECT_FALSE(b.contains("nearbyWifi"));
                   }},
        ReasonCase{"NotConnectedAndAFailedScan",
                   [](Machine& m) {
                     m.connected = false;
                     m.scan_error = ERROR_ACCESS_DENIED;
                   },
                   {kWifiNotConnected, kWifiNotConnected}, 1,
                   [](const Json& b) {
                     EXPECT_FALSE(b.contains("ssid"));
                     EXPECT_EQ(b.at("nearbyWifi"), Json::array());
                   }},
        ReasonCase{"TwoNearbyEntries", [](Machine& m) { m.nearby = Spread(2); }, {kNotEnoughWifi}, 0,
                   [](const Json& b) { EXPECT_EQ(Count(b, "nearbyWifi"), 2u); }},
        ReasonCase{"NoNearbyEntries", [](Machine& m) { m.nearby.clear(); }, {kNotEnoughWifi}, 0,
                   [](const Json& b) { EXPECT_EQ(b.at("nearbyWifi"), Json::array()); }},
        ReasonCase{"ClusteredSignals", [](Machine& m) { m.nearby = Clustered(5); }, {kWifiSpoofing}, 0,
                   [](const Json& b) { EXPECT_EQ(Count(b, "nearbyWifi"), 5u); }},
        ReasonCase{"EntriesThatCannotBeWritten",
                   [](Machine& m) {
                     m.nearby = Spread(2);
                     m.regional_settings_fail = true;
                   },
                   {kNotEnoughWifi, kWifiNotConnected}, 1,
                   [](const Json& b) { EXPECT_EQ(b.at("nearbyWifi"), Json::array()); }},
        ReasonCase{"ClusteringIsJudgedOnAScanThatCouldNotBeWritten",
                   [](Machine& m) {
                     m.nearby = Clustered(5);
                     m.regional_settings_fail = true;
                   },
                   {kWifiNotConnected, kWifiSpoofing}, 1, nullptr},
        ReasonCase{"InsecureBoot", [](Machine& m) { m.secure_boot = false; }, {kInsecureBoot}, 0, nullptr},
        ReasonCase{"DisallowedConnection", [](Machine& m) { m.disallowed_client = true; }, {kDisallowed}, 0,
                   [](const Json& b) { EXPECT_EQ(b.at("disallowedConnection"), "curl"); }},
        ReasonCase{"ScreenSharing", [](Machine& m) { m.processes = {"AnyDesk.exe", "Zoom.exe"}; }, {kSharingApp}, 0,
                   [](const Json& b) {
                     EXPECT_EQ(b.at("knownScreenSharingApp"), "anydesk");
                     EXPECT_FALSE(b.contains("nonFailingKnownScreenSharingApp"));
                   }},
        ReasonCase{"OnlyANonFailingSharingProgram", [](Machine& m) { m.processes = {"Zoom.exe"}; }, {}, 0,
                   [](const Json& b) {
                     EXPECT_FALSE(b.contains("knownScreenSharingApp"));
                     EXPECT_EQ(b.at("nonFailingKnownScreenSharingApp"), "zoom");
                   }},
        ReasonCase{"InjectedInput59Point9SecondsAgo", [](Machine& m) { m.injected_seconds_ago = 59.9; },
                   {kVirtualInput}, 0, nullptr},
        ReasonCase{"InjectedInputExactly60SecondsAgo", [](Machine& m) { m.injected_seconds_ago = 60.0; }, {}, 0,
                   nullptr},
        ReasonCase{"InjectedInputInTheFuture", [](Machine& m) { m.injected_seconds_ago = -5; }, {kVirtualInput}, 0,
                   nullptr},
        ReasonCase{"MockProvider", [](Machine& m) { m.source = PositionSource::Default; }, {kMockProvider}, 0,
                   [](const Json& b) { EXPECT_EQ(b.at("mocked"), true); }},
        ReasonCase{"FakeGpsDriver", [](Machine& m) { m.fake_gps = true; }, {kSpoofingApp}, 0,
                   [](const Json& b) { EXPECT_EQ(b.at("mocked"), true); }},
        ReasonCase{"MockProviderProbeFails", [](Machine& m) { m.source_fails = true; }, {kMockProvider}, 1,
                   [](const Json& b) { EXPECT_EQ(b.at("mocked"), false); }},
        ReasonCase{"MockProviderProbeFailsWithAFakeGpsDriver",
                   [](Machine& m) {
                     m.source_fails = true;
                     m.fake_gps = true;
                   },
                   {kMockProvider, kSpoofingApp}, 1, [](const Json& b) { EXPECT_EQ(b.at("mocked"), true); }},
        ReasonCase{"SystemProxy", [](Machine& m) { m.proxy = ProxyAnswer::Proxy; }, {kProxy}, 0,
                   [](const Json& b) { EXPECT_EQ(b.at("proxy"), true); }},
        ReasonCase{"ProxyProbeFails", [](Machine& m) { m.proxy = ProxyAnswer::Fails; }, {kProxy}, 1,
                   [](const Json& b) { EXPECT_EQ(b.at("proxy"), false); }},
        ReasonCase{"InterfacesCannotBeListed", [](Machine& m) { m.adapters_fail = true; },
                   {kWifiNotConnected, kWifiNotConnected, kMacAddresses}, 3,
                   [](const Json& b) {
                     EXPECT_FALSE(b.contains("macAddresses"));
                     EXPECT_EQ(b.at("nearbyWifi"), Json::array());
                   }},
        ReasonCase{"EverythingFails",
                   [](Machine& m) {
                     m.connected = false;
                     m.secure_boot = false;
                     m.disallowed_client = true;
                     m.nearby = Spread(1);
                     m.processes = {"mstsc.exe"};
                     m.injected_seconds_ago = 1;
                     m.source = PositionSource::Default;
                     m.fake_gps = true;
                     m.proxy = ProxyAnswer::Proxy;
                   },
                   {kWifiNotConnected, kInsecureBoot, kDisallowed, kNotEnoughWifi, kSharingApp, kVirtualInput,
                    kMockProvider, kSpoofingApp, kProxy},
                   0, nullptr}),
    [](const ::testing::TestParamInfo<ReasonCase>& case_info) { return std::string(case_info.param.name); });

// ---- The configuration ------------------------------------------------------

const std::string kSecretKey = "sk_live_4eC39HqLyjWDarjtT1zdp7dc";

struct ConfigCase {
  const char* name;
  int http_status;
  std::string text;
  TavlinStatus status;
  bool reported;
  std::optional<std::int32_t> code;  // passed through with the text
  std::optional<std::string> key;    // the call goes on, signing with it
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigurationTest : public VerifyFlowTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigurationTest, DecidesWhetherTheCallGoesOn) {
  const ConfigCase& c = GetParam();
  AnswerConfiguration(c.text, c.http_status);
  Prepare();
  const TrackResult result = Call();
  if (c.key) {
    EXPECT_EQ(result, (TrackResult{TavlinStatus::Success, 200, kTrackAnswer}));
    WaitForUploads(1);
    EXPECT_EQ(SentBody(0, *c.key).at("fraudFailureReasons"), Json::array());
    return;
  }
  if (c.code) {
    EXPECT_EQ(result, (TrackResult{TavlinStatus::Success, c.code, c.text}));
  } else {
    EXPECT_EQ(result, Ended(c.status));
  }
  EXPECT_EQ(NewReports(), c.reported ? 1u : 0u);
  for (const auto& message : errors.Messages()) {
    EXPECT_EQ(message.find(kSecretKey.substr(8, 6)), std::string::npos) << message;
  }
  // Nothing follows: no check after the configuration, no track request,
  // no completion entry, no upload.
  EXPECT_EQ(processes.snapshots(), 0);
  EXPECT_EQ(proxy_settings.readings(), 1);
  EXPECT_EQ(server->Requests().size(), 1u);
  EXPECT_EQ(Messages(Logging::BufferForTesting()), std::vector<std::string>{kStarted});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationTest,
    ::testing::Values(
        ConfigCase{"ErrorCodeWithAKey", 200, R"({"meta":{"code":400,"message":"Bad key"},"dk":"k"})",
                   TavlinStatus::Success, false, 400, std::nullopt},
        ConfigCase{"ErrorCodeWithoutAKey", 401, R"({"meta":{"code":401}})", TavlinStatus::Success, false, 401,
                   std::nullopt},
        ConfigCase{"CodeBelow400WithoutAKey", 200, R"({"meta":{"code":399}})", TavlinStatus::ErrorNetwork, false,
                   std::nullopt, std::nullopt},
        ConfigCase{"Null", 200, "null", TavlinStatus::ErrorNetwork, false, std::nullopt, std::nullopt},
        ConfigCase{"NoKey", 200, R"({"warning":{"param":"installId","issue":"unknown"}})", TavlinStatus::ErrorNetwork,
                   false, std::nullopt, std::nullopt},
        ConfigCase{"KeyInOtherLetterCase", 200, R"({"DK":"k"})", TavlinStatus::ErrorNetwork, false, std::nullopt,
                   std::nullopt},
        ConfigCase{"HtmlErrorPage", 500, "<html><body>Internal error</body></html>", TavlinStatus::ErrorConfig, true,
                   std::nullopt, std::nullopt},
        ConfigCase{"CodeOutOfRange", 200, R"({"meta":{"code":40000},"dk":"k"})", TavlinStatus::ErrorConfig, true,
                   std::nullopt, std::nullopt},
        ConfigCase{"TruncatedInsideTheKey", 200, R"({"dk":")" + kSecretKey.substr(0, 20), TavlinStatus::ErrorConfig,
                   true, std::nullopt, std::nullopt},
        ConfigCase{"MalformedAfterTheKey", 200, R"({"dk":")" + kSecretKey + R"(" )" + kSecretKey + "}",
                   TavlinStatus::ErrorConfig, true, std::nullopt, std::nullopt},
        ConfigCase{"ServerErrorWithAUsableConfiguration", 500, R"({"dk":"k500"})", TavlinStatus::Success, false,
                   std::nullopt, "k500"},
        ConfigCase{"EmptyKey", 200, R"({"dk":"","meta":{"code":200}})", TavlinStatus::Success, false, std::nullopt,
                   ""}),
    [](const ::testing::TestParamInfo<ConfigCase>& case_info) { return std::string(case_info.param.name); });

TEST_F(VerifyFlowTest, ARefusedServerKeyFailsTheConfigurationRequest) {
  Prepare();
  SslPinning::ScopedPinsForTesting other_pin({std::string(64, '0')});
  EXPECT_EQ(Call(), Ended(TavlinStatus::ErrorConfig));
  ASSERT_EQ(NewReports(), 1u);
  try {
    std::rethrow_exception(errors.Errors().back());
  } catch (const net::HttpRequestError& e) {
    EXPECT_EQ(e.kind(), net::HttpRequestErrorKind::SecureConnectionError);
  } catch (...) {
    ADD_FAILURE() << "not a failed secure connection: " << errors.Messages().back();
  }
  EXPECT_EQ(Messages(Logging::BufferForTesting()),
            (std::vector<std::string>{kStarted, "SSL pin validation failed"}));
  EXPECT_TRUE(server->Requests().empty());
}

// ---- The track request ------------------------------------------------------

TEST_F(VerifyFlowTest, EveryTrackAnswerIsPassedOnAndNamedInTheCompletionEntry) {
  struct Case {
    int status;
    const char* name;
  };
  const Case cases[] = {{429, "TooManyRequests"}, {500, "InternalServerError"}, {201, "Created"}, {299, "299"}};
  Prepare();
  FakeLocationService fresh;
  platform::ScopedOverride<platform::LocationService> use(fresh);
  std::size_t uploads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fresh.AnswerAccess(GeolocationAccessStatus::Allowed);
    fresh.AnswerFix({1, 2, 3, PositionSource::WiFi});
    AnswerTrack(c.status);
    EXPECT_EQ(Call(), (TrackResult{TavlinStatus::Success, c.status, kTrackAnswer}));
    const Json logs = Json::parse(WaitForUploads(++uploads).back().body);
    EXPECT_EQ(logs.at("logs").back().at("message"), std::string("TrackVerifiedRaw() completed with result ") + c.name);
  }
  EXPECT_EQ(NewReports(), 0u);
}

TEST_F(VerifyFlowTest, ATrackRequestThatTimesOutEndsWithErrorTrackAndLeavesTheEntries) {
  Prepare();
  ScopedVerificationApiForTesting short_time_out(server->BaseUrl(), 2s);
  HoldTrack();
  EXPECT_EQ(Call(), Ended(TavlinStatus::ErrorTrack));
  ReleaseTrack();
  ASSERT_EQ(NewReports(), 1u);
  try {
    std::rethrow_exception(errors.Errors().back());
  } catch (const net::HttpTimeoutError& e) {
    EXPECT_EQ(e.timeout(), 2s);
  } catch (...) {
    ADD_FAILURE() << "not a time-out: " << errors.Messages().back();
  }
  EXPECT_EQ(Messages(Logging::BufferForTesting()), std::vector<std::string>{kStarted});
  EXPECT_TRUE(RequestsTo("/v1/logs").empty());
}

TEST_F(VerifyFlowTest, ABodyThatCannotBeWrittenEndsWithErrorTrackBeforeAnyRequest) {
  Prepare();
  FakeLocationService fresh;
  platform::ScopedOverride<platform::LocationService> use(fresh);
  fresh.AnswerAccess(GeolocationAccessStatus::Allowed);
  fresh.AnswerFix({std::numeric_limits<double>::quiet_NaN(), 2, 3, PositionSource::WiFi});
  EXPECT_EQ(Call(), Ended(TavlinStatus::ErrorTrack));
  EXPECT_EQ(NewReports(), 1u);
  EXPECT_TRUE(RequestsTo("/v1/track").empty());
  EXPECT_EQ(Messages(Logging::BufferForTesting()), std::vector<std::string>{kStarted});
}

// ---- The headers as they go on the wire ---------------------------------------

TEST_F(VerifyFlowTest, TheDefaultHeadersGoInTheirOrderWithEmptyValuesKept) {
  struct Case {
    std::optional<std::string> sdk_version;
    std::optional<std::string> user_agent;
    std::vector<std::string> headers;
    std::string body_sdk_version;
  };
  const std::vector<std::string> common = {"Authorization: pk_test_123", "X-Tavlin-Desktop-Device-Type: Windows"};
  const Case cases[] = {
      {std::nullopt, std::nullopt,
       {"X-Tavlin-SDK-Version: 1.0.18", "X-Tavlin-Companion-App-Version: 1.0.18", "X-Tavlin-Device-Type: Web"},
       "1.0.18"},
      {"", "",
       {"X-Tavlin-SDK-Version:", "X-Tavlin-Companion-App-Version: 1.0.18", "X-Tavlin-Device-Type: Web",
        "X-Tavlin-User-Agent:"},
       ""},
      {"2.0.0", "Mozilla/5.0",
       {"X-Tavlin-SDK-Version: 2.0.0", "X-Tavlin-Companion-App-Version: 1.0.18", "X-Tavlin-Device-Type: Web",
        "X-Tavlin-User-Agent: Mozilla/5.0"},
       "2.0.0"},
  };
  RawHttpServer raw(chain, [](const std::string& request) {
    const std::string body = request.rfind("GET /v1/config", 0) == 0 ? R"({"dk":"k"})" : "{}";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  });
  ScopedVerificationApiForTesting use_raw(raw.BaseUrl());
  Prepare();
  FakeLocationService fresh;
  platform::ScopedOverride<platform::LocationService> use(fresh);
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body_sdk_version);
    fresh.AnswerAccess(GeolocationAccessStatus::Allowed);
    fresh.AnswerFix({1, 2, 3, PositionSource::WiFi});
    Arguments a;
    a.sdkVersion = c.sdk_version;
    a.userAgent = c.user_agent;
    ASSERT_EQ(Call(a).Status, TavlinStatus::Success);
    seen += 3;  // the configuration, the track request and the upload
    ASSERT_TRUE(WaitUntil([&] { return raw.Requests().size() >= seen; }));
    const auto requests = raw.Requests();
    const std::string& config = requests[seen - 3];
    const std::string& track = requests[seen - 2];

    std::vector<std::string> expected = common;
    expected.insert(expected.end(), c.headers.begin(), c.headers.end());
    auto without_host = [](std::vector<std::string> lines) {
      EXPECT_TRUE(!lines.empty() && lines[0].rfind("Host: ", 0) == 0);
      lines.erase(lines.begin());
      return lines;
    };
    EXPECT_EQ(config.substr(0, config.find("\r\n")), "GET /v1/config?installId=" + install_id + " HTTP/1.1");
    EXPECT_EQ(without_host(RawHttpServer::HeaderLines(config)), expected);

    const std::string track_body = track.substr(track.find("\r\n\r\n") + 4);
    expected.insert(expected.end(), {"X-Tavlin-Body-Is-Token: true", "X-Tavlin-Product: verify",
                                     "Content-Type: application/json; charset=utf-8",
                                     "Content-Length: " + std::to_string(track_body.size())});
    EXPECT_EQ(track.substr(0, track.find("\r\n")), "POST /v1/track HTTP/1.1");
    EXPECT_EQ(without_host(RawHttpServer::HeaderLines(track)), expected);
    EXPECT_EQ(Json::parse(TrackBodyText(track_body, "k")).at("sdkVersion"), c.body_sdk_version);
  }
}

// ---- The parts -------------------------------------------------------------

TEST_F(VerifyFlowTest, ANearbyEntryCarriesItsLevelWithTheUsersMinusSign) {
  struct Case {
    std::int32_t level;
    const char* minus;
    const char* rssi;
  };
  const Case cases[] = {{-70, "-", "-70"},
                        {-70, "\xE2\x88\x92", "\xE2\x88\x92" "70"},
                        {-100, "\xE2\x80\x8E-", "\xE2\x80\x8E-100"},
                        {0, "\xE2\x88\x92", "0"},
                        {5, "\xE2\x88\x92", "5"}};
  for (const Case& c : cases) {
    regional_settings.SetLocaleInfo(LOCALE_SNEGATIVESIGN, c.minus);
    const NearbyWifi nearby = ToNearbyWifi({std::nullopt, "00:1A:2B:3C:4D:5E", c.level});
    EXPECT_EQ(nearby.Rssi, c.rssi) << c.level;
    EXPECT_EQ(nearby.Ssid, std::nullopt);
    EXPECT_EQ(nearby.Bssid, "00:1A:2B:3C:4D:5E");
  }
  EXPECT_EQ(ToNearbyWifi({"", "AA:BB:CC:DD:EE:FF", -50}).Ssid, "");
  regional_settings.Fail(true);
  EXPECT_THROW(ToNearbyWifi({"x", "AA:BB:CC:DD:EE:FF", -50}), Win32Error);
}

TEST(CreateToken, WrapsTheBodyTextAsTheOnePayloadStringAndSignsIt) {
  struct Case {
    std::string body;
    std::string key;
    std::string claims;
  };
  const Case cases[] = {
      {R"({"verified":true})", "k", R"({"payload":"{\u0022verified\u0022:true}"})"},
      {"{\"name\":\"\xC3\xA9\"}", "k\xC3\xA9", R"({"payload":"{\u0022name\u0022:\u0022\u00E9\u0022}"})"},
      {"{\"x\":\"\xFF\"}", "", R"({"payload":"{\u0022x\u0022:\u0022\uFFFD\u0022}"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifiedClaims(Tavlin::CreateToken(c.body, c.key), c.key), c.claims) << c.body;
  }
}

TEST(HttpStatusName, IsTheNameOfTheCodeOrItsNumber) {
  const std::pair<int, const char*> cases[] = {
      {100, "Continue"},          {200, "OK"},
      {203, "NonAuthoritativeInformation"},
      {226, "IMUsed"},            {306, "Unused"},
      {307, "RedirectKeepVerb"},  {413, "RequestEntityTooLarge"},
      {416, "RequestedRangeNotSatisfiable"},
      {429, "TooManyRequests"},   {451, "UnavailableForLegalReasons"},
      {505, "HttpVersionNotSupported"},
      {511, "NetworkAuthenticationRequired"},
      {209, "209"},               {418, "418"},
      {599, "599"},               {0, "0"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(net::HttpStatusName(code), name) << code;
}

}  // namespace
}  // namespace testing
}  // namespace tavlin
