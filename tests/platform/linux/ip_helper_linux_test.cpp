// The Linux IP Helper against this machine's kernel.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "platform/ip_helper_records.h"
#include "platform/linux/linux_ip_helper.h"

namespace tavlin::platform::linux_standin {
namespace {

// Owns one socket descriptor and closes it at the end of its scope. Copying is deleted because two
// owners would close the same number twice, and the second close could hit a descriptor opened
// meanwhile. A creation that failed leaves -1, which the destructor skips.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Port 0 is a valid argument: bind then lets the kernel pick a free port, and PortOf finds out
// which one.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Asks the kernel for the socket's own end and returns its port in host order. The port exists
// only once the socket is bound, or connected in the client's case.
std::uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// Follows the Windows two-call pattern: a null buffer first yields the needed size, then the same
// arguments with a buffer fill it. Family 2 is AF_INET, and the argument 1 asks for sorted rows.
std::vector<win32::MIB_TCPROW_OWNER_PID> ReadTable(LinuxIpHelper& ip) {
  win32::DWORD size = 0;
  EXPECT_EQ(ip.GetExtendedTcpTable(nullptr, &size, 1, 2, win32::TCP_TABLE_OWNER_PID_ALL, 0),
            win32::ERROR_INSUFFICIENT_BUFFER);
  // Room for a few more rows: other programs may open connections meanwhile.
  size += 64 * sizeof(win32::MIB_TCPROW_OWNER_PID);
  // Elements of 32 bits keep the buffer aligned for the table's fields. The division rounds down,
  // so the extra element keeps the capacity from falling short of size.
  std::vector<std::uint32_t> buffer(size / 4 + 1);
  EXPECT_EQ(ip.GetExtendedTcpTable(buffer.data(), &size, 1, 2, win32::TCP_TABLE_OWNER_PID_ALL, 0),
            win32::ERROR_SUCCESS);
  // The table begins with its row count, and the rows follow directly after it. They are copied
  // out, so the result does not depend on the buffer that ends with this function.
  std::vector<win32::MIB_TCPROW_OWNER_PID> rows(buffer[0]);
  std::memcpy(rows.data(), &buffer[1], rows.size() * sizeof(win32::MIB_TCPROW_OWNER_PID));
  return rows;
}

TEST(LinuxTcpTableTest, ConnectionsOfThisProcessAreListedWithTheirOwner) {
  Socket listener;
  sockaddr_in address = Loopback(0);
  ASSERT_EQ(::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections into this backlog by itself, which is why one thread can call
  // connect first and accept4 afterwards without blocking.
  ASSERT_EQ(::listen(listener.fd(), 4), 0);
  const std::uint16_t port = PortOf(listener.fd());
  Socket client;
  address = Loopback(port);
  ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const Socket accepted(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(accepted.fd(), 0);
  const std::uint16_t client_port = PortOf(client.fd());

  // The three sockets stay open until the test ends, so the listener and both ends of the
  // connection are still in the kernel's table when it is read.
  LinuxIpHelper ip;
  const auto rows = ReadTable(ip);
  const auto pid = static_cast<win32::DWORD>(::getpid());
  // Both ends of one connection have rows of their own with the ports swapped, so the pair of
  // ports tells them apart, and remote port 0 selects the listener. The address is compared as
  // bytes because the field holds it in network order.
  const auto find = [&](std::uint16_t local_port, std::uint16_t remote_port) {
    return std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
      return PortOfField(r.dwLocalPort) == local_port && PortOfField(r.dwRemotePort) == remote_port &&
             std::memcmp(&r.dwLocalAddr, "\x7F\0\0\x01", 4) == 0;
    });
  };
  const auto listening = find(port, 0);
  const auto client_end = find(client_port, port);
  const auto server_end = find(port, client_port);
  ASSERT_NE(listening, rows.end());
  ASSERT_NE(client_end, rows.end());
  ASSERT_NE(server_end, rows.end());
  EXPECT_EQ(listening->dwState, win32::MIB_TCP_STATE_LISTEN);
  EXPECT_EQ(listening->dwRemoteAddr, 0u);
  EXPECT_EQ(client_end->dwState, win32::MIB_TCP_STATE_ESTAB);
  EXPECT_EQ(server_end->dwState, win32::MIB_TCP_STATE_ESTAB);
  EXPECT_EQ(std::memcmp(&client_end->dwRemoteAddr, "\x7F\0\0\x01", 4), 0);
  EXPECT_EQ(listening->dwOwningPid, pid);
  EXPECT_EQ(client_end->dwOwningPid, pid);
  EXPECT_EQ(server_end->dwOwningPid, pid);

  // Sorting a copy must change no byte, which shows that the rows already came in the order
  // SortTcpRows defines.
  std::vector<win32::MIB_TCPROW_OWNER_PID> sorted = rows;
  SortTcpRows(sorted);
  EXPECT_EQ(std::memcmp(sorted.data(), rows.data(), rows.size() * sizeof rows[0]), 0);
}

TEST(LinuxTcpTableTest, OnlyTheIpv4TableWithOwnersIsOffered) {
  LinuxIpHelper ip;
  win32::DWORD size = 0;
  // 23 is the number Windows gives AF_INET6; Linux uses another one. The size pointer is valid
  // here, so the family is the reason for the refusal.
  EXPECT_EQ(ip.GetExtendedTcpTable(nullptr, &size, 1, 23, win32::TCP_TABLE_OWNER_PID_ALL, 0),
            win32::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ip.GetExtendedTcpTable(nullptr, &size, 1, 2, 4, 0), win32::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ip.GetExtendedTcpTable(nullptr, nullptr, 1, 2, win32::TCP_TABLE_OWNER_PID_ALL, 0),
            win32::ERROR_INVALID_PARAMETER);
}

TEST(LinuxAdaptersTest, EveryKernelInterfaceIsListedWithItsFacts) {
  LinuxIpHelper ip;
  const win32::ULONG flags = win32::GAA_FLAG_INCLUDE_WINS_INFO | win32::GAA_FLAG_INCLUDE_GATEWAYS |
                             win32::GAA_FLAG_INCLUDE_ALL_INTERFACES;
  win32::ULONG size = 0;
  ASSERT_EQ(ip.GetAdaptersAddresses(0, flags, nullptr, nullptr, &size), win32::ERROR_BUFFER_OVERFLOW);
  size += 4096;  // an interface may appear meanwhile
  // An array of the record type gives the buffer the alignment the records need, and the added
  // element makes up for the rounding down of the division.
  auto buffer = std::make_unique<win32::IP_ADAPTER_ADDRESSES[]>(size / sizeof(win32::IP_ADAPTER_ADDRESSES) + 1);
  ASSERT_EQ(ip.GetAdaptersAddresses(0, flags, nullptr, buffer.get(), &size), win32::ERROR_SUCCESS);

  std::set<std::string> kernel;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
    kernel.insert(entry.path().filename());
  }
  std::set<std::string> listed;
  bool loopback_seen = false;
  win32::DWORD previous_index = 0;
  // The records are linked by pointers within the buffer, so it has to stay alive for the whole
  // walk.
  for (const auto* a = buffer.get(); a != nullptr; a = a->Next) {
    const std::string name = a->AdapterName;
    listed.insert(name);
    // The comparison is strict and starts from 0, so an index of zero or one listed twice fails as
    // well as a wrong order.
    EXPECT_GT(a->Header.IfIndex, previous_index) << "in index order";
    previous_index = a->Header.IfIndex;
    if (name == "lo") {
      loopback_seen = true;
      EXPECT_EQ(a->IfType, win32::IF_TYPE_SOFTWARE_LOOPBACK);
    }
    const bool wireless = std::filesystem::exists("/sys/class/net/" + name + "/wireless") ||
                          std::filesystem::exists("/sys/class/net/" + name + "/phy80211");
    // Comparing the two truth values checks both directions: a wireless device must have the type,
    // and a wired one must not.
    EXPECT_EQ(a->IfType == win32::IF_TYPE_IEEE80211, wireless) << name;
    // The address as the kernel reports it.
    std::ifstream in("/sys/class/net/" + name + "/address");
    std::string kernel_address;
    std::getline(in, kernel_address);
    std::string ours;
    for (win32::ULONG i = 0; i < a->PhysicalAddressLength; ++i) {
      // Four characters hold the longest group: a colon, two hex digits and the terminator. Bytes
      // 02 and 1a thus become "02:1a", the form of the kernel's file.
      char group[4];
      std::snprintf(group, sizeof group, i == 0 ? "%02x" : ":%02x", a->PhysicalAddress[i]);
      ours += group;
    }
    if (a->PhysicalAddressLength > 0) {
      EXPECT_EQ(ours, kernel_address) << name;
    }
  }
  EXPECT_TRUE(loopback_seen);
  // Set equality fails both for an interface that was left out and for one that was made up.
  EXPECT_EQ(listed, kernel);
}

TEST(LinuxAdaptersTest, OnlyTheUnspecifiedFamilyIsOffered) {
  LinuxIpHelper ip;
  win32::ULONG size = 0;
  EXPECT_EQ(ip.GetAdaptersAddresses(2, 0, nullptr, nullptr, &size), win32::ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
