#pragma once
// Tavlin: the SDK's static facade and its only entry for the host.
//
// Thread contract: Setup may be called from any thread; its first part runs
// on the caller's thread while SetupLock is held, the rest on the worker
// pool. TrackVerifiedRaw may be called from any thread, several calls at a
// time. RaiseError may be called from any thread, the mouse-hook thread
// included, and OnError with it: the host's callback must be safe for
// concurrent calls and must not call Setup.
//
// The facade's state lives for the whole process and is never destroyed:
// pool work may still read it while the process exits.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/async/task.h"
#include "base/atomic_value.h"
#include "base/no_destructor.h"
#include "sdk/tavlin_status.h"
#include "sdk/track_result.h"

namespace tavlin {

// The host's exception sink. Assigned by plain assignment; read once per report.
class ErrorCallback {
 public:
  using Function = std::function<void(std::exception_ptr)>;

  ErrorCallback& operator=(Function callback) {
    callback_.store(callback ? std::make_shared<const Function>(std::move(callback)) : nullptr);
    return *this;
  }
  ErrorCallback& operator=(std::nullptr_t) {
    callback_.store(nullptr);
    return *this;
  }
  std::shared_ptr<const Function> Load() const { return callback_.load(); }

 private:
  std::atomic<std::shared_ptr<const Function>> callback_;
};

class Tavlin {
 public:
  Tavlin() = delete;

  // Stores the local HTTPS port, then joins the set-up run in flight or
  // starts a new one. The task yields Success, ErrorPermissions or
  // ErrorLocation, or fails with an error of the run's first steps.
  static async::Task<TavlinStatus> Setup(std::int32_t port,
                                         std::optional<std::string> registry_key_name);

  // One verification: checks the arguments and the set-up, measures the
  // device, fetches the signing key, and posts the signed track body to the
  // verification API. The result carries the API's answer unchanged. The
  // task fails without a result only when the authorization is refused by
  // the HTTP header rules, when the position's coordinate cannot be read,
  // or when the HTTP client cannot be made; such a failure is not reported.
  // It may complete before it first waits.
  static async::Task<TrackResult> TrackVerifiedRaw(
      std::optional<std::string> authorization, std::optional<std::string> userId,
      std::optional<std::string> expectedCountryCode, std::optional<std::string> expectedStateCode,
      std::optional<std::string> expectedAddress, std::optional<std::string> product,
      std::optional<std::string> reason, std::optional<std::string> transactionId,
      std::optional<std::string> metadata, std::optional<std::string> sdkVersion,
      std::optional<std::string> fraudSdkVersion, std::optional<std::string> userAgent);

  // The HS256 token of a serialized track body: the body's text becomes the
  // single string member "payload" of the claims, signed with `dk`.
  static std::string CreateToken(std::string_view track_body_utf8, std::string_view dk);

  // Hands a failure to OnError; whatever the callback throws is dropped.
  static void RaiseError(std::exception_ptr error) noexcept;

  // True when every character lies between 0x20 and 0x7E (printable
  // ASCII); the empty text passes. For values that travel in HTTP headers.
  static bool IsValidHeaderValue(std::string_view value);
  // True for an absent value, otherwise IsValidHeaderValue.
  static bool IsNullOrValidHeaderValue(const std::optional<std::string>& value);

  static inline ErrorCallback& OnError = *new ErrorCallback;

  // What set-up left for the verify flow.
  static bool IsSetUp() { return isSetUp.load(); }
  static std::optional<std::string> CachedInstallId() { return installId->Load(); }
  static std::optional<std::string> CachedDeviceId() { return deviceId->Load(); }

  // Tests only: forget every set-up (no run may be in flight).
  static void ResetForTesting();
  static bool HasSetupTaskForTesting();

 private:
  static async::Task<TavlinStatus> RunSetup(std::optional<std::string> registry_key_name);
  static async::Task<TavlinStatus> PerformSetup(std::optional<std::string> registry_key_name);

  // Written by set-up without a lock and read by the verify flow the same way.
  static inline std::atomic<bool> isSetUp{false};
  static inline NoDestructor<AtomicOptional<std::string>> installId;
  static inline NoDestructor<AtomicOptional<std::string>> deviceId;

  // Guards setupTask; re-entrant because a run that completes inside Setup
  // clears setupTask on the same thread.
  static inline NoDestructor<std::recursive_mutex> SetupLock;
  static inline NoDestructor<std::optional<async::Task<TavlinStatus>>> setupTask;
};

}  // namespace tavlin
