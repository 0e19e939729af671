/*
 * Builds Native Wifi records in memory from a caller-supplied allocator and parses hardware
 * addresses from text. The two list builders share one template that sizes a single block for
 * header and items, sets the count and copies the items behind the header. Each result is one
 * allocation, so a single release frees it whole.
 */
#include "platform/native_wifi_records.h"

#include <algorithm>
#include <cstring>


namespace tavlin::platform {

using namespace win32;

namespace {

template <class List, class Item>
List* NewList(std::size_t items_offset, const std::vector<Item>& items, const WlanAllocate& allocate,
              DWORD List::*count) {
  // The array starts inside List, so the size counts from its offset. The maximum keeps an empty
  // list as large as the declared struct.
  const std::size_t size = std::max(sizeof(List), items_offset + items.size() * sizeof(Item));
  auto* list = static_cast<List*>(allocate(size));
  list->*count = static_cast<DWORD>(items.size());
  if (!items.empty()) {
    std::memcpy(reinterpret_cast<std::byte*>(list) + items_offset, items.data(),
                items.size() * sizeof(Item));
  }
  return list;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

WLAN_INTERFACE_INFO_LIST* NewInterfaceList(const std::vector<WLAN_INTERFACE_INFO>& items,
                                           const WlanAllocate& allocate) {
  return NewList(offsetof(WLAN_INTERFACE_INFO_LIST, InterfaceInfo), items, allocate,
                 &WLAN_INTERFACE_INFO_LIST::dwNumberOfItems);
}

WLAN_BSS_LIST* NewBssList(const std::vector<WLAN_BSS_ENTRY>& entries, const WlanAllocate& allocate) {
  WLAN_BSS_LIST* list = NewList(offsetof(WLAN_BSS_LIST, wlanBssEntries), entries, allocate,
                                &WLAN_BSS_LIST::dwNumberOfItems);
  // Must match the size that NewList allocated, so both formulas have to change together.
  list->dwTotalSize = static_cast<DWORD>(
      std::max(sizeof(WLAN_BSS_LIST),
               offsetof(WLAN_BSS_LIST, wlanBssEntries) + entries.size() * sizeof(WLAN_BSS_ENTRY)));
  return list;
}

WLAN_CONNECTION_ATTRIBUTES* NewConnectionAttributes(const WLAN_CONNECTION_ATTRIBUTES& attributes,
                                                    const WlanAllocate& allocate) {
  auto* copy = static_cast<WLAN_CONNECTION_ATTRIBUTES*>(allocate(sizeof attributes));
  std::memcpy(copy, &attributes, sizeof attributes);
  return copy;
}

std::optional<std::vector<BYTE>> ParseMacAddress(std::string_view text) {
  // Six pairs of digits and five separators make 17 characters.
  if (text.size() != 17) return std::nullopt;
  std::vector<BYTE> bytes;
  for (std::size_t i = 0; i < 6; ++i) {
    const int high = HexDigit(text[i * 3]);
    const int low = HexDigit(text[i * 3 + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The last group has no separator: for i = 5 the index would be 17, past the end. Separators
    // are checked one by one, so ':' and '-' may be mixed.
    if (i < 5 && text[i * 3 + 2] != ':' && text[i * 3 + 2] != '-') return std::nullopt;
    // "1a" gives 1 * 16 + 10 = 26.
    bytes.push_back(static_cast<BYTE>(high * 16 + low));
  }
  return bytes;
}

}  // namespace tavlin::platform
