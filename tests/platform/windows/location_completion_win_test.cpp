// The Windows location service's own code (activation, the completion
// handler, its reference counting, the keep-alive release, the error
// mapping, the coordinate reads) over hand-written Windows Runtime objects:
// Wine has no Geolocator class, so the test hands the service a factory of
// its own. The operations complete the ways the runtime's do: inside
// put_Completed when already done, or later on a thread of their own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "base/errors.h"
#include "platform/location.h"
#include "platform/windows/com_ptr.h"
#include "support/error_recorder.h"
#include "platform/windows/windows_location.h"
#include "platform/windows/geolocator_activation.h"

namespace tavlin::testing {
namespace {

namespace abi = platform::windows::abi;
using platform::windows::ComPtr;
using namespace std::chrono_literals;

// What GetResults answers when the operation has not completed or is closed already.
constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000Eu);
constexpr HRESULT kTimeout = static_cast<HRESULT>(0x800705B4u);  // HRESULT_FROM_WIN32(ERROR_TIMEOUT)

// Every object of this file while it lives, so that a test can see that
// the service let go of each reference it took.
std::atomic<int> live_objects{0};
// Counted apart from the other objects because a locator must go while the factory and its
// operations are still alive, when live_objects cannot be zero.
std::atomic<int> live_locators{0};

// The keep-alive references go on the worker pool, a little later.
bool AllReleased() {
  // Polls instead of looking once, since the last release may still be on its way on another
  // thread.
  return WaitUntil([] { return live_objects.load() == 0; });
}

// Counts references for the class that derives from it and passes itself as Self. An object starts
// with one reference, which its creator takes over with Adopt or hands on to a caller. The last
// release deletes through Self, so the whole object is destroyed although no destructor is
// virtual. AddRef and Release stay in the derived classes, where one override serves every
// interface base at once.
template <class Self>
class RefCounted {
 protected:
  RefCounted() { ++live_objects; }
  ~RefCounted() { --live_objects; }
  ULONG AddReference() { return ++references_; }
  ULONG ReleaseReference() {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// COM objects end through Release, not through a virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// QueryInterface of an object that has `Interfaces` beside IUnknown, which
// the first of them answers for.
template <class First, class... Others, class Self>
HRESULT QueryInterfaces(Self* self, REFIID iid, void** object) {
  *object = nullptr;
  // An object with two interface bases contains IUnknown twice, so a direct cast to it would be
  // ambiguous. Going through First also gives the same IUnknown pointer every time, as COM's
  // identity rule demands.
  if (iid == abi::kIid<IUnknown> || iid == abi::kIid<First>) {
    *object = static_cast<First*>(self);
  } else {
    ((*object == nullptr && iid == abi::kIid<Others> ? void(*object = static_cast<Others*>(self)) : void()), ...);
  }
  if (*object == nullptr) return E_NOINTERFACE;
  // Reached only after a match, so a refused query leaves the count unchanged and the output null.
  self->AddRef();
  return S_OK;
}

// Answers the three IInspectable methods with E_NOTIMPL, which leaves the fakes only the methods
// of their own interface to write. A fake with two interfaces derives from one stub for each.
template <class Interface>
struct InspectableStub : Interface {
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
};

// Windows.Foundation.IAsyncOperation<Result> with its IAsyncInfo.
template <class Result>
class FakeOperation final : public InspectableStub<abi::IAsyncOperation<Result>>,
                            public InspectableStub<IAsyncInfo>,
                            public RefCounted<FakeOperation<Result>> {
 public:
  using Operation = abi::IAsyncOperation<Result>;
  using Handler = abi::IAsyncOperationCompletedHandler<Result>;
  using Held = std::conditional_t<std::is_pointer_v<Result>, ComPtr<std::remove_pointer_t<Result>>, Result>;

  // Adopt takes over the reference the new object starts with; an AddRef on top would keep the
  // operation alive for good.
  static ComPtr<FakeOperation> Make() { return ComPtr<FakeOperation>::Adopt(new FakeOperation); }

  // Settles the operation. A handler registered already is called now, on
  // this thread; otherwise put_Completed calls it.
  void Settle(AsyncStatus status, Held result = {}, HRESULT error = S_OK) {
    // The handler is moved out under the lock but called after it is released. Invoke comes back
    // into GetResults and Close, which take the same mutex, and std::mutex cannot be locked twice
    // by one thread.
    ComPtr<Handler> handler;
    {
      std::lock_guard lock(mutex_);
      status_ = status;
      result_ = std::move(result);
      error_ = error;
      handler = std::move(handler_);
    }
    if (handler) Call(handler);
  }

  bool closed() const { return closed_.load(); }
  int invocations() const { return invocations_.load(); }
  HRESULT invoke_result() const { return invoke_result_.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return QueryInterfaces<Operation, IAsyncInfo>(this, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->AddReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return this->ReleaseReference(); }

  HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override {
    // Adopt does not count, so the AddRef on the next line supplies the reference that held will
    // release.
    auto held = ComPtr<Handler>::Adopt(handler);
    handler->AddRef();
    {
      std::lock_guard lock(mutex_);
      // The status check and the storing of the handler share one lock with Settle. Either Settle
      // finds the handler here, or this call sees the settled status and invokes the handler
      // itself, so a completion is neither lost nor delivered twice.
      if (status_ == AsyncStatus::Started) {
        handler_ = std::move(held);
        return S_OK;
      }
    }
    Call(held);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Completed(Handler**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResults(Result* results) override {
    std::lock_guard lock(mutex_);
    // Closing wins over the status: an operation closed before it is settled still refuses its
    // results afterwards.
    if (closed_ || status_ != AsyncStatus::Completed) return kIllegalMethodCall;
    if constexpr (std::is_pointer_v<Result>) {
      *results = result_.get();
      // The caller gets a reference of its own, so the result outlives the Close that drops
      // result_. A null result is passed on as a success.
      if (*results != nullptr) (*results)->AddRef();
    } else {
      *results = result_;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
    *id = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
    std::lock_guard lock(mutex_);
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* error) override {
    std::lock_guard lock(mutex_);
    *error = error_;
    return S_OK;
  }
  // Accepts the request without changing the status; a test that wants a cancelled operation
  // settles it as Canceled.
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    result_ = Held{};  // the results go with the close
    return S_OK;
  }

 private:
  FakeOperation() = default;

  // The handler is called once and let go, as the runtime does.
  void Call(const ComPtr<Handler>& handler) {
    // The status is copied under the lock, which is free again before Invoke runs.
    AsyncStatus status;
    {
      std::lock_guard lock(mutex_);
      status = status_;
    }
    // Counted before the call, while the result is stored after it. Once Invoke has completed the
    // task, another thread can see the task done before invoke_result_ is set.
    ++invocations_;
    invoke_result_ = handler->Invoke(this, status);
  }

  mutable std::mutex mutex_;
  AsyncStatus status_ = AsyncStatus::Started;
  Held result_{};
  HRESULT error_ = S_OK;
  ComPtr<Handler> handler_;
  std::atomic<bool> closed_{false};
  std::atomic<int> invocations_{0};
  // Starts as E_PENDING, so a handler that was never called, or has not returned yet, cannot pass
  // for one that returned S_OK.
  std::atomic<HRESULT> invoke_result_{E_PENDING};
};

using AccessOperation = FakeOperation<abi::GeolocationAccessStatus>;
using FixOperation = FakeOperation<abi::IGeoposition*>;

// The readings a fake coordinate hands out. A failure code in latitude_failure makes that one read
// fail and leaves the others working.
struct CoordinateValues {
  double latitude = 0, longitude = 0, accuracy = 0;
  abi::PositionSource source = abi::PositionSource::Unknown;
  HRESULT latitude_failure = S_OK;
};

class FakeCoordinate final : public InspectableStub<abi::IGeocoordinate>,
                             public InspectableStub<abi::IGeocoordinateWithPositionData>,
                             public RefCounted<FakeCoordinate> {
 public:
  explicit FakeCoordinate(CoordinateValues values) : values_(values) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return QueryInterfaces<abi::IGeocoordinate, abi::IGeocoordinateWithPositionData>(this, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseReference(); }

  HRESULT STDMETHODCALLTYPE get_Latitude(DOUBLE* value) override {
    // On failure the output is left untouched, so the caller has only the code to go by.
    if (FAILED(values_.latitude_failure)) return values_.latitude_failure;
    *value = values_.latitude;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Longitude(DOUBLE* value) override {
    *value = values_.longitude;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Altitude(IInspectable** value) override {
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Accuracy(DOUBLE* value) override {
    *value = values_.accuracy;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PositionSource(abi::PositionSource* value) override {
    *value = values_.source;
    return S_OK;
  }

 private:
  CoordinateValues values_;
};

class FakePosition final : public InspectableStub<abi::IGeoposition>, public RefCounted<FakePosition> {
 public:
  // No values: a position without a coordinate.
  explicit FakePosition(std::optional<CoordinateValues> values) {
    // The position owns its coordinate from the start; every get_Coordinate call hands out the
    // same object with one more reference.
    if (values) coordinate_ = ComPtr<abi::IGeocoordinate>::Adopt(new FakeCoordinate(*values));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return QueryInterfaces<abi::IGeoposition>(this, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseReference(); }

  HRESULT STDMETHODCALLTYPE get_Coordinate(abi::IGeocoordinate** value) override {
    *value = coordinate_.get();
    if (*value != nullptr) (*value)->AddRef();
    return S_OK;
  }

 private:
  ComPtr<abi::IGeocoordinate> coordinate_;
};

// Given std::nullopt, this makes a position that lacks a coordinate. That differs from settling a
// fix with an empty pointer, which means no position at all.
ComPtr<abi::IGeoposition> Position(std::optional<CoordinateValues> values) {
  return ComPtr<abi::IGeoposition>::Adopt(new FakePosition(values));
}

class FakeLocator final : public InspectableStub<abi::IGeolocator>, public RefCounted<FakeLocator> {
 public:
  // The accuracy pointer leads into the factory and holds no reference to it. It is written
  // through only in put_DesiredAccuracy, which must therefore be called while the factory lives.
  FakeLocator(ComPtr<FixOperation> fix, std::atomic<int>* accuracy) : fix_(std::move(fix)), accuracy_(accuracy) {
    ++live_locators;
  }
  ~FakeLocator() { --live_locators; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return QueryInterfaces<abi::IGeolocator>(this, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseReference(); }

  HRESULT STDMETHODCALLTYPE get_DesiredAccuracy(abi::PositionAccuracy*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DesiredAccuracy(abi::PositionAccuracy value) override {
    *accuracy_ = static_cast<int>(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MovementThreshold(DOUBLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_MovementThreshold(DOUBLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReportInterval(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ReportInterval(UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_LocationStatus(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGeopositionAsync(abi::IAsyncOperation<abi::IGeoposition*>** operation) override {
    // Hands out the one operation the factory made, however often it is asked, so a test can
    // settle it before or after the service requests it.
    fix_->AddRef();
    *operation = fix_.get();
    return S_OK;
  }

 private:
  ComPtr<FixOperation> fix_;
  std::atomic<int>* accuracy_;
};

// The class's activation factory: its statics and the making of locators.
class FakeFactory final : public InspectableStub<abi::IGeolocatorStatics>,
                          public InspectableStub<IActivationFactory>,
                          public RefCounted<FakeFactory> {
 public:
  // Both operations exist from the start, so a test can settle them before the service has asked
  // for anything.
  ComPtr<AccessOperation> access = AccessOperation::Make();
  ComPtr<FixOperation> fix = FixOperation::Make();
  HRESULT access_call_failure = S_OK;  // RequestAccessAsync itself fails
  // Starts at -1 and is written by the locator, so the accuracy seen by a test must have come from
  // the service.
  std::atomic<int> accuracy{-1};

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return QueryInterfaces<abi::IGeolocatorStatics, IActivationFactory>(this, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseReference(); }

  HRESULT STDMETHODCALLTYPE RequestAccessAsync(
      abi::IAsyncOperation<abi::GeolocationAccessStatus>** operation) override {
    // Fails before any operation is handed out, so there is no completion handler to wait for.
    if (FAILED(access_call_failure)) return access_call_failure;
    access->AddRef();
    *operation = access.get();
    return S_OK;
  }
  // The new locator's first reference goes straight to the caller and nothing is kept here. The
  // service therefore decides alone how long the locator lives.
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    *instance = static_cast<abi::IGeolocator*>(new FakeLocator(fix, &accuracy));
    return S_OK;
  }
};

#pragma GCC diagnostic pop

// Gives the service the fake factory in place of the runtime's activation. A failure code set here
// stops the call before the factory is asked for an interface.
class TestActivation final : public platform::windows::GeolocatorActivation {
 public:
  ComPtr<FakeFactory> factory = ComPtr<FakeFactory>::Adopt(new FakeFactory);
  HRESULT failure = S_OK;
  std::atomic<int> calls{0};

  HRESULT GetActivationFactory(REFIID iid, void** object) override {
    ++calls;
    if (FAILED(failure)) return failure;
    // QueryInterface adds the reference that the caller has to release; the activation keeps its
    // own.
    return factory->QueryInterface(iid, object);
  }
};

class LocationCompletionWinTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The activation owns the factory, which owns two operations, so three objects would stay
    // counted without this reset. The service still refers to the activation, so it must not be
    // asked for anything after this point. The count is global and also covers objects made by the
    // tests that build an activation of their own.
    activation.reset();
    EXPECT_TRUE(AllReleased()) << live_objects.load() << " objects still referenced";
  }

  FakeFactory& factory() { return *activation->factory.get(); }

  // Optional so that TearDown can destroy it early, and declared before the service, which is
  // constructed from it.
  std::optional<TestActivation> activation{std::in_place};
  platform::windows::WindowsLocationService service{*activation};
};

TEST_F(LocationCompletionWinTest, AnOperationDoneAlreadyCompletesInsidePutCompleted) {
  // Settled before the service asks, so put_Completed finds the status Completed and invokes the
  // handler on the calling thread.
  factory().access->Settle(AsyncStatus::Completed, abi::GeolocationAccessStatus::Allowed);
  const auto access = service.RequestAccessAsync();
  ASSERT_TRUE(access.IsCompleted());  // before the call returned
  EXPECT_EQ(access.Get(), platform::GeolocationAccessStatus::Allowed);
  EXPECT_EQ(factory().access->invocations(), 1);
  EXPECT_EQ(factory().access->invoke_result(), S_OK);
  EXPECT_TRUE(factory().access->closed());
}

TEST_F(LocationCompletionWinTest, AnOperationCompletesLaterOnAnotherThread) {
  const auto access = service.RequestAccessAsync();
  EXPECT_FALSE(access.IsCompleted());
  // The lambda holds its own reference, which keeps the operation alive for as long as the thread
  // uses it.
  std::thread runtime([operation = factory().access] {
    operation->Settle(AsyncStatus::Completed, abi::GeolocationAccessStatus::Denied);
  });
  // Joining first guarantees that Invoke has returned and its result is stored; waiting for the
  // task alone would not.
  runtime.join();
  ASSERT_TRUE(access.WaitFor(30s));
  EXPECT_EQ(access.Get(), platform::GeolocationAccessStatus::Denied);
  EXPECT_EQ(factory().access->invoke_result(), S_OK);
  EXPECT_TRUE(factory().access->closed());
}

TEST_F(LocationCompletionWinTest, FailedOperationsCarryTheirCodeAndNothingLeavesTheCallback) {
  // An operation can end in Error and yet report S_OK as its code. That must still fail the task,
  // as E_FAIL. Because no real failure expects S_OK, that value is free to mark the cancelled
  // case.
  struct Case {
    const char* name;
    AsyncStatus status;
    HRESULT error;
    HRESULT expected;  // S_OK: cancelled
  } cases[] = {
      {"error with a code", AsyncStatus::Error, kTimeout, kTimeout},
      {"access denied", AsyncStatus::Error, E_ACCESSDENIED, E_ACCESSDENIED},
      {"error that reports success", AsyncStatus::Error, S_OK, E_FAIL},
      {"cancelled", AsyncStatus::Canceled, S_OK, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own factory, since the operations of a used one are already settled and
    // closed.
    TestActivation own;
    platform::windows::WindowsLocationService own_service(own);
    const auto access = own_service.RequestAccessAsync();
    std::thread runtime([&] { own.factory->access->Settle(c.status, {}, c.error); });
    runtime.join();
    ASSERT_TRUE(access.WaitFor(30s));
    // Cancellation counts as a fault too; only the type of the exception tells it from a failure.
    ASSERT_TRUE(access.IsFaulted());
    if (c.expected == S_OK) {
      EXPECT_THROW(std::rethrow_exception(access.Error()), OperationCanceledError);
    } else {
      EXPECT_EQ(HResultOf(access.Error()), c.expected);
      EXPECT_NE(MessageOf(access.Error()).find("Geolocator.RequestAccessAsync"), std::string::npos)
          << MessageOf(access.Error());
    }
    // The handler returns S_OK even when the operation failed: the error belongs to the task and
    // must not go back to the runtime.
    EXPECT_EQ(own.factory->access->invoke_result(), S_OK);
    EXPECT_TRUE(own.factory->access->closed());

    // The same for a position fix.
    const auto fix = own_service.GetGeopositionAsync(platform::PositionAccuracy::High);
    // Settled on this thread, so the handler registered by the call above runs before Settle
    // returns.
    own.factory->fix->Settle(c.status, {}, c.error);
    ASSERT_TRUE(fix.WaitFor(30s));
    ASSERT_TRUE(fix.IsFaulted());
    if (c.expected != S_OK) {
      EXPECT_EQ(HResultOf(fix.Error()), c.expected);
    }
    EXPECT_EQ(own.factory->fix->invoke_result(), S_OK);
    EXPECT_TRUE(own.factory->fix->closed());
  }
}

TEST_F(LocationCompletionWinTest, ResultsThatCannotBeReadFailTheTask) {
  // Completed, but the results are refused: the failure reaches the task, not the runtime.
  const auto access = service.RequestAccessAsync();
  // Settle changes the status but never clears the closed flag, so the handler is told Completed
  // and then gets kIllegalMethodCall from GetResults.
  factory().access->Close();  // GetResults now fails
  factory().access->Settle(AsyncStatus::Completed, abi::GeolocationAccessStatus::Allowed);
  ASSERT_TRUE(access.WaitFor(30s));
  EXPECT_EQ(HResultOf(access.Error()), kIllegalMethodCall);
  EXPECT_EQ(factory().access->invoke_result(), S_OK);
}

TEST_F(LocationCompletionWinTest, CallsThatFailAtOnceGiveAFailedTask) {
  factory().access_call_failure = E_ACCESSDENIED;
  const auto access = service.RequestAccessAsync();
  // No wait is needed: the call failed before there was an operation, so the task comes back
  // already faulted.
  ASSERT_TRUE(access.IsFaulted());
  EXPECT_EQ(HResultOf(access.Error()), E_ACCESSDENIED);
  EXPECT_EQ(MessageOf(access.Error()), "Geolocator.RequestAccessAsync failed with HRESULT 0x80070005");

  // Activation now fails ahead of everything else, so the access failure set above no longer plays
  // a part. Both methods must report the activation as the failing call, not themselves.
  activation->failure = REGDB_E_CLASSNOTREG;
  for (const auto& error : {service.RequestAccessAsync().Error(),
                            service.GetGeopositionAsync(platform::PositionAccuracy::High).Error()}) {
    EXPECT_EQ(HResultOf(error), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(MessageOf(error),
              "RoGetActivationFactory(Windows.Devices.Geolocation.Geolocator) failed with HRESULT "
              "0x80040154");
  }
}

TEST_F(LocationCompletionWinTest, APositionFixReadsTheCoordinateAndKeepsTheLocatorUntilItArrives) {
  auto fix = service.GetGeopositionAsync(platform::PositionAccuracy::High);
  // The accuracy has to be set before the call returns, since it applies to the fix being
  // requested.
  EXPECT_EQ(factory().accuracy.load(), static_cast<int>(abi::PositionAccuracy::High));
  // The locator was handed to the service alone, which keeps it while the
  // fix is under way.
  EXPECT_FALSE(fix.IsCompleted());
  // The test holds no reference to the locator, so a count of one can only come from the service's
  // side.
  EXPECT_EQ(live_locators.load(), 1);

  std::thread runtime([operation = factory().fix] {
    operation->Settle(AsyncStatus::Completed,
                      Position(CoordinateValues{47.6062, -122.3321, 12.5, abi::PositionSource::Default}));
  });
  runtime.join();
  ASSERT_TRUE(fix.WaitFor(30s));
  const auto position = fix.Get();
  ASSERT_NE(position, nullptr);
  // The operation was closed by now and dropped its result, so the position can be read only
  // through the references the service took.
  const auto coordinate = position->Coordinate();
  ASSERT_NE(coordinate, nullptr);
  EXPECT_EQ(coordinate->Latitude(), 47.6062);
  EXPECT_EQ(coordinate->Longitude(), -122.3321);
  EXPECT_EQ(coordinate->Accuracy(), 12.5);
  EXPECT_EQ(coordinate->PositionSource(), platform::PositionSource::Default);
  EXPECT_TRUE(factory().fix->closed());
  // Then let go, on the pool.
  EXPECT_TRUE(WaitUntil([] { return live_locators.load() == 0; }));
}

TEST_F(LocationCompletionWinTest, NoPositionNoCoordinateAndAFailingReadAreTheirOwnOutcomes) {
  {
    TestActivation own;
    platform::windows::WindowsLocationService own_service(own);
    // Completed with an empty pointer: GetResults succeeds with null, and the task must deliver a
    // null position instead of an error.
    own.factory->fix->Settle(AsyncStatus::Completed, {});
    const auto fix = own_service.GetGeopositionAsync(platform::PositionAccuracy::High);
    ASSERT_TRUE(fix.WaitFor(30s));
    EXPECT_EQ(fix.Get(), nullptr);
  }
  {
    TestActivation own;
    platform::windows::WindowsLocationService own_service(own);
    // Here the position exists and only its coordinate is null, so the caller has to check both.
    own.factory->fix->Settle(AsyncStatus::Completed, Position(std::nullopt));
    const auto fix = own_service.GetGeopositionAsync(platform::PositionAccuracy::High);
    ASSERT_TRUE(fix.WaitFor(30s));
    ASSERT_NE(fix.Get(), nullptr);
    EXPECT_EQ(fix.Get()->Coordinate(), nullptr);
  }
  {
    TestActivation own;
    platform::windows::WindowsLocationService own_service(own);
    CoordinateValues values;
    // Only the latitude read fails. The fix still completes and yields a coordinate, and the error
    // appears when Latitude is called, as an exception naming that property.
    values.latitude_failure = E_ACCESSDENIED;
    own.factory->fix->Settle(AsyncStatus::Completed, Position(values));
    const auto fix = own_service.GetGeopositionAsync(platform::PositionAccuracy::High);
    ASSERT_TRUE(fix.WaitFor(30s));
    const auto coordinate = fix.Get()->Coordinate();
    ASSERT_NE(coordinate, nullptr);
    try {
      coordinate->Latitude();
      ADD_FAILURE() << "no error";
    } catch (const HResultError& e) {
      EXPECT_EQ(e.hresult(), E_ACCESSDENIED);
      EXPECT_STREQ(e.what(), "Geocoordinate.Latitude failed with HRESULT 0x80070005");
    }
  }
}

}  // namespace
}  // namespace tavlin::testing
