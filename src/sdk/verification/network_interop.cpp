/*
 * Wraps three Windows lookups as plain C++ values: the BSSID of a wireless connection, the IPv4
 * TCP table, and the image path of a process. The process id in a table row is what the path
 * lookup takes, so the two can be chained. The BSSID and path lookups answer a failed system call
 * with an empty optional, while the table lookup throws. Results are copied out of the system's
 * buffers, so callers own what they get.
 */
#include "sdk/verification/network_interop.h"

#include <cstring>
#include <memory>

#include "base/errors.h"
#include "base/text/utf.h"
#include "platform/ip_helper.h"
#include "platform/ip_helper_records.h"
#include "platform/native_wifi.h"
#include "platform/processes.h"

namespace tavlin {

using namespace win32;

std::uint16_t NetworkInteropUtility::MIB_TCPROW_OWNER_PID::RemotePort() const {
  return platform::PortOfField(dwRemotePort);
}

// Opens a client of its own for each call, so the caller needs no handle and a failed open is
// simply no BSSID.
std::optional<std::array<BYTE, 6>> NetworkInteropUtility::GetCurrentBssid(const GUID& interface_guid) {
  platform::NativeWifi& wifi = platform::Get<platform::NativeWifi>();
  platform::WlanClient client;
  DWORD negotiated = 0;
  if (wifi.WlanOpenHandle(WLAN_API_VERSION_2_0, nullptr, &negotiated, client.out()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  platform::WlanMemory<WLAN_CONNECTION_ATTRIBUTES> attributes;
  DWORD size = 0;
  void* data = nullptr;
  const DWORD result = wifi.WlanQueryInterface(client.get(), &interface_guid,
                                               wlan_intf_opcode_current_connection, nullptr, &size,
                                               &data, nullptr);
  // Adopted before the result is examined, so that the early returns below need no release of
  // their own.
  attributes.Adopt(data);
  if (result != ERROR_SUCCESS || attributes.get() == nullptr ||
      size < sizeof(WLAN_CONNECTION_ATTRIBUTES)) {
    return std::nullopt;
  }
  if (attributes->isState != wlan_interface_state_connected) return std::nullopt;
  std::array<BYTE, 6> bssid;
  std::memcpy(bssid.data(), attributes->wlanAssociationAttributes.dot11Bssid, bssid.size());
  return bssid;
}

std::vector<NetworkInteropUtility::MIB_TCPROW_OWNER_PID> NetworkInteropUtility::GetAllTcpConnections() {
  platform::IpHelper& ip = platform::Get<platform::IpHelper>();
  DWORD size = 0;
  // With no buffer this call only asks for the size. ERROR_INSUFFICIENT_BUFFER is therefore the
  // expected answer and not a failure.
  const DWORD check = ip.GetExtendedTcpTable(nullptr, &size, 1, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
  if (check != ERROR_SUCCESS && check != ERROR_INSUFFICIENT_BUFFER) {
    throw Win32Error(check, "bad ret on check " + std::to_string(check));
  }
  // Whole 64-bit words, so that the rows are aligned as the platform lays them out.
  const std::size_t words = (static_cast<std::size_t>(size) + 7) / 8;
  // A size of 28, the count and one row, gives (28 + 7) / 8 = 4 words. A size of 0 still allocates
  // one word, so the second call gets a real buffer.
  const auto buffer = std::make_unique<std::uint64_t[]>(words == 0 ? 1 : words);
  DWORD capacity = size;
  const DWORD result =
      ip.GetExtendedTcpTable(buffer.get(), &capacity, 1, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
  if (result != ERROR_SUCCESS) throw Win32Error(result, "bad ret " + std::to_string(result));

  const auto* bytes = reinterpret_cast<const std::byte*>(buffer.get());
  DWORD count = 0;
  if (size < sizeof count) throw InvalidOperationError("GetExtendedTcpTable returned no table");
  std::memcpy(&count, bytes, sizeof count);
  constexpr std::size_t kRowsAt = offsetof(MIB_TCPTABLE_OWNER_PID, table);
  // Checked before the copy, so that a wrong count cannot read past the buffer. With a size of 52,
  // (52 - 4) / 24 allows 2 rows and a count of 3 throws. Dividing avoids a product that could
  // overflow.
  if (count > (size - kRowsAt) / sizeof(MIB_TCPROW_OWNER_PID)) {
    throw InvalidOperationError("GetExtendedTcpTable returned more rows than its buffer holds");
  }
  std::vector<MIB_TCPROW_OWNER_PID> rows(count);
  if (count > 0) std::memcpy(rows.data(), bytes + kRowsAt, count * sizeof(MIB_TCPROW_OWNER_PID));
  return rows;
}

std::optional<std::string> NetworkInteropUtility::GetProcessImagePath(DWORD process_id) {
  platform::ProcessApi& processes = platform::Get<platform::ProcessApi>();
  // The limited right is enough for the path query and is granted on more processes than the full
  // query right.
  const platform::OwnedHandle process(
      processes.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, process_id));
  if (!process) return std::nullopt;
  constexpr DWORD kCapacity = 32768;
  std::u16string path(kCapacity, u'\0');
  DWORD size = kCapacity;
  if (!processes.QueryFullProcessImageNameW(process.get(), PROCESS_NAME_WIN32, path.data(), &size)) {
    return std::nullopt;
  }
  // On success size holds the length without the terminator; cutting there keeps the zero fill out
  // of the text.
  path.resize(std::min<DWORD>(size, kCapacity));
  return text::Utf16ToUtf8(path);
}

}  // namespace tavlin
