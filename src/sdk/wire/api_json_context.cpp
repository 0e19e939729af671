/*
 * Turns the track body, the token records and the log upload into JSON text, and reads the
 * configuration answer back into a TavlinConfig. Each Write overload gives WriteObject a function
 * that emits the members in a fixed order through small helpers. Reading is a state machine fed by
 * ParseJson: a key decides which value is expected next, and the value event then stores it, skips
 * it or fails with its path. The working state lives in a writer or reader local to one call. In
 * the verify flow the configuration is read first; the body's text then becomes JwtInner's
 * payload, and the signed result goes into TokenWrapper.
 */
#include "sdk/wire/api_json_context.h"

#include <limits>

#include "base/text/utf.h"
#include "sdk/wire/json_writer.h"
#include "sdk/wire/metadata_converter.h"

namespace tavlin {
namespace {

// ---- Writing -------------------------------------------------------------

constexpr JsonKey kVerified("verified");
constexpr JsonKey kEncrypted("encrypted");
constexpr JsonKey kDeviceType("deviceType");
constexpr JsonKey kSdkVersion("sdkVersion");
constexpr JsonKey kInstallId("installId");
constexpr JsonKey kDeviceId("deviceId");
constexpr JsonKey kSsid("ssid");
constexpr JsonKey kBssid("bssid");
constexpr JsonKey kDisallowedConnection("disallowedConnection");
constexpr JsonKey kLatitude("latitude");
constexpr JsonKey kLongitude("longitude");
constexpr JsonKey kAccuracy("accuracy");
constexpr JsonKey kNearbyWifi("nearbyWifi");
constexpr JsonKey kKnownScreenSharingApp("knownScreenSharingApp");
constexpr JsonKey kNonFailingKnownScreenSharingApp("nonFailingKnownScreenSharingApp");
constexpr JsonKey kMocked("mocked");
constexpr JsonKey kProxy("proxy");
constexpr JsonKey kMacAddresses("macAddresses");
constexpr JsonKey kFraudFailureReasons("fraudFailureReasons");
constexpr JsonKey kUserId("userId");
constexpr JsonKey kExpectedCountryCode("expectedCountryCode");
constexpr JsonKey kExpectedStateCode("expectedStateCode");
constexpr JsonKey kExpectedAddress("expectedAddress");
constexpr JsonKey kProduct("product");
constexpr JsonKey kReason("reason");
constexpr JsonKey kTransactionId("transactionId");
constexpr JsonKey kFraudSdkVersion("fraudSdkVersion");
constexpr JsonKey kMetadata("metadata");
// The keys from here on belong to the smaller records. Those records also reuse earlier keys: a
// nearby network uses kSsid and kBssid, and the log upload uses kDeviceId and kInstallId, so
// changing one of these four changes two records.
constexpr JsonKey kRssi("rssi");
constexpr JsonKey kPayload("payload");
constexpr JsonKey kToken("token");
constexpr JsonKey kLogs("logs");
constexpr JsonKey kMessage("message");
constexpr JsonKey kLevel("level");
constexpr JsonKey kCreatedAt("createdAt");

// An absent text leaves out the whole member rather than writing null, while an empty text is
// present and is written.
template <std::size_t N>
void WriteText(JsonWriter& writer, const JsonKey<N>& key, const std::optional<std::string>& value) {
  if (!value) return;
  writer.Key(key.View());
  writer.String(*value);
}

// Unlike the optional texts and lists, flags and numbers have no absent state here, so the member
// appears even when no check has set it.
template <std::size_t N>
void WriteBool(JsonWriter& writer, const JsonKey<N>& key, bool value) {
  writer.Key(key.View());
  writer.Bool(value);
}

template <std::size_t N>
void WriteNumber(JsonWriter& writer, const JsonKey<N>& key, double value) {
  writer.Key(key.View());
  writer.Number(value);
}

// WriteList picks among the WriteElement overloads by element type; a list of another record type
// needs its own overload.
void WriteElement(JsonWriter& writer, const std::string& text) { writer.String(text); }

void WriteElement(JsonWriter& writer, const NearbyWifi& wifi) {
  writer.StartObject();
  WriteText(writer, kSsid, wifi.Ssid);
  WriteText(writer, kBssid, wifi.Bssid);
  WriteText(writer, kRssi, wifi.Rssi);
  writer.EndObject();
}

void WriteElement(JsonWriter& writer, const LogEntry& entry) {
  writer.StartObject();
  WriteText(writer, kMessage, entry.Message);
  WriteText(writer, kLevel, entry.Level);
  WriteText(writer, kCreatedAt, entry.CreatedAt);
  writer.EndObject();
}

// Absent and empty differ on the wire: no list leaves out the key, an empty one writes an empty
// array. The verify flow uses both for nearbyWifi: absent without a Wi-Fi adapter, empty when the
// scan failed.
template <std::size_t N, typename Element>
void WriteList(JsonWriter& writer, const JsonKey<N>& key,
               const std::optional<std::vector<Element>>& list) {
  if (!list) return;
  writer.Key(key.View());
  writer.StartArray();
  for (const Element& element : *list) WriteElement(writer, element);
  writer.EndArray();
}

// One record as a JSON object: `members` writes its members in table order.
template <typename Members>
std::string WriteObject(const Members& members) {
  JsonWriter writer;
  writer.StartObject();
  members(writer);
  writer.EndObject();
  return writer.Take();
}

// ---- Reading -------------------------------------------------------------

// Reads a TavlinConfig from the event stream: known members by exact key,
// every other member skipped with its whole value, a later duplicate
// replacing the earlier one.
class TavlinConfigReader final : public JsonEvents {
 public:
  bool is_null() const { return is_null_; }
  std::optional<TavlinConfig>& result() { return result_; }

  // A null clears a text, meta or warning, so it also undoes an earlier duplicate:
  // {"dk":"a","dk":null} ends without a Dk. The code has no absent state here, so null is a
  // mismatch for it.
  bool Null() override {
    if (skipping_ > 0) return true;
    switch (expect_) {
      case Expect::Document: is_null_ = true; return Done();
      case Expect::Text: text_target_->reset(); return Done();
      case Expect::Meta: result_->Meta.reset(); return Done();
      case Expect::Warning: result_->Warning.reset(); return Done();
      case Expect::Code: return Mismatch("a signed 16-bit integer");
      case Expect::Skip: return Done();
    }
    return false;
  }
  bool Bool(bool) override { return Scalar(); }
  bool Integer(std::int64_t value) override {
    if (skipping_ == 0 && expect_ == Expect::Code) return Code(value >= kCodeMin && value <= kCodeMax, value);
    return Scalar();
  }
  // The bound is compared as unsigned, before the cast. 18446744073709551615 would turn into -1
  // when cast and pass a signed range check; here it is refused.
  bool Unsigned(std::uint64_t value) override {
    if (skipping_ == 0 && expect_ == Expect::Code) {
      return Code(value <= static_cast<std::uint64_t>(kCodeMax), static_cast<std::int64_t>(value));
    }
    return Scalar();
  }
  // A number reported through this event is a mismatch for code whatever its value; in a skipped
  // member it is ignored.
  bool OtherNumber(std::string_view) override { return Scalar(); }
  bool String(std::string& value) override {
    if (skipping_ == 0 && expect_ == Expect::Text) {
      *text_target_ = std::move(value);
      return Done();
    }
    return Scalar();
  }
  // Skip is set before the lookup, so a name unknown in the current object has its value ignored.
  // Keys inside a skipped value return early and leave key_ and expect_ as they were, which keeps
  // error paths right.
  bool Key(std::string& name) override {
    if (skipping_ > 0) return true;
    key_ = name;
    expect_ = Expect::Skip;
    switch (in_) {
      case In::Root:
        if (name == "dk") ExpectText(&result_->Dk);
        else if (name == "meta") expect_ = Expect::Meta;
        else if (name == "warning") expect_ = Expect::Warning;
        break;
      case In::Meta:
        if (name == "code") expect_ = Expect::Code;
        else if (name == "message") ExpectText(&result_->Meta->Message);
        break;
      case In::Warning:
        if (name == "param") ExpectText(&result_->Warning->Param);
        else if (name == "issue") ExpectText(&result_->Warning->Issue);
        break;
      case In::Nothing: break;
    }
    return true;
  }
  // The emplace calls start a fresh record, so a duplicate meta replaces the earlier one whole and
  // does not merge: with {"meta":{"message":"a"},"meta":{"code":5}} the first message is gone.
  bool StartObject() override {
    if (skipping_ > 0 || expect_ == Expect::Skip) return Nest();
    switch (expect_) {
      case Expect::Document: result_.emplace(); return Enter(In::Root);
      case Expect::Meta: result_->Meta.emplace(); return Enter(In::Meta);
      case Expect::Warning: result_->Warning.emplace(); return Enter(In::Warning);
      default: return Mismatch(ExpectedType());
    }
  }
  bool EndObject() override {
    if (skipping_ > 0) return Unnest();
    // The end of meta or warning returns to the root, the end of the root
    // to nothing: no value may follow.
    in_ = in_ == In::Root ? In::Nothing : In::Root;
    // Without this, a bad dk after meta would be reported at $.meta.dk instead of $.dk.
    record_ = {};
    expect_ = Expect::Skip;
    return true;
  }
  bool StartArray() override {
    if (skipping_ > 0 || expect_ == Expect::Skip) return Nest();
    return Mismatch(ExpectedType());
  }
  // No depth check is needed: StartArray accepts an array only as part of a skipped value, so
  // skipping_ is at least 1 here.
  bool EndArray() override { return Unnest(); }

 private:
  static constexpr std::int64_t kCodeMin = std::numeric_limits<std::int16_t>::min();
  static constexpr std::int64_t kCodeMax = std::numeric_limits<std::int16_t>::max();

  // The object whose members are being read. Known records nest only one level below the root, so
  // EndObject can work out the parent without a stack; a deeper record would need one.
  enum class In { Nothing, Root, Meta, Warning };
  enum class Expect { Document, Text, Meta, Warning, Code, Skip };

  // The target points into result_. It stays valid because Key sets it anew for each text member,
  // after the StartObject that created the enclosing record.
  void ExpectText(std::optional<std::string>* target) {
    expect_ = Expect::Text;
    text_target_ = target;
  }
  bool Done() {
    expect_ = Expect::Skip;
    return true;
  }
  bool Scalar() {
    if (skipping_ > 0 || expect_ == Expect::Skip) return true;
    return Mismatch(ExpectedType());
  }
  bool Code(bool in_range, std::int64_t value) {
    if (!in_range) return Mismatch("a signed 16-bit integer");
    result_->Meta->Code = static_cast<std::int16_t>(value);
    return Done();
  }
  bool Enter(In where) {
    if (where != In::Root) record_ = where == In::Meta ? "meta" : "warning";
    in_ = where;
    expect_ = Expect::Skip;
    return true;
  }
  // Counts open containers inside an ignored value. For {"x":[{"a":1}]} the depth goes 1 at the
  // array, 2 at the object, then back to 1 and 0, after which the root's own end is handled
  // normally.
  bool Nest() {
    ++skipping_;
    return true;
  }
  bool Unnest() {
    if (--skipping_ == 0) expect_ = Expect::Skip;
    return true;
  }
  const char* ExpectedType() const {
    switch (expect_) {
      case Expect::Document: return "an object or null";
      case Expect::Text: return "a string or null";
      case Expect::Meta:
      case Expect::Warning: return "an object or null";
      case Expect::Code: return "a signed 16-bit integer";
      case Expect::Skip: break;
    }
    return "a value";
  }
  // Builds the path from the state at the failing value: {"meta":{"code":"x"}} gives $.meta.code,
  // a meta that is an array gives $.meta, and a wrong top-level value gives just $.
  bool Mismatch(const char* expected) {
    std::string path = "$";
    if (!record_.empty()) path.append(".").append(record_);
    if (expect_ != Expect::Document) path += "." + key_;
    return Fail("The JSON value at " + path + " is not " + expected + ".");
  }

  std::optional<TavlinConfig> result_;
  bool is_null_ = false;
  In in_ = In::Nothing;
  Expect expect_ = Expect::Document;
  std::optional<std::string>* text_target_ = nullptr;
  int skipping_ = 0;         // depth inside a skipped value
  std::string key_;          // the key of the value that comes next
  std::string_view record_;  // "meta" or "warning" while inside one
};

}  // namespace

// The local static is initialized once, even when calls on several workers reach it together.
const ApiJsonContext& ApiJsonContext::Default() {
  static const ApiJsonContext context;
  return context;
}

std::string ApiJsonContext::Write(const TrackBody& body) const {
  return WriteObject([&](JsonWriter& writer) {
    WriteBool(writer, kVerified, body.Verified);
    WriteBool(writer, kEncrypted, body.Encrypted);
    WriteText(writer, kDeviceType, body.DeviceType);
    WriteText(writer, kSdkVersion, body.SdkVersion);
    WriteText(writer, kInstallId, body.InstallId);
    WriteText(writer, kDeviceId, body.DeviceId);
    WriteText(writer, kSsid, body.Ssid);
    WriteText(writer, kBssid, body.Bssid);
    WriteText(writer, kDisallowedConnection, body.DisallowedConnection);
    WriteNumber(writer, kLatitude, body.Latitude);
    WriteNumber(writer, kLongitude, body.Longitude);
    WriteNumber(writer, kAccuracy, body.Accuracy);
    WriteList(writer, kNearbyWifi, body.NearbyWifi);
    WriteText(writer, kKnownScreenSharingApp, body.KnownScreenSharingApp);
    WriteText(writer, kNonFailingKnownScreenSharingApp, body.NonFailingKnownScreenSharingApp);
    WriteBool(writer, kMocked, body.Mocked);
    WriteBool(writer, kProxy, body.Proxy);
    WriteList(writer, kMacAddresses, body.MacAddresses);
    WriteList(writer, kFraudFailureReasons, body.FraudFailureReasons);
    WriteText(writer, kUserId, body.UserId);
    WriteText(writer, kExpectedCountryCode, body.ExpectedCountryCode);
    WriteText(writer, kExpectedStateCode, body.ExpectedStateCode);
    WriteText(writer, kExpectedAddress, body.ExpectedAddress);
    WriteText(writer, kProduct, body.Product);
    WriteText(writer, kReason, body.Reason);
    WriteText(writer, kTransactionId, body.TransactionId);
    WriteText(writer, kFraudSdkVersion, body.FraudSdkVersion);
    // Metadata bypasses WriteText and goes through its own converter. The key is already written
    // at that point, so the converter must add exactly one value to keep the object well formed.
    if (body.Metadata) {
      writer.Key(kMetadata.View());
      MetadataConverter::Write(writer, *body.Metadata);
    }
  });
}

std::string ApiJsonContext::Write(const JwtInner& inner) const {
  return WriteObject([&](JsonWriter& writer) { WriteText(writer, kPayload, inner.Payload); });
}

std::string ApiJsonContext::Write(const TokenWrapper& wrapper) const {
  return WriteObject([&](JsonWriter& writer) { WriteText(writer, kToken, wrapper.Token); });
}

std::string ApiJsonContext::Write(const LogsPayload& payload) const {
  return WriteObject([&](JsonWriter& writer) {
    WriteText(writer, kDeviceId, payload.DeviceId);
    WriteText(writer, kInstallId, payload.InstallId);
    WriteList(writer, kLogs, payload.Logs);
  });
}

// Throws JsonReadError when parsing fails or a known member has the wrong type. A document that is
// just null gives no config, while {} gives a config without a Dk; the verify flow ends with
// ErrorConfig for the exception and ErrorNetwork for the other two.
std::optional<TavlinConfig> ApiJsonContext::ReadTavlinConfig(std::string_view text) const {
  TavlinConfigReader reader;
  // Invalid UTF-8 reads as U+FFFD, as it does everywhere else text is decoded.
  const std::optional<std::string> failure =
      text::IsValidUtf8(text) ? ParseJson(text, reader) : ParseJson(text::ReplaceInvalidUtf8(text), reader);
  if (failure) throw JsonReadError(*failure);
  if (reader.is_null()) return std::nullopt;
  return std::move(reader.result());
}

}  // namespace tavlin
