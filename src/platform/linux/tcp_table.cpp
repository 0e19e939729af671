// The IPv4 TCP table of the Linux IP Helper: /proc/net/tcp, with each
// socket's owning process found through the descriptors under /proc/PID/fd.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ip_helper_records.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/proc_directory.h"

namespace tavlin::platform::linux_standin {

using namespace win32;

namespace {

struct Socket {
  MIB_TCPROW_OWNER_PID row;
  unsigned long inode;
};

DWORD StateOf(unsigned kernel_state) {
  // include/net/tcp_states.h
  switch (kernel_state) {
    case 0x01: return MIB_TCP_STATE_ESTAB;
    case 0x02: return MIB_TCP_STATE_SYN_SENT;
    case 0x03: return MIB_TCP_STATE_SYN_RCVD;
    case 0x04: return MIB_TCP_STATE_FIN_WAIT1;
    case 0x05: return MIB_TCP_STATE_FIN_WAIT2;
    case 0x06: return MIB_TCP_STATE_TIME_WAIT;
    case 0x07: return MIB_TCP_STATE_CLOSED;
    case 0x08: return MIB_TCP_STATE_CLOSE_WAIT;
    case 0x09: return MIB_TCP_STATE_LAST_ACK;
    case 0x0A: return MIB_TCP_STATE_LISTEN;
    case 0x0B: return MIB_TCP_STATE_CLOSING;
    case 0x0C: return MIB_TCP_STATE_SYN_RCVD;  // TCP_NEW_SYN_RECV
    default: return MIB_TCP_STATE_CLOSED;
  }
}

template <class Number>
bool ParseHex(std::string_view text, Number* out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90": the address as the kernel prints its network-order
// 32-bit value (so the number's bytes in memory are the address's), then
// the port as a number.
bool ParseEndpoint(std::string_view text, DWORD* address_field, DWORD* port_field) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  if (!ParseHex(text.substr(0, colon), &address) || !ParseHex(text.substr(colon + 1), &port)) {
    return false;
  }
  *address_field = address;
  *port_field = PortField(port);
  return true;
}

bool ReadSockets(std::vector<Socket>* sockets) {
  std::ifstream in("/proc/net/tcp");
  if (!in) return false;
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    Socket s{};
    unsigned kernel_state = 0;
    if (!ParseEndpoint(local, &s.row.dwLocalAddr, &s.row.dwLocalPort) ||
        !ParseEndpoint(remote, &s.row.dwRemoteAddr, &s.row.dwRemotePort) ||
        !ParseHex(state, &kernel_state)) {
      continue;
    }
    s.row.dwState = StateOf(kernel_state);
    s.inode = std::strtoul(inode.c_str(), nullptr, 10);
    sockets->push_back(s);
  }
  return !in.bad();
}

// The owner of each wanted socket inode: the lowest process id that holds a
// descriptor of it (a socket inherited by a child stays its parent's).
std::map<unsigned long, DWORD> Owners(std::map<unsigned long, DWORD> wanted) {
  std::size_t left = wanted.size();
  for (const DWORD pid : RunningProcessIds()) {
    if (left == 0) break;
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    Dir fds(::opendir(fd_dir.c_str()));
    if (!fds) continue;  // gone, or not ours to look at
    while (const dirent* e = ::readdir(fds.get())) {
      if (e->d_name[0] == '.') continue;
      char target[64];
      const ssize_t n = ::readlinkat(::dirfd(fds.get()), e->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string_view link(target, static_cast<std::size_t>(n));
      constexpr std::string_view kPrefix = "socket:[";
      if (link.substr(0, kPrefix.size()) != kPrefix || link.back() != ']') continue;
      unsigned long inode = 0;
      const std::string_view digits = link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
      if (std::from_chars(digits.data(), digits.data() + digits.size(), inode).ec != std::errc()) {
        continue;
      }
      auto it = wanted.find(inode);
      if (it != wanted.end() && it->second == 0) {
        it->second = pid;
        --left;
      }
    }
  }
  return wanted;
}

}  // namespace

DWORD LinuxIpHelper::GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG address_family,
                                         DWORD table_class, ULONG reserved) {
  // The stand-in answers the one table the probes read.
  if (size == nullptr || reserved != 0 || address_family != AF_INET ||
      table_class != TCP_TABLE_OWNER_PID_ALL) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<Socket> sockets;
  if (!ReadSockets(&sockets)) return ERROR_GEN_FAILURE;
  // The size is known before the owners are looked for, which takes a scan
  // of every process: a size query answers at once, so that the table has
  // as little time to change before the read as it has on Windows.
  const std::size_t needed =
      offsetof(MIB_TCPTABLE_OWNER_PID, table) + sockets.size() * sizeof(MIB_TCPROW_OWNER_PID);
  if (table == nullptr || *size < needed) {
    *size = static_cast<DWORD>(needed);
    return ERROR_INSUFFICIENT_BUFFER;
  }

  std::map<unsigned long, DWORD> wanted;
  for (const Socket& s : sockets) {
    if (s.inode != 0) wanted.emplace(s.inode, 0);
  }
  const auto owners = Owners(std::move(wanted));

  std::vector<MIB_TCPROW_OWNER_PID> rows;
  rows.reserve(sockets.size());
  for (Socket& s : sockets) {
    if (s.inode != 0) s.row.dwOwningPid = owners.at(s.inode);
    rows.push_back(s.row);
  }
  if (order) SortTcpRows(rows);
  return WriteTcpTable(rows, table, size);
}

}  // namespace tavlin::platform::linux_standin
