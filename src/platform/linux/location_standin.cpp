/*
 * Answers access requests and position queries from JSON and delivers each answer as a task, after
 * an optional delay. Both requests take the same path: Section() picks the injected section or the
 * profile's, the wanted member is copied out, and After() reads the delay and runs the lambda that
 * turns the copy into a status, a position or an error. Because that lambda does the interpreting,
 * a malformed answer surfaces when it falls due.
 */
#include "platform/linux/location_standin.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <stdexcept>

#include "base/errors.h"
#include "platform/linux/json_reading.h"
#include "platform/linux/machine_profile.h"
#include "platform/win32/types.h"

namespace tavlin::platform::linux_standin {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kWhere = "machine profile: location: ";

// An HRESULT: a number (negative for its two's complement) or "0x" and up
// to eight hexadecimal digits.
std::int32_t ParseHResult(const Json& json, const std::string& member) {
  if (json.is_string()) {
    const std::string& text = json.get_ref<const std::string&>();
    std::uint32_t value = 0;
    // The length limits also keep from_chars from overflowing: ten characters leave at most eight
    // digits, which fit 32 bits. A bare "0x" is refused.
    const bool hex = text.size() > 2 && text.size() <= 10 && text[0] == '0' &&
                     (text[1] == 'x' || text[1] == 'X');
    const char* end = text.data() + text.size();
    // Parsing must reach the end of the text, so "0x80g" fails at the g. "0x80070005" passes and
    // becomes -2147024891 as a signed value.
    if (!hex || std::from_chars(text.data() + 2, end, value, 16).ptr != end) {
      throw std::runtime_error(member + " must be a number or 0x and up to 8 hexadecimal digits");
    }
    return static_cast<std::int32_t>(value);
  }
  return static_cast<std::int32_t>(ReadBitPattern<std::uint32_t>(json, member));
}

// Completes with `produce()` after the profile's delay for this answer.
template <class T, class Produce>
async::Task<T> After(const Json& section, const char* delay_key, Produce produce) {
  std::chrono::milliseconds delay{0};
  try {
    delay = std::chrono::milliseconds(ReadIntegerMember<std::int32_t>(
        section, delay_key, 0, kWhere, 0, std::numeric_limits<std::int32_t>::max()));
  } catch (const std::runtime_error&) {
    // A bad delay comes back as a failed task, so the caller finds it where it finds the answer's
    // own errors.
    return async::Task<T>::FromError(std::current_exception());
  }
  // Without a delay, produce() runs here, before After returns, and the caller gets a task that is
  // already completed or failed.
  if (delay.count() == 0) {
    async::Promise<T> p;
    try {
      p.SetValue(produce());
    } catch (...) {
      p.SetError(std::current_exception());
    }
    return p.GetTask();
  }
  // The continuation holds its own copy of produce, since this call has returned by the time the
  // delay ends.
  return async::Delay(delay).Then([produce](const async::Task<void>&) { return produce(); });
}

PositionSource ParseSource(const std::string& name) {
  static const std::pair<const char*, PositionSource> kNames[] = {
      {"Cellular", PositionSource::Cellular}, {"Satellite", PositionSource::Satellite},
      {"WiFi", PositionSource::WiFi},         {"IPAddress", PositionSource::IPAddress},
      {"Unknown", PositionSource::Unknown},   {"Default", PositionSource::Default},
      {"Obfuscated", PositionSource::Obfuscated}};
  for (const auto& [n, s] : kNames) {
    if (name == n) return s;
  }
  throw std::runtime_error(std::string(kWhere) + "position.source is no position source");
}

}  // namespace

LocationStandIn::LocationStandIn(nlohmann::ordered_json section) : section_(std::move(section)) {}

const nlohmann::ordered_json& LocationStandIn::Section() const {
  return section_ ? *section_ : ProfileSection("location");
}

async::Task<GeolocationAccessStatus> LocationStandIn::RequestAccessAsync() {
  const Json& section = Section();
  // Copied, not referenced, because the lambda may run after this call has returned. A section
  // without "access" counts as "Unspecified".
  const Json access = section.value("access", Json("Unspecified"));
  return After<GeolocationAccessStatus>(section, "accessDelayMs", [access] {
    if (access.is_object()) {
      throw HResultError(ParseHResult(access.at("hresult"), std::string(kWhere) + "access.hresult"));
    }
    const std::string name = access.get<std::string>();
    if (name == "Allowed") return GeolocationAccessStatus::Allowed;
    if (name == "Denied") return GeolocationAccessStatus::Denied;
    if (name == "Unspecified") return GeolocationAccessStatus::Unspecified;
    throw std::runtime_error(std::string(kWhere) + "access is no access status");
  });
}

async::Task<std::shared_ptr<const Geoposition>> LocationStandIn::GetGeopositionAsync(
    PositionAccuracy) {
  const Json& section = Section();
  const Json position = section.value("position", Json());
  return After<std::shared_ptr<const Geoposition>>(section, "positionDelayMs", [position] {
    // A section without "position" yields a null value, which ends here as E_FAIL.
    if (!position.is_object()) {
      throw HResultError("machine profile has no location.position", win32::E_FAIL);
    }
    // An "hresult" wins over any coordinates beside it.
    if (position.contains("hresult")) {
      throw HResultError(ParseHResult(position.at("hresult"), std::string(kWhere) + "position.hresult"));
    }
    CoordinateValues v;
    // Latitude and longitude are required, as at() throws without them; accuracy falls back to 0
    // and the source to Satellite.
    v.latitude = position.at("latitude").get<double>();
    v.longitude = position.at("longitude").get<double>();
    v.accuracy = position.value("accuracy", 0.0);
    v.source = ParseSource(position.value("source", std::string("Satellite")));
    return MakeGeoposition(v);
  });
}

}  // namespace tavlin::platform::linux_standin
