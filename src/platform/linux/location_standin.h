#pragma once
// The location service on Linux, which has none: answers come from the
// "location" section of the machine profile. Without a profile access is
// Unspecified (not allowed), so no position is ever asked for.

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/location.h"

namespace tavlin::platform::linux_standin {

class LocationStandIn final : public LocationService {
 public:
  LocationStandIn() = default;
  // Answers from `section` in place of the profile's (for tests).
  explicit LocationStandIn(nlohmann::ordered_json section);

  async::Task<GeolocationAccessStatus> RequestAccessAsync() override;
  async::Task<std::shared_ptr<const Geoposition>> GetGeopositionAsync(
      PositionAccuracy desired_accuracy) override;

 private:
  const nlohmann::ordered_json& Section() const;

  std::optional<nlohmann::ordered_json> section_;
};

}  // namespace tavlin::platform::linux_standin
