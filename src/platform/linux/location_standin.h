#pragma once
// The location service on Linux, which has none: answers come from the
// "location" section of the machine profile. Without a profile access is
// Unspecified (not allowed), so no position is ever asked for.

#include "platform/location.h"

namespace tavlin::platform::linux_standin {

class LocationStandIn final : public LocationService {
 public:
  async::Task<GeolocationAccessStatus> RequestAccessAsync() override;
  async::Task<std::shared_ptr<const Geoposition>> GetGeopositionAsync(
      PositionAccuracy desired_accuracy) override;
};

}  // namespace tavlin::platform::linux_standin
