// The Native Wifi, IP Helper and process functions of the probes against the
// real system (Wine in CI: wlanapi opens with no interface, and the TCP
// table's owning process ids are 0 there).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text/strings.h"
#include "platform/environment.h"
#include "platform/ip_helper.h"
#include "platform/native_wifi.h"
#include "platform/processes.h"
#include "platform/windows/wide_text.h"
#include "real_platform_test.h"
#include "support/growing_tcp_table.h"
#include "sdk/verification/network_interop.h"
#include "sdk/verification/verification.h"

#include "platform/windows/win32_api.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tavlin::testing {
namespace {

using platform::windows::Narrow;

class ProbesWinTest : public RealPlatformTest {};

// GetModuleFileNameW returns the number of characters it wrote, without the terminator, so the
// resize cuts the buffer to exactly the path. The buffer has room for the longest extended-length
// path, so the path is not truncated.
std::string OwnImagePath() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return Narrow(path);
}

TEST_F(ProbesWinTest, NativeWifiIsLoadedAndItsInterfacesListed) {
  platform::NativeWifi& wifi = platform::Get<platform::NativeWifi>();
  win32::HANDLE client = nullptr;
  win32::DWORD negotiated = 0;
  ASSERT_EQ(wifi.WlanOpenHandle(win32::WLAN_API_VERSION_2_0, nullptr, &negotiated, &client), 0u);
  EXPECT_EQ(negotiated, win32::WLAN_API_VERSION_2_0);
  win32::WLAN_INTERFACE_INFO_LIST* list = nullptr;
  ASSERT_EQ(wifi.WlanEnumInterfaces(client, nullptr, &list), 0u);
  ASSERT_NE(list, nullptr);
  // The count is copied out because the list is memory of the Wlan library and may not be read
  // after WlanFreeMemory.
  const win32::DWORD interfaces = list->dwNumberOfItems;
  wifi.WlanFreeMemory(list);
  EXPECT_EQ(wifi.WlanCloseHandle(client, nullptr), 0u);

  // The probes over the same library: on a machine without wireless
  // interfaces (Wine) nothing is connected and nothing is near.
  const auto current = Verification::GetCurrentWifi();
  const auto nearby = Verification::GetNearbyNetworks();
  // With interfaces present the answers depend on the surroundings of the machine, so exact values
  // are expected only for none. In both cases the probes must run without a report.
  if (interfaces == 0) {
    EXPECT_EQ(current, std::nullopt);
    EXPECT_TRUE(nearby.empty());
  }
  EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(ProbesWinTest, TheAdaptersOfTheSystemAreEnumerated) {
  platform::IpHelper& ip = platform::Get<platform::IpHelper>();
  // Both calls below pass the same flags: the size from the first holds only for the content these
  // flags select.
  const win32::ULONG flags = 0x0040 | 0x0080 | 0x0100;
  win32::ULONG size = 0;
  // A null buffer of size 0 asks for the size needed. ERROR_BUFFER_OVERFLOW is therefore the
  // expected answer here, and `size` comes back in bytes.
  ASSERT_EQ(ip.GetAdaptersAddresses(0, flags, nullptr, nullptr, &size), static_cast<win32::ULONG>(ERROR_BUFFER_OVERFLOW));
  ASSERT_GT(size, 0u);
  std::size_t loopbacks = 0, adapters = 0;
  {
    // Allocating whole structures gives the alignment they need. The division rounds down and the
    // extra element covers the remainder: with a structure of 400 bytes and a size of 1000, 2 + 1
    // elements give 1200 bytes.
    std::vector<win32::IP_ADAPTER_ADDRESSES> buffer(size / sizeof(win32::IP_ADAPTER_ADDRESSES) + 1);
    ASSERT_EQ(ip.GetAdaptersAddresses(0, flags, nullptr, buffer.data(), &size), 0u);
    // The entries have variable-length data between them and are linked by Next, so they cannot be
    // walked by index.
    for (const auto* a = buffer.data(); a != nullptr; a = a->Next) {
      ++adapters;
      if (a->IfType == 24) ++loopbacks;
    }
  }
  EXPECT_GE(loopbacks, 1u);
  // One address is expected for each adapter that is not a loopback: 3 adapters with 1 loopback
  // must give 2.
  EXPECT_EQ(Verification::GetMacAddresses().size(), adapters - loopbacks);
  EXPECT_NO_THROW(Verification::HasWifiAdapter());
}

// Calls WSACleanup only when WSAStartup succeeded, so the two stay balanced. An instance must
// outlive the sockets used under it, which is why the test declares it first.
class Winsock {
 public:
  Winsock() { started_ = ::WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~Winsock() {
    if (started_) ::WSACleanup();
  }
  bool started() const { return started_; }

 private:
  WSADATA data_{};
  bool started_ = false;
};

TEST_F(ProbesWinTest, ALoopbackConnectionOfThisProcessIsInTheTcpTable) {
  const Winsock winsock;
  ASSERT_TRUE(winsock.started());
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 from the initialization, so bind picks a free one. getsockname then writes
  // it into `address`, which connect uses as its target.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  int length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t port = ntohs(address.sin_port);
  const SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The backlog of the listener completes the handshake, so connect returns before accept is
  // called and one thread can play both ends.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const SOCKET accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);

  // The table is read while both ends are still open; after a close the row would leave the
  // established state.
  const auto rows = WhileTheTcpTableGrows([] { return NetworkInteropUtility::GetAllTcpConnections(); });
  // Both ends of the connection have a row, but only the client's has the listener's port as its
  // remote port. On the accepted end and on the listener it is the local port.
  const auto client_end = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
    return r.RemotePort() == port && r.dwState == win32::MIB_TCP_STATE_ESTAB;
  });
  ASSERT_NE(client_end, rows.end());
  // The table holds addresses in network byte order, so comparing bytes works whatever the integer
  // order of the machine.
  const unsigned char loopback[] = {127, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&client_end->dwRemoteAddr, loopback, 4), 0);
  // Wine keeps the sockets in its server process and reports no owner.
  EXPECT_TRUE(client_end->dwOwningPid == ::GetCurrentProcessId() || client_end->dwOwningPid == 0)
      << client_end->dwOwningPid;

  ::closesocket(accepted);
  ::closesocket(client);
  ::closesocket(listener);
}

TEST_F(ProbesWinTest, ThisProcessIsFoundWithItsImagePathAndName) {
  const DWORD self = ::GetCurrentProcessId();
  const std::string image = OwnImagePath();
  // Windows paths ignore case, so the spelling may differ. A missing answer becomes an empty text
  // and fails the comparison instead of throwing.
  EXPECT_TRUE(text::EqualsIgnoreCase(NetworkInteropUtility::GetProcessImagePath(self).value_or(""), image))
      << image;
  // For an image C:\dir\app.exe this leaves "app.exe", and the next line cuts the last four
  // characters to give "app", the form ProcessName is expected to return.
  std::string name = image.substr(image.find_last_of('\\') + 1);
  name.resize(name.size() - 4);  // ".exe"
  EXPECT_TRUE(text::EqualsIgnoreCase(Verification::ProcessName(self).value_or(""), name)) << name;
  EXPECT_EQ(NetworkInteropUtility::GetProcessImagePath(0), std::nullopt);
  EXPECT_EQ(Verification::ProcessName(0xFFFFFFF0u), std::nullopt);
  EXPECT_NO_THROW(Verification::GetKnownApps());
  EXPECT_EQ(errors.Count(), 0u);
}

TEST(WindowsDirectoryWinTest, IsTheSystems) {
  wchar_t expected[MAX_PATH];
  const UINT n = ::GetSystemWindowsDirectoryW(expected, MAX_PATH);
  ASSERT_GT(n, 0u);
  // `n` does not count the terminator, so the view covers just the directory's characters.
  EXPECT_EQ(platform::Get<platform::Environment>().GetSystemWindowsDirectoryW(), Narrow(std::wstring_view(expected, n)));
}

}  // namespace
}  // namespace tavlin::testing
