/*
 * Implements the same loopback calls on Winsock, converting between SOCKET and the shared Socket
 * type at the edges. Listen and Connect start Winsock themselves because they create sockets; the
 * other calls work on a socket that one of them, or Accept, has returned, so Winsock is already
 * running by then. Sockets belong to the caller until Close.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "support/loopback_socket.h"

namespace tavlin::testing::loopback {
namespace {

// Winsock is started once for the test process and never cleaned up.
void StartWinsock() {
  // The static's initializer runs once even when threads race to it. The result is kept, so after
  // a failed start each later call throws too.
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw std::runtime_error("loopback socket: WSAStartup failed");
}

// SOCKET is unsigned and as wide as a pointer, so the round trip through intptr_t loses nothing.
SOCKET Native(Socket s) { return static_cast<SOCKET>(s); }

}  // namespace

Socket Listen(int* port) {
  StartWinsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("loopback socket: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // Binding with port 0 lets the system choose; getsockname reads the choice back into the
  // address, in network byte order.
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(s);
    throw std::runtime_error("loopback socket: bind or listen failed");
  }
  *port = ntohs(address.sin_port);
  return static_cast<Socket>(s);
}

bool WaitReadable(Socket s, int timeout_ms) {
  // POLLRDNORM asks for normal data, or for a pending connection on a listener. Timeouts and
  // errors both end up as false.
  WSAPOLLFD entry{Native(s), POLLRDNORM, 0};
  return ::WSAPoll(&entry, 1, timeout_ms) > 0;
}

Socket Accept(Socket listener) {
  const SOCKET s = ::accept(Native(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

Socket Connect(int port, bool ipv6) {
  StartWinsock();
  const SOCKET s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("loopback socket: socket failed");
  int connected;
  if (ipv6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<u_short>(port));
    connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // Whatever made connect fail, the socket is closed here and the caller has nothing to release.
  if (connected != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  return static_cast<Socket>(s);
}

int FreePort() {
  int port = 0;
  // The listener is closed before the port is returned, so another process could take the port
  // before the caller uses it.
  Close(Listen(&port));
  return port;
}

long Receive(Socket s, char* buffer, std::size_t size) {
  // Winsock takes an int length and returns SOCKET_ERROR, which is -1, on failure; this fits the
  // negative-on-error rule.
  return ::recv(Native(s), buffer, static_cast<int>(size), 0);
}

bool SendAll(Socket s, std::string_view data) {
  while (!data.empty()) {
    // A short send is normal; the view shrinks by what was taken until nothing is left.
    const int sent = ::send(Native(s), data.data(), static_cast<int>(data.size()), 0);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void Close(Socket s) { ::closesocket(Native(s)); }

}  // namespace tavlin::testing::loopback
