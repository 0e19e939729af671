#pragma once
// The JSON bodies exchanged with the verification API, as plain records.
// A text, list or record member is absent until it is set and is then left
// out of the written JSON; booleans start false and numbers 0. Member names
// follow the JSON keys with a capital first letter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavlin {

// One nearby access point of the track body.
struct NearbyWifi {
  std::optional<std::string> Ssid;
  std::optional<std::string> Bssid;
  std::optional<std::string> Rssi;  // dBm as a decimal integer text
};

// The device observations that the verify flow signs and sends.
struct TrackBody {
  bool Verified = false;
  bool Encrypted = false;
  std::optional<std::string> DeviceType;
  std::optional<std::string> SdkVersion;
  std::optional<std::string> InstallId;
  std::optional<std::string> DeviceId;
  std::optional<std::string> Ssid;
  std::optional<std::string> Bssid;
  std::optional<std::string> DisallowedConnection;
  double Latitude = 0;
  double Longitude = 0;
  double Accuracy = 0;
  std::optional<std::vector<tavlin::NearbyWifi>> NearbyWifi;
  std::optional<std::string> KnownScreenSharingApp;
  std::optional<std::string> NonFailingKnownScreenSharingApp;
  bool Mocked = false;
  bool Proxy = false;
  std::optional<std::vector<std::string>> MacAddresses;
  std::optional<std::vector<std::string>> FraudFailureReasons;
  std::optional<std::string> UserId;
  std::optional<std::string> ExpectedCountryCode;
  std::optional<std::string> ExpectedStateCode;
  std::optional<std::string> ExpectedAddress;
  std::optional<std::string> Product;
  std::optional<std::string> Reason;
  std::optional<std::string> TransactionId;
  std::optional<std::string> FraudSdkVersion;
  // Written by MetadataConverter: a JSON object as it is, anything else as a string.
  std::optional<std::string> Metadata;
};

// The claims of the track token: the track body's JSON text as one string.
struct JwtInner {
  std::optional<std::string> Payload;
};

// The body of the track request.
struct TokenWrapper {
  std::optional<std::string> Token;
};

// One entry of the SDK's log.
struct LogEntry {
  std::optional<std::string> Message;
  std::optional<std::string> Level;
  std::optional<std::string> CreatedAt;  // yyyy-MM-ddTHH:mm:ss.fffzzz
};

// The body of the log upload.
struct LogsPayload {
  std::optional<std::string> DeviceId;
  std::optional<std::string> InstallId;
  std::optional<std::vector<LogEntry>> Logs;
};

struct TavlinConfigMeta {
  std::int16_t Code = 0;
  std::optional<std::string> Message;

  bool operator==(const TavlinConfigMeta&) const = default;
};

struct TavlinConfigWarning {
  std::optional<std::string> Param;
  std::optional<std::string> Issue;

  bool operator==(const TavlinConfigWarning&) const = default;
};

// The answer of the configuration request.
struct TavlinConfig {
  std::optional<std::string> Dk;  // the signing key of the track token
  std::optional<TavlinConfigMeta> Meta;
  std::optional<TavlinConfigWarning> Warning;

  bool operator==(const TavlinConfig&) const = default;
};

}  // namespace tavlin
