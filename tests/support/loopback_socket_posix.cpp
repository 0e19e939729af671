/*
 * Implements the loopback calls on POSIX sockets, widening file descriptors to the shared Socket
 * type and narrowing them again for the system. A server goes through Listen, WaitReadable and
 * Accept, a client through Connect, and both then use Receive, SendAll and Close. The caller owns
 * each socket it is given and has to close it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/loopback_socket.h"

namespace tavlin::testing::loopback {

Socket Listen(int* port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("loopback socket: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still 0, which asks the system to choose one; getsockname then
  // overwrites the address with the real port.
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    throw std::runtime_error("loopback socket: bind or listen failed");
  }
  *port = ntohs(address.sin_port);
  return s;
}

bool WaitReadable(Socket s, int timeout_ms) {
  pollfd entry{static_cast<int>(s), POLLIN, 0};
  // A timeout (0) and a failure (-1) both give false. A hang-up counts as readable, so the
  // following Receive can report the end of the stream.
  return ::poll(&entry, 1, timeout_ms) > 0;
}

Socket Accept(Socket listener) {
  const int s = ::accept(static_cast<int>(listener), nullptr, nullptr);
  return s < 0 ? kNoSocket : s;
}

Socket Connect(int port, bool ipv6) {
  const int s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("loopback socket: socket failed");
  int connected;
  if (ipv6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // Any connect failure gives kNoSocket, not only a refused connection.
  if (connected != 0) {
    ::close(s);
    return kNoSocket;
  }
  return s;
}

int FreePort() {
  int port = 0;
  Close(Listen(&port));
  return port;
}

long Receive(Socket s, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(static_cast<int>(s), buffer, size, 0));
}

bool SendAll(Socket s, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, so the loop goes on with the rest. Without
    // MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE and by default end the test
    // process.
    const ssize_t sent = ::send(static_cast<int>(s), data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void Close(Socket s) { ::close(static_cast<int>(s)); }

}  // namespace tavlin::testing::loopback
