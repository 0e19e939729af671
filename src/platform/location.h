#pragma once
// The Windows location service (Windows.Devices.Geolocation) as a facility of
// the platform seam. Failures are HResultError exceptions carrying the
// HRESULT of the failed call (E_ACCESSDENIED when access is denied), thrown
// by the call or carried by its task.
//
// Thread contract: every call may come from any thread; tasks complete on
// the implementation's own threads and continuations run on the worker pool.

#include <cstdint>
#include <memory>

#include "base/async/task.h"
#include "platform/seam.h"

namespace tavlin::platform {

enum class GeolocationAccessStatus : std::int32_t { Unspecified = 0, Allowed = 1, Denied = 2 };

enum class PositionAccuracy : std::int32_t { Default = 0, High = 1 };

enum class PositionSource : std::int32_t {
  Cellular = 0,
  Satellite = 1,
  WiFi = 2,
  IPAddress = 3,
  Unknown = 4,
  Default = 5,
  Obfuscated = 6,
};

// Geocoordinate: each property is read from the service when asked for and
// may fail.
class Geocoordinate {
 public:
  virtual ~Geocoordinate() = default;
  virtual double Latitude() const = 0;   // degrees
  virtual double Longitude() const = 0;  // degrees
  virtual double Accuracy() const = 0;   // metres
  virtual platform::PositionSource PositionSource() const = 0;
};

// Geoposition: its coordinate may be absent; reading it may fail.
class Geoposition {
 public:
  virtual ~Geoposition() = default;
  virtual std::shared_ptr<const Geocoordinate> Coordinate() const = 0;
};

class LocationService {
 public:
  virtual ~LocationService() = default;

  // Geolocator.RequestAccessAsync().
  virtual async::Task<GeolocationAccessStatus> RequestAccessAsync() = 0;

  // A new Geolocator with DesiredAccuracy set and nothing else, then
  // GetGeopositionAsync() without arguments: no maximum age, no time-out.
  virtual async::Task<std::shared_ptr<const Geoposition>> GetGeopositionAsync(
      PositionAccuracy desired_accuracy) = 0;
};

template <>
LocationService& System<LocationService>();

// A position of plain values, for stand-ins and fakes.
struct CoordinateValues {
  double latitude = 0;
  double longitude = 0;
  double accuracy = 0;
  platform::PositionSource source = platform::PositionSource::Unknown;
};
std::shared_ptr<const Geoposition> MakeGeoposition(const CoordinateValues& values);
std::shared_ptr<const Geoposition> MakeGeopositionWithoutCoordinate();

}  // namespace tavlin::platform
