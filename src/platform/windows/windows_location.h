#pragma once

#include "platform/location.h"

namespace tavlin::platform::windows {

// The location service through the Windows Runtime class
// Windows.Devices.Geolocation.Geolocator. At its first call the process
// joins the multithreaded apartment for good, so that every thread without
// an apartment of its own may use the runtime's objects. Operations complete
// on the runtime's threads; the coordinate's properties are read from the
// runtime when asked for.
class WindowsLocationService final : public LocationService {
 public:
  async::Task<GeolocationAccessStatus> RequestAccessAsync() override;
  async::Task<std::shared_ptr<const Geoposition>> GetGeopositionAsync(
      PositionAccuracy desired_accuracy) override;
};

}  // namespace tavlin::platform::windows
