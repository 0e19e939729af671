#include "platform/ip_helper_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/text/utf.h"

namespace tavlin::platform {
namespace {

using namespace win32;

TEST(AdapterRecordsTest, TheSizeProtocolOfTheAdapterList) {
  EXPECT_EQ(WriteAdapterAddresses({}, nullptr, nullptr), ERROR_NO_DATA);
  AdapterFacts a;
  a.adapter_name = "eth0";
  ULONG size = 0;
  EXPECT_EQ(WriteAdapterAddresses({a}, nullptr, &size), ERROR_BUFFER_OVERFLOW);
  EXPECT_GE(size, sizeof(IP_ADAPTER_ADDRESSES));
  const ULONG needed = size;
  auto buffer = std::make_unique<IP_ADAPTER_ADDRESSES[]>(needed / sizeof(IP_ADAPTER_ADDRESSES) + 1);
  size = needed - 1;
  EXPECT_EQ(WriteAdapterAddresses({a}, buffer.get(), &size), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, needed);
  EXPECT_EQ(WriteAdapterAddresses({a}, buffer.get(), &size), ERROR_SUCCESS);
}

TEST(AdapterRecordsTest, TheRecordsFormAChainInsideTheBuffer) {
  AdapterFacts first;
  first.adapter_name = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
  first.friendly_name = "Wi-Fi \xC3\xA9";
  first.description = "Wireless adapter";
  first.if_index = 7;
  first.if_type = IF_TYPE_IEEE80211;
  first.oper_status = IfOperStatusDown;
  first.mtu = 1500;
  first.physical_address = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  AdapterFacts second;
  second.adapter_name = "lo";
  second.if_type = IF_TYPE_SOFTWARE_LOOPBACK;
  second.physical_address = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // more than a record holds

  ULONG size = 0;
  ASSERT_EQ(WriteAdapterAddresses({first, second}, nullptr, &size), ERROR_BUFFER_OVERFLOW);
  auto buffer = std::make_unique<IP_ADAPTER_ADDRESSES[]>(size / sizeof(IP_ADAPTER_ADDRESSES) + 1);
  ASSERT_EQ(WriteAdapterAddresses({first, second}, buffer.get(), &size), ERROR_SUCCESS);

  const auto* begin = reinterpret_cast<const std::byte*>(buffer.get());
  const auto inside = [&](const void* p) {
    return p >= begin && p < begin + size;
  };
  const IP_ADAPTER_ADDRESSES* a = buffer.get();
  EXPECT_EQ(a->Header.Length, sizeof(IP_ADAPTER_ADDRESSES));
  EXPECT_EQ(a->Header.IfIndex, 7u);
  EXPECT_STREQ(a->AdapterName, "{4D36E972-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(text::Utf16ToUtf8(a->FriendlyName), "Wi-Fi \xC3\xA9");
  EXPECT_EQ(text::Utf16ToUtf8(a->Description), "Wireless adapter");
  EXPECT_EQ(text::Utf16ToUtf8(a->DnsSuffix), "");
  EXPECT_EQ(a->IfType, IF_TYPE_IEEE80211);
  EXPECT_EQ(a->OperStatus, IfOperStatusDown);
  EXPECT_EQ(a->Mtu, 1500u);
  EXPECT_EQ(a->PhysicalAddressLength, 6u);
  EXPECT_EQ(std::memcmp(a->PhysicalAddress, first.physical_address.data(), 6), 0);
  EXPECT_TRUE(inside(a->AdapterName) && inside(a->FriendlyName) && inside(a->Description));
  ASSERT_TRUE(inside(a->Next));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->Next) % alignof(IP_ADAPTER_ADDRESSES), 0u);
  const IP_ADAPTER_ADDRESSES* b = a->Next;
  EXPECT_STREQ(b->AdapterName, "lo");
  EXPECT_EQ(b->PhysicalAddressLength, 8u);
  EXPECT_EQ(b->Next, nullptr);
  EXPECT_EQ(b->FirstUnicastAddress, nullptr);
}

TEST(TcpRecordsTest, RowsHoldAddressesAndPortsInNetworkByteOrder) {
  const MIB_TCPROW_OWNER_PID row =
      MakeTcpRow(MIB_TCP_STATE_ESTAB, {127, 0, 0, 1}, 50123, {10, 1, 2, 3}, 52517, 4242);
  BYTE bytes[24];
  std::memcpy(bytes, &row, sizeof row);
  const BYTE local_address[] = {127, 0, 0, 1};
  const BYTE local_port[] = {50123 >> 8, 50123 & 0xFF, 0, 0};
  const BYTE remote_address[] = {10, 1, 2, 3};
  const BYTE remote_port[] = {0xCD, 0x25, 0, 0};  // 52517
  EXPECT_EQ(row.dwState, MIB_TCP_STATE_ESTAB);
  EXPECT_EQ(std::memcmp(bytes + 4, local_address, 4), 0);
  EXPECT_EQ(std::memcmp(bytes + 8, local_port, 4), 0);
  EXPECT_EQ(std::memcmp(bytes + 12, remote_address, 4), 0);
  EXPECT_EQ(std::memcmp(bytes + 16, remote_port, 4), 0);
  EXPECT_EQ(row.dwOwningPid, 4242u);
  EXPECT_EQ(PortOfField(row.dwRemotePort), 52517);
  EXPECT_EQ(PortOfField(PortField(1)), 1);
}

TEST(TcpRecordsTest, SortingComparesAddressesAndPortsAsNumbers) {
  std::vector<MIB_TCPROW_OWNER_PID> rows = {
      MakeTcpRow(MIB_TCP_STATE_ESTAB, {127, 0, 0, 1}, 256, {127, 0, 0, 1}, 1, 1),
      MakeTcpRow(MIB_TCP_STATE_ESTAB, {10, 0, 0, 2}, 80, {0, 0, 0, 0}, 0, 2),
      MakeTcpRow(MIB_TCP_STATE_ESTAB, {127, 0, 0, 1}, 255, {127, 0, 0, 1}, 2, 3),
      MakeTcpRow(MIB_TCP_STATE_ESTAB, {10, 0, 0, 2}, 80, {0, 0, 0, 0}, 0, 4),  // equal: stays after 2
      MakeTcpRow(MIB_TCP_STATE_ESTAB, {2, 0, 0, 0}, 65535, {0, 0, 0, 0}, 0, 5),
  };
  SortTcpRows(rows);
  std::vector<DWORD> order;
  for (const auto& r : rows) order.push_back(r.dwOwningPid);
  EXPECT_EQ(order, (std::vector<DWORD>{5, 2, 4, 3, 1}));
}

TEST(TcpRecordsTest, TheSizeProtocolOfTheTable) {
  const std::vector<MIB_TCPROW_OWNER_PID> rows = {MakeTcpRow(5, {1, 2, 3, 4}, 1, {5, 6, 7, 8}, 2, 9),
                                                 MakeTcpRow(2, {1, 2, 3, 4}, 3, {0, 0, 0, 0}, 0, 10)};
  DWORD size = 0;
  EXPECT_EQ(WriteTcpTable(rows, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 4u + 2 * 24);
  std::vector<std::uint32_t> buffer(size / 4);
  DWORD small = size - 1;
  EXPECT_EQ(WriteTcpTable(rows, buffer.data(), &small), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small, size);
  ASSERT_EQ(WriteTcpTable(rows, buffer.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(buffer[0], 2u);
  EXPECT_EQ(std::memcmp(&buffer[1], rows.data(), 48), 0);
}

}  // namespace
}  // namespace tavlin::platform
