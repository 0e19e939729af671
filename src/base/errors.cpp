/*
 * Builds the message texts and codes carried by the exceptions for failed Windows, COM and socket
 * calls. For sockets, SocketErrorCodeFromErrno first turns an errno value into a Windows Sockets
 * code, and SocketError then looks up that code's text or falls back to a sentence with the
 * number. Nothing here keeps state between calls.
 */
#include "base/errors.h"

#include <cerrno>
#include <cstdio>
#include <utility>

namespace tavlin {

std::string FormatHex32(std::uint32_t value) {
  // Room for "0x", eight digits and the terminating null; a 32-bit value never needs more, so
  // nothing is cut off.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// The code is written in decimal, unlike an HRESULT: 5 gives "... failed with code 5".
Win32Error::Win32Error(std::string_view function, std::uint32_t code)
    : std::runtime_error(std::string(function) + " failed with code " + std::to_string(code)),
      code_(code) {}

namespace {

// The Windows texts of the codes that the app's handlers and reports meet.
const char* SocketErrorText(std::int32_t code) {
  switch (code) {
    case 10013: return "An attempt was made to access a socket in a way forbidden by its access permissions.";
    case 10048: return "Only one usage of each socket address (protocol/network address/port) is normally permitted.";
    case 10049: return "The requested address is not valid in its context.";
    case 10054: return "An existing connection was forcibly closed by the remote host.";
    case 10060:
      return "A connection attempt failed because the connected party did not properly respond after a "
             "period of time, or established connection failed because connected host has failed to respond.";
    case 10061: return "No connection could be made because the target machine actively refused it.";
    // Null makes SocketErrorMessage write its numbered sentence instead.
    default: return nullptr;
  }
}

std::string SocketErrorMessage(std::int32_t code) {
  if (const char* text = SocketErrorText(code)) return text;
  // kUnknownSocketError also ends here, as "... failed with error -1."
  return "The socket operation failed with error " + std::to_string(code) + ".";
}

}  // namespace

SocketError::SocketError(std::int32_t code) : std::runtime_error(SocketErrorMessage(code)), code_(code) {}

std::int32_t SocketErrorCodeFromErrno(int error) {
  // A table rather than a switch: some platforms give two names one value
  // (EAGAIN and EWOULDBLOCK on Linux); the first row wins.
  static constexpr std::pair<int, std::int32_t> kCodes[] = {
      {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},       {EPERM, 10013},
      {EFAULT, 10014},       {EINVAL, 10022},          {EMFILE, 10024},       {EWOULDBLOCK, 10035},
      {EAGAIN, 10035},       {EINPROGRESS, 10036},     {EALREADY, 10037},     {ENOTSOCK, 10038},
      {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},
      {EPROTONOSUPPORT, 10043}, {EOPNOTSUPP, 10045},   {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},       {ENETUNREACH, 10051},  {ENETRESET, 10052},
      {ECONNABORTED, 10053}, {ECONNRESET, 10054},      {ENOBUFS, 10055},      {EISCONN, 10056},
      {ENOTCONN, 10057},     {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065},
  };
  // EACCES and EPERM both give 10013, so the errno value cannot be recovered from the result. Zero
  // matches no row and gives kUnknownSocketError.
  for (const auto& [posix, windows] : kCodes) {
    if (posix == error) return windows;
  }
  return kUnknownSocketError;
}

// The cast keeps the bits of a negative HRESULT: -2147024891 is shown as 0x80070005, while
// hresult_ keeps the signed value.
HResultError::HResultError(std::int32_t hresult)
    : std::runtime_error("HRESULT " + FormatHex32(static_cast<std::uint32_t>(hresult))),
      hresult_(hresult) {}

}  // namespace tavlin
