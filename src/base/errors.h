#pragma once
// The error kinds that travel through the code base as exceptions. Each kind
// says what went wrong in one word, so that a handler can tell the failures it
// expects (access denied, a process that went away, a cancelled wait) from
// the ones it reports.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavlin {

// An operation that is not valid in the current state of the system.
class InvalidOperationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An argument that the callee cannot use (a bad registry root name, a bad URL).
class InvalidArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A value of one kind where another kind was required (a number where text was expected).
class InvalidCastError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation that this code deliberately does not offer.
class NotSupportedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A wait or an operation that ended because its cancellation was requested.
class OperationCanceledError : public std::runtime_error {
 public:
  OperationCanceledError() : std::runtime_error("The operation was canceled.") {}
};

// A failed Win32-style call: the function's name and its error code.
class Win32Error : public std::runtime_error {
 public:
  // "Function failed with code N".
  Win32Error(std::string_view function, std::uint32_t code);
  // A message of the caller's own.
  Win32Error(std::uint32_t code, const std::string& message)
      : std::runtime_error(message), code_(code) {}

  std::uint32_t code() const noexcept { return code_; }

 private:
  std::uint32_t code_;
};

// A failed COM or Windows Runtime call, carrying its HRESULT.
class HResultError : public std::runtime_error {
 public:
  explicit HResultError(std::int32_t hresult);
  HResultError(std::string message, std::int32_t hresult)
      : std::runtime_error(std::move(message)), hresult_(hresult) {}

  std::int32_t hresult() const noexcept { return hresult_; }

 private:
  std::int32_t hresult_;
};

// A failed socket call, carrying the Windows Sockets error code (10013
// WSAEACCES, 10048 WSAEADDRINUSE, 10061 WSAECONNREFUSED, ...) on every
// platform, so that handlers and error reporting tell socket failures apart
// the same way everywhere.
class SocketError : public std::runtime_error {
 public:
  // The code's standard text, as Windows words it.
  explicit SocketError(std::int32_t code);
  SocketError(std::int32_t code, const std::string& message)
      : std::runtime_error(message), code_(code) {}

  std::int32_t code() const noexcept { return code_; }

 private:
  std::int32_t code_;
};

// The Windows Sockets code of a POSIX errno value (EADDRINUSE gives 10048),
// or kUnknownSocketError for a value without one.
inline constexpr std::int32_t kUnknownSocketError = -1;
std::int32_t SocketErrorCodeFromErrno(int error);

// "0x80070005" for an HRESULT or any other 32-bit code.
std::string FormatHex32(std::uint32_t value);

}  // namespace tavlin
