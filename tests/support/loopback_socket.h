#pragma once
// The few TCP socket calls that the raw test servers need, on 127.0.0.1,
// with one implementation per platform (loopback_socket_posix.cpp,
// loopback_socket_windows.cpp). Failures throw std::runtime_error.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavlin::testing::loopback {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listening socket on 127.0.0.1 and a port the system picks.
Socket Listen(int* port);
// True when `s` can be read (or accepted from) within `timeout_ms`.
bool WaitReadable(Socket s, int timeout_ms);
Socket Accept(Socket listener);
// A connection to `port` on 127.0.0.1, or on ::1 when `ipv6`; kNoSocket
// when nothing listens there.
Socket Connect(int port, bool ipv6 = false);
// A port that was free a moment ago (nothing listens there now).
int FreePort();
// The bytes read; 0 at the end of the stream, negative on an error.
long Receive(Socket s, char* buffer, std::size_t size);
bool SendAll(Socket s, std::string_view data);
void Close(Socket s);

}  // namespace tavlin::testing::loopback
