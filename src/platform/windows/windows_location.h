#pragma once

#include "platform/location.h"

namespace tavlin::platform::windows {

class GeolocatorActivation;

// The location service through the Windows Runtime class
// Windows.Devices.Geolocation.Geolocator. At its first call the process
// joins the multithreaded apartment for good, so that every thread without
// an apartment of its own may use the runtime's objects. Operations complete
// on the runtime's threads; the coordinate's properties are read from the
// runtime when asked for.
class WindowsLocationService final : public LocationService {
 public:
  // Reaches the class through the runtime.
  WindowsLocationService();
  // Reaches it through `activation`, which outlives the service (a test's
  // own factory; see geolocator_activation.h).
  explicit WindowsLocationService(GeolocatorActivation& activation) : activation_(activation) {}

  async::Task<GeolocationAccessStatus> RequestAccessAsync() override;
  async::Task<std::shared_ptr<const Geoposition>> GetGeopositionAsync(
      PositionAccuracy desired_accuracy) override;

 private:
  GeolocatorActivation& activation_;
};

}  // namespace tavlin::platform::windows
