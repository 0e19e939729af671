/*
 * Lays adapter and TCP connection facts out as Windows records in a buffer that the caller owns.
 * Both writers compute the size needed first and touch the buffer only when it is large enough, so
 * a caller can ask for the size, allocate and ask again. Address and port fields hold their bytes
 * in network order; sorting turns them back into numbers, so its result does not depend on the
 * machine's byte order.
 */
#include "platform/ip_helper_records.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "base/text/utf.h"

namespace tavlin::platform {

using namespace win32;

namespace {

constexpr std::size_t kAlignment = alignof(IP_ADAPTER_ADDRESSES);

// Rounds up to a multiple of kAlignment, so that the record after this one starts aligned: with an
// alignment of 8, 13 becomes 20 / 8 * 8 = 16.
constexpr std::size_t Aligned(std::size_t n) { return (n + kAlignment - 1) / kAlignment * kAlignment; }

// The adapter name's bytes with its NUL, padded so that the UTF-16 texts after it are aligned.
std::size_t NameBytes(const AdapterFacts& facts) {
  const std::size_t n = facts.adapter_name.size() + 1;
  return (n + alignof(WCHAR) - 1) / alignof(WCHAR) * alignof(WCHAR);
}

// The bytes one adapter takes: its record, then its texts.
struct AdapterLayout {
  std::u16string friendly_name;
  std::u16string description;
  std::size_t size = 0;
};

AdapterLayout LayoutOf(const AdapterFacts& facts) {
  AdapterLayout layout{text::Utf8ToUtf16(facts.friendly_name), text::Utf8ToUtf16(facts.description)};
  // The three added units are the NULs of the friendly name, the description and the empty DNS
  // suffix. This sum must cover everything that WriteAdapterAddresses puts after the record.
  layout.size = sizeof(IP_ADAPTER_ADDRESSES) + NameBytes(facts) +
                (layout.friendly_name.size() + 1 + layout.description.size() + 1 + 1) *
                    sizeof(WCHAR);
  layout.size = Aligned(layout.size);
  return layout;
}

// Moves `at` past the text and its NUL, so that successive calls place their texts end to end; the
// result points to the copy inside the buffer.
WCHAR* PutWide(std::byte*& at, const std::u16string& text) {
  auto* start = reinterpret_cast<WCHAR*>(at);
  std::memcpy(at, text.data(), text.size() * sizeof(WCHAR));
  at += text.size() * sizeof(WCHAR);
  std::memset(at, 0, sizeof(WCHAR));
  at += sizeof(WCHAR);
  return start;
}

std::uint32_t AsNumber(DWORD network_order_field) {
  BYTE b[4];
  std::memcpy(b, &network_order_field, 4);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

DWORD AddressField(Ipv4Address address) {
  DWORD field;
  std::memcpy(&field, address.data(), 4);
  return field;
}

}  // namespace

ULONG WriteAdapterAddresses(const std::vector<AdapterFacts>& adapters, IP_ADAPTER_ADDRESSES* buffer,
                            ULONG* size) {
  if (adapters.empty()) return ERROR_NO_DATA;
  std::vector<AdapterLayout> layouts;
  std::size_t needed = 0;
  for (const AdapterFacts& facts : adapters) {
    layouts.push_back(LayoutOf(facts));
    needed += layouts.back().size;
  }
  // `*size` is rewritten only on this path; after a success it still holds the caller's value.
  if (buffer == nullptr || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }

  auto* at = reinterpret_cast<std::byte*>(buffer);
  // The code below relies on the zeros: the last record's Next stays null, and the adapter name
  // gets its NUL from here, as only its characters are copied.
  std::memset(at, 0, needed);
  IP_ADAPTER_ADDRESSES* previous = nullptr;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const AdapterFacts& facts = adapters[i];
    std::byte* const start = at;
    auto* record = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(start);
    at += sizeof(IP_ADAPTER_ADDRESSES);

    record->Header.Length = sizeof(IP_ADAPTER_ADDRESSES);
    record->Header.IfIndex = facts.if_index;
    record->AdapterName = reinterpret_cast<char*>(at);
    std::memcpy(at, facts.adapter_name.data(), facts.adapter_name.size());
    at += NameBytes(facts);
    record->FriendlyName = PutWide(at, layouts[i].friendly_name);
    record->Description = PutWide(at, layouts[i].description);
    record->DnsSuffix = PutWide(at, {});
    // A longer address is cut so that the copy stays inside the record's fixed array.
    const std::size_t address_length =
        std::min<std::size_t>(facts.physical_address.size(), MAX_ADAPTER_ADDRESS_LENGTH);
    if (address_length > 0) std::memcpy(record->PhysicalAddress, facts.physical_address.data(), address_length);
    record->PhysicalAddressLength = static_cast<ULONG>(address_length);
    record->Mtu = facts.mtu;
    record->IfType = facts.if_type;
    record->OperStatus = facts.oper_status;
    record->Ipv6IfIndex = facts.if_index;

    if (previous != nullptr) previous->Next = record;
    previous = record;
    // Steps by the measured size rather than from the end of the texts, because that size includes
    // the padding that aligns the next record.
    at = start + layouts[i].size;
  }
  return ERROR_SUCCESS;
}

MIB_TCPROW_OWNER_PID MakeTcpRow(DWORD state, Ipv4Address local_address, std::uint16_t local_port,
                                Ipv4Address remote_address, std::uint16_t remote_port,
                                DWORD owning_pid) {
  return MIB_TCPROW_OWNER_PID{state,
                              AddressField(local_address),
                              PortField(local_port),
                              AddressField(remote_address),
                              PortField(remote_port),
                              owning_pid};
}

// Stores the high byte first and leaves the last two bytes zero: port 8080, 0x1F90, becomes 1F 90
// 00 00.
DWORD PortField(std::uint16_t port) {
  const BYTE b[4] = {static_cast<BYTE>(port >> 8), static_cast<BYTE>(port & 0xFF), 0, 0};
  DWORD field;
  std::memcpy(&field, b, 4);
  return field;
}

// Reverses PortField and ignores the last two bytes: 1F 90 gives 31 * 256 + 144 = 8080.
std::uint16_t PortOfField(DWORD port_field) {
  BYTE b[4];
  std::memcpy(b, &port_field, 4);
  return static_cast<std::uint16_t>(b[0] * 256 + b[1]);
}

void SortTcpRows(std::vector<MIB_TCPROW_OWNER_PID>& rows) {
  const auto key = [](const MIB_TCPROW_OWNER_PID& r) {
    return std::make_tuple(AsNumber(r.dwLocalAddr), PortOfField(r.dwLocalPort),
                           AsNumber(r.dwRemoteAddr), PortOfField(r.dwRemotePort));
  };
  // Rows with equal keys may still differ in state or process; the stable sort keeps them in the
  // order given.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const auto& a, const auto& b) { return key(a) < key(b); });
}

DWORD WriteTcpTable(const std::vector<MIB_TCPROW_OWNER_PID>& rows, void* table, DWORD* size) {
  // An empty list still needs room for the count and succeeds with a count of zero, unlike the
  // adapter writer, which reports ERROR_NO_DATA.
  const std::size_t needed =
      offsetof(MIB_TCPTABLE_OWNER_PID, table) + rows.size() * sizeof(MIB_TCPROW_OWNER_PID);
  if (table == nullptr || *size < needed) {
    *size = static_cast<DWORD>(needed);
    return ERROR_INSUFFICIENT_BUFFER;
  }
  const auto count = static_cast<DWORD>(rows.size());
  auto* out = static_cast<std::byte*>(table);
  // Copying bytes, here and for the rows, makes no demand on the alignment of `table`.
  std::memcpy(out, &count, sizeof count);
  if (!rows.empty()) {
    std::memcpy(out + offsetof(MIB_TCPTABLE_OWNER_PID, table), rows.data(),
                rows.size() * sizeof(MIB_TCPROW_OWNER_PID));
  }
  return ERROR_SUCCESS;
}

}  // namespace tavlin::platform
