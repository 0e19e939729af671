#include "platform/linux/location_standin.h"

#include <chrono>
#include <stdexcept>

#include "base/errors.h"
#include "platform/linux/machine_profile.h"
#include "platform/win32/types.h"

namespace tavlin::platform::linux_standin {
namespace {

using Json = nlohmann::ordered_json;

std::int32_t ParseHResult(const Json& json) {
  if (json.is_number_integer()) return static_cast<std::int32_t>(json.get<std::int64_t>());
  const std::string text = json.get<std::string>();
  return static_cast<std::int32_t>(std::stoul(text, nullptr, 0));
}

// Completes with `produce()` after the profile's delay for this answer.
template <class T, class Produce>
async::Task<T> After(const Json& section, const char* delay_key, Produce produce) {
  const auto delay = std::chrono::milliseconds(section.value(delay_key, 0));
  if (delay.count() <= 0) {
    async::Promise<T> p;
    try {
      p.SetValue(produce());
    } catch (...) {
      p.SetError(std::current_exception());
    }
    return p.GetTask();
  }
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
  throw std::runtime_error("machine profile: unknown position source " + name);
}

}  // namespace

async::Task<GeolocationAccessStatus> LocationStandIn::RequestAccessAsync() {
  const Json& section = ProfileSection("location");
  const Json access = section.value("access", Json("Unspecified"));
  return After<GeolocationAccessStatus>(section, "accessDelayMs", [access] {
    if (access.is_object()) throw HResultError(ParseHResult(access.at("hresult")));
    const std::string name = access.get<std::string>();
    if (name == "Allowed") return GeolocationAccessStatus::Allowed;
    if (name == "Denied") return GeolocationAccessStatus::Denied;
    if (name == "Unspecified") return GeolocationAccessStatus::Unspecified;
    throw std::runtime_error("machine profile: unknown location access " + name);
  });
}

async::Task<std::shared_ptr<const Geoposition>> LocationStandIn::GetGeopositionAsync(
    PositionAccuracy) {
  const Json& section = ProfileSection("location");
  const Json position = section.value("position", Json());
  return After<std::shared_ptr<const Geoposition>>(section, "positionDelayMs", [position] {
    if (!position.is_object()) {
      throw HResultError("machine profile has no location.position", win32::E_FAIL);
    }
    if (position.contains("hresult")) throw HResultError(ParseHResult(position.at("hresult")));
    CoordinateValues v;
    v.latitude = position.at("latitude").get<double>();
    v.longitude = position.at("longitude").get<double>();
    v.accuracy = position.value("accuracy", 0.0);
    v.source = ParseSource(position.value("source", std::string("Satellite")));
    return MakeGeoposition(v);
  });
}

}  // namespace tavlin::platform::linux_standin
