/*
 * Plays back scripted answers to access and position requests. Each scripting method queues a
 * closure, and a request pops the front of its own queue and runs it, so answers are used in the
 * order they were scripted and the two queues advance independently. One mutex guards both queues;
 * the request counters and the last accuracy are atomics updated outside it.
 */
#include "fakes/fake_location.h"

#include "base/errors.h"
#include "platform/win32/types.h"

namespace tavlin::testing {

using platform::GeolocationAccessStatus;

// The error travels inside the returned task, so the request itself returns normally, unlike a
// step queued by ThrowOnAccess.
template <class T>
static async::Task<T> Failed(std::int32_t hresult) {
  return async::Task<T>::FromError(std::make_exception_ptr(HResultError(hresult)));
}

void FakeLocationService::AnswerAccess(GeolocationAccessStatus status) {
  std::lock_guard lock(mutex_);
  access_.push_back([status] { return async::FromResult(status); });
}

void FakeLocationService::FailAccess(std::int32_t hresult) {
  std::lock_guard lock(mutex_);
  access_.push_back([hresult] { return Failed<GeolocationAccessStatus>(hresult); });
}

void FakeLocationService::ThrowOnAccess(std::int32_t hresult) {
  std::lock_guard lock(mutex_);
  // The return type is spelled out because a body that only throws would deduce void, which the
  // queue's function type does not accept.
  access_.push_back([hresult]() -> async::Task<GeolocationAccessStatus> {
    throw HResultError(hresult);
  });
}

async::Promise<GeolocationAccessStatus> FakeLocationService::HoldAccess() {
  async::Promise<GeolocationAccessStatus> promise;
  std::lock_guard lock(mutex_);
  access_.push_back([promise] { return promise.GetTask(); });
  return promise;
}

void FakeLocationService::AnswerFix(const platform::CoordinateValues& values) {
  AnswerFix(platform::MakeGeoposition(values));
}

void FakeLocationService::AnswerFix(Position position) {
  std::lock_guard lock(mutex_);
  fixes_.push_back([position] { return async::FromResult(position); });
}

void FakeLocationService::FailFix(std::int32_t hresult) {
  std::lock_guard lock(mutex_);
  fixes_.push_back([hresult] { return Failed<Position>(hresult); });
}

async::Promise<FakeLocationService::Position> FakeLocationService::HoldFix() {
  async::Promise<Position> promise;
  std::lock_guard lock(mutex_);
  fixes_.push_back([promise] { return promise.GetTask(); });
  return promise;
}

async::Task<GeolocationAccessStatus> FakeLocationService::RequestAccessAsync() {
  ++access_requests_;
  std::function<async::Task<GeolocationAccessStatus>()> next;
  {
    std::lock_guard lock(mutex_);
    if (!access_.empty()) {
      // The step leaves the queue before it runs, so one that throws is still used up.
      next = std::move(access_.front());
      access_.pop_front();
    }
  }
  if (!next) return async::FromResult(GeolocationAccessStatus::Unspecified);
  // Runs after the lock is released, so a step never executes while holding the non-recursive
  // mutex.
  return next();
}

async::Task<FakeLocationService::Position> FakeLocationService::GetGeopositionAsync(
    platform::PositionAccuracy desired_accuracy) {
  ++fix_requests_;
  last_accuracy_.store(desired_accuracy);
  std::function<async::Task<Position>()> next;
  {
    std::lock_guard lock(mutex_);
    if (!fixes_.empty()) {
      next = std::move(fixes_.front());
      fixes_.pop_front();
    }
  }
  if (!next) return Failed<Position>(win32::E_FAIL);
  return next();
}

}  // namespace tavlin::testing
