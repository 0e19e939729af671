#include "platform/windows/windows_location.h"

#include <atomic>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/async/thread_pool.h"
#include "base/errors.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/geolocator_activation.h"

#include <roapi.h>
#include <winstring.h>

namespace tavlin::platform::windows {
namespace {

static_assert(static_cast<int>(abi::GeolocationAccessStatus::Allowed) ==
              static_cast<int>(GeolocationAccessStatus::Allowed));
static_assert(static_cast<int>(abi::GeolocationAccessStatus::Denied) ==
              static_cast<int>(GeolocationAccessStatus::Denied));
static_assert(static_cast<int>(abi::PositionAccuracy::High) ==
              static_cast<int>(PositionAccuracy::High));
static_assert(static_cast<int>(abi::PositionSource::Default) ==
              static_cast<int>(PositionSource::Default));
static_assert(static_cast<int>(abi::PositionSource::Obfuscated) ==
              static_cast<int>(PositionSource::Obfuscated));

[[noreturn]] void ThrowFailure(const char* call, HRESULT result) {
  throw HResultError(
      std::string(call) + " failed with HRESULT " + FormatHex32(static_cast<std::uint32_t>(result)),
      result);
}

void Check(HRESULT result, const char* call) {
  if (FAILED(result)) ThrowFailure(call, result);
}

void JoinMultithreadedApartment() {
  // The cookie is never handed back: the apartment stays for the process.
  static const HRESULT joined = [] {
    CO_MTA_USAGE_COOKIE cookie{};
    return ::CoIncrementMTAUsage(&cookie);
  }();
  Check(joined, "CoIncrementMTAUsage");
}

constexpr const char* kActivationCall = "RoGetActivationFactory(Windows.Devices.Geolocation.Geolocator)";

// A call that succeeded without handing out its object counts as failed.
template <class Interface>
void CheckObject(HRESULT result, const ComPtr<Interface>& object, const char* call) {
  Check(result, call);
  if (!object) ThrowFailure(call, E_POINTER);
}

// The runtime's activation of the class.
class RuntimeActivation final : public GeolocatorActivation {
 public:
  HRESULT GetActivationFactory(REFIID iid, void** factory) override {
    // The class name as a string reference: no copy, nothing to release,
    // and the header stays where it is while the name is used.
    HSTRING_HEADER header{};
    HSTRING name = nullptr;
    const HRESULT created = ::WindowsCreateStringReference(
        abi::kGeolocatorClass, static_cast<UINT32>(std::size(abi::kGeolocatorClass) - 1), &header,
        &name);
    if (FAILED(created)) return created;
    return ::RoGetActivationFactory(name, iid, factory);
  }
};

class RuntimeGeocoordinate final : public Geocoordinate {
 public:
  explicit RuntimeGeocoordinate(ComPtr<abi::IGeocoordinate> coordinate)
      : coordinate_(std::move(coordinate)) {}

  double Latitude() const override {
    DOUBLE value = 0;
    Check(coordinate_->get_Latitude(&value), "Geocoordinate.Latitude");
    return value;
  }
  double Longitude() const override {
    DOUBLE value = 0;
    Check(coordinate_->get_Longitude(&value), "Geocoordinate.Longitude");
    return value;
  }
  double Accuracy() const override {
    DOUBLE value = 0;
    Check(coordinate_->get_Accuracy(&value), "Geocoordinate.Accuracy");
    return value;
  }
  platform::PositionSource PositionSource() const override {
    ComPtr<abi::IGeocoordinateWithPositionData> data;
    Check(coordinate_->QueryInterface(abi::kIid<abi::IGeocoordinateWithPositionData>,
                                      data.put_void()),
          "QueryInterface(IGeocoordinateWithPositionData)");
    abi::PositionSource source{};
    Check(data->get_PositionSource(&source), "Geocoordinate.PositionSource");
    return static_cast<platform::PositionSource>(source);
  }

 private:
  ComPtr<abi::IGeocoordinate> coordinate_;
};

class RuntimeGeoposition final : public Geoposition {
 public:
  explicit RuntimeGeoposition(ComPtr<abi::IGeoposition> position)
      : position_(std::move(position)) {}

  std::shared_ptr<const Geocoordinate> Coordinate() const override {
    ComPtr<abi::IGeocoordinate> coordinate;
    Check(position_->get_Coordinate(coordinate.put()), "Geoposition.Coordinate");
    if (!coordinate) return nullptr;
    return std::make_shared<RuntimeGeocoordinate>(std::move(coordinate));
  }

 private:
  ComPtr<abi::IGeoposition> position_;
};

// The handler is a COM object: no virtual destructor, it ends through Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// References held until an operation has completed.
using KeepAlive = std::vector<ComPtr<IUnknown>>;

// The completion callback of one operation: completes a promise with the
// converted result, or with the operation's failure. Agile, since the
// runtime calls it on a thread of its own.
template <class Result, class Value, class Convert>
class CompletionHandler final : public abi::IAsyncOperationCompletedHandler<Result>,
                                public IAgileObject {
 public:
  using Operation = abi::IAsyncOperation<Result>;
  using Handler = abi::IAsyncOperationCompletedHandler<Result>;

  CompletionHandler(async::Promise<Value> promise, const char* call, Convert convert,
                    KeepAlive keep_alive)
      : promise_(std::move(promise)),
        call_(call),
        convert_(std::move(convert)),
        keep_alive_(std::move(keep_alive)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == abi::kIid<IUnknown> || iid == abi::kIid<Handler>) {
      *object = static_cast<Handler*>(this);
    } else if (iid == abi::kIid<IAgileObject>) {
      *object = static_cast<IAgileObject*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Invoke(Operation* operation, AsyncStatus status) override {
    // Nothing may leave this call as an exception: the runtime's own thread
    // is below it.
    try {
      Complete(operation, status);
    } catch (...) {
      try {
        promise_.SetError(std::current_exception());
      } catch (...) {
        // Completed already; only handing on its continuations failed.
      }
    }
    ReleaseKeepAliveLater();
    return S_OK;
  }

 private:
  void Complete(Operation* operation, AsyncStatus status) {
    ComPtr<IAsyncInfo> info;
    if (operation != nullptr &&
        FAILED(operation->QueryInterface(abi::kIid<IAsyncInfo>, info.put_void()))) {
      info.Reset();
    }
    std::optional<Value> value;
    std::exception_ptr error;
    try {
      value.emplace(Outcome(operation, status, info.get()));
    } catch (...) {
      error = std::current_exception();
    }
    // The results are taken: the operation may let go of them now.
    if (info) info->Close();
    if (error) {
      promise_.SetError(error);
    } else {
      promise_.SetValue(std::move(*value));
    }
  }

  Value Outcome(Operation* operation, AsyncStatus status, IAsyncInfo* info) {
    if (operation == nullptr) ThrowFailure(call_, E_POINTER);
    if (status == AsyncStatus::Completed) {
      Result result{};
      Check(operation->GetResults(&result), call_);
      return convert_(result);
    }
    if (status == AsyncStatus::Canceled) throw OperationCanceledError();
    HRESULT error = E_FAIL;
    if (info == nullptr || FAILED(info->get_ErrorCode(&error)) || SUCCEEDED(error)) error = E_FAIL;
    ThrowFailure(call_, error);
  }

  // The objects kept alive for the operation are let go later, off the
  // runtime's call stack: releasing the operation inside its own callback
  // could destroy it while it still runs. Should the hand-over fail, they
  // are kept for good rather than released here.
  void ReleaseKeepAliveLater() {
    if (keep_alive_.empty()) return;
    try {
      auto* objects = new KeepAlive(std::move(keep_alive_));
      try {
        async::ThreadPool::Instance().Post([objects] { delete objects; });
      } catch (...) {
        // Left alive: see above.
      }
    } catch (...) {
      // Out of memory: the objects stay with the handler and go with it.
    }
  }

  std::atomic<ULONG> references_{1};
  async::Promise<Value> promise_;
  const char* call_;
  Convert convert_;
  KeepAlive keep_alive_;
};

#pragma GCC diagnostic pop

// The task of one operation. `keep_alive` holds the operation and whatever
// it needs until the runtime has called back.
template <class Value, class Result, class Convert>
async::Task<Value> Completion(const ComPtr<abi::IAsyncOperation<Result>>& operation,
                              const char* call, Convert convert, KeepAlive keep_alive) {
  async::Promise<Value> promise;
  auto* handler = new CompletionHandler<Result, Value, Convert>(promise, call, std::move(convert),
                                                                std::move(keep_alive));
  const HRESULT registered = operation->put_Completed(handler);
  handler->Release();  // the operation holds its own reference now
  Check(registered, call);
  return promise.GetTask();
}

template <class Interface>
ComPtr<IUnknown> AsUnknown(const ComPtr<Interface>& object) {
  ComPtr<IUnknown> unknown;
  if (object)
    Check(object->QueryInterface(abi::kIid<IUnknown>, unknown.put_void()),
          "QueryInterface(IUnknown)");
  return unknown;
}

}  // namespace

WindowsLocationService::WindowsLocationService() : activation_(RuntimeGeolocatorActivation()) {}

async::Task<GeolocationAccessStatus> WindowsLocationService::RequestAccessAsync() {
  try {
    JoinMultithreadedApartment();
    ComPtr<abi::IGeolocatorStatics> statics;
    CheckObject(activation_.GetActivationFactory(abi::kIid<abi::IGeolocatorStatics>,
                                                 statics.put_void()),
                statics, kActivationCall);
    ComPtr<abi::IAsyncOperation<abi::GeolocationAccessStatus>> operation;
    CheckObject(statics->RequestAccessAsync(operation.put()), operation,
                "Geolocator.RequestAccessAsync");
    return Completion<GeolocationAccessStatus>(
        operation, "Geolocator.RequestAccessAsync",
        [](abi::GeolocationAccessStatus status) {
          return static_cast<GeolocationAccessStatus>(status);
        },
        KeepAlive{AsUnknown(operation)});
  } catch (...) {
    return async::Task<GeolocationAccessStatus>::FromError(std::current_exception());
  }
}

async::Task<std::shared_ptr<const Geoposition>> WindowsLocationService::GetGeopositionAsync(
    PositionAccuracy desired_accuracy) {
  using Result = std::shared_ptr<const Geoposition>;
  try {
    JoinMultithreadedApartment();
    // What RoActivateInstance does, through the same activation.
    ComPtr<IActivationFactory> factory;
    CheckObject(activation_.GetActivationFactory(abi::kIid<IActivationFactory>, factory.put_void()),
                factory, kActivationCall);
    ComPtr<IInspectable> instance;
    CheckObject(factory->ActivateInstance(instance.put()), instance,
                "IActivationFactory.ActivateInstance(Windows.Devices.Geolocation.Geolocator)");
    ComPtr<abi::IGeolocator> locator;
    CheckObject(instance->QueryInterface(abi::kIid<abi::IGeolocator>, locator.put_void()), locator,
                "QueryInterface(IGeolocator)");
    Check(locator->put_DesiredAccuracy(static_cast<abi::PositionAccuracy>(desired_accuracy)),
          "Geolocator.DesiredAccuracy");
    ComPtr<abi::IAsyncOperation<abi::IGeoposition*>> operation;
    CheckObject(locator->GetGeopositionAsync(operation.put()), operation,
                "Geolocator.GetGeopositionAsync");
    return Completion<Result>(
        operation, "Geolocator.GetGeopositionAsync",
        [](abi::IGeoposition* position) -> Result {
          auto owned = ComPtr<abi::IGeoposition>::Adopt(position);
          if (!owned) return nullptr;
          return std::make_shared<RuntimeGeoposition>(std::move(owned));
        },
        // The locator stays alive with its operation until the fix arrives.
        KeepAlive{AsUnknown(operation), AsUnknown(locator)});
  } catch (...) {
    return async::Task<Result>::FromError(std::current_exception());
  }
}

GeolocatorActivation& RuntimeGeolocatorActivation() {
  static auto* const activation = new RuntimeActivation;
  return *activation;
}

}  // namespace tavlin::platform::windows
