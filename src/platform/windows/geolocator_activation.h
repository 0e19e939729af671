#pragma once
// How the location service reaches the Windows Runtime class
// Windows.Devices.Geolocation.Geolocator: through its activation factory,
// asked for one of the factory's interfaces (IGeolocatorStatics for the
// access request, IActivationFactory for a new locator). The shipped
// service asks the runtime (RoGetActivationFactory); a test hands the
// service a factory of its own, since Wine has no such class.
//
// Include after every header of the project (see win32_api.h).

#include "platform/windows/geolocation_abi.h"

namespace tavlin::platform::windows {

class GeolocatorActivation {
 public:
  virtual ~GeolocatorActivation() = default;

  // As RoGetActivationFactory for the Geolocator class: S_OK with a new
  // reference in `factory`, or the failure code. Called from any thread.
  virtual HRESULT GetActivationFactory(REFIID iid, void** factory) = 0;
};

// The runtime's: RoGetActivationFactory. Lives for the process.
GeolocatorActivation& RuntimeGeolocatorActivation();

}  // namespace tavlin::platform::windows
