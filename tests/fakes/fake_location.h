#pragma once
// A location service whose answers a test scripts. Each request takes the
// next scripted answer; when none is left, the default answer (access
// Unspecified; a fix that fails with E_FAIL) is used.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/location.h"

namespace tavlin::testing {

class FakeLocationService : public platform::LocationService {
 public:
  using Position = std::shared_ptr<const platform::Geoposition>;

  void AnswerAccess(platform::GeolocationAccessStatus status);
  void FailAccess(std::int32_t hresult);       // the task fails
  void ThrowOnAccess(std::int32_t hresult);    // the call itself throws
  // The next request stays pending until the returned promise is completed.
  async::Promise<platform::GeolocationAccessStatus> HoldAccess();

  void AnswerFix(const platform::CoordinateValues& values);
  void AnswerFix(Position position);
  void FailFix(std::int32_t hresult);
  async::Promise<Position> HoldFix();

  int access_requests() const { return access_requests_.load(); }
  int fix_requests() const { return fix_requests_.load(); }
  platform::PositionAccuracy last_accuracy() const { return last_accuracy_.load(); }

  async::Task<platform::GeolocationAccessStatus> RequestAccessAsync() override;
  async::Task<Position> GetGeopositionAsync(platform::PositionAccuracy desired_accuracy) override;

 private:
  template <class T>
  using Script = std::deque<std::function<async::Task<T>()>>;

  std::mutex mutex_;
  Script<platform::GeolocationAccessStatus> access_;
  Script<Position> fixes_;
  std::atomic<int> access_requests_{0};
  std::atomic<int> fix_requests_{0};
  std::atomic<platform::PositionAccuracy> last_accuracy_{platform::PositionAccuracy::Default};
};

}  // namespace tavlin::testing
