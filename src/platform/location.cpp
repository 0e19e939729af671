/*
 * Wraps plain numbers in the Geoposition and Geocoordinate interfaces, so callers read them as
 * they would a position from the service. The values are copied once and never change, and shared
 * pointers keep the coordinate alive after its position is gone.
 */
#include "platform/location.h"

namespace tavlin::platform {
namespace {

class ValueCoordinate final : public Geocoordinate {
 public:
  explicit ValueCoordinate(const CoordinateValues& v) : v_(v) {}
  double Latitude() const override { return v_.latitude; }
  double Longitude() const override { return v_.longitude; }
  double Accuracy() const override { return v_.accuracy; }
  platform::PositionSource PositionSource() const override { return v_.source; }

 private:
  CoordinateValues v_;
};

class ValuePosition final : public Geoposition {
 public:
  explicit ValuePosition(std::shared_ptr<const Geocoordinate> c) : coordinate_(std::move(c)) {}
  std::shared_ptr<const Geocoordinate> Coordinate() const override { return coordinate_; }

 private:
  std::shared_ptr<const Geocoordinate> coordinate_;
};

}  // namespace

std::shared_ptr<const Geoposition> MakeGeoposition(const CoordinateValues& values) {
  return std::make_shared<ValuePosition>(std::make_shared<ValueCoordinate>(values));
}

// Coordinate() then returns null, which lets callers exercise the absent-coordinate case.
std::shared_ptr<const Geoposition> MakeGeopositionWithoutCoordinate() {
  return std::make_shared<ValuePosition>(nullptr);
}

}  // namespace tavlin::platform
