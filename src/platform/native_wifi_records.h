#pragma once
// Laying out and reading the Native Wifi records, for the platforms and
// fakes that build them themselves (the Linux stand-in, the test fakes) and
// for the readers of their text fields.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/native_wifi_types.h"

namespace tavlin::platform {

// Returns zeroed memory of the given size, which WlanFreeMemory releases.
using WlanAllocate = std::function<void*(std::size_t)>;

win32::WLAN_INTERFACE_INFO_LIST* NewInterfaceList(const std::vector<win32::WLAN_INTERFACE_INFO>& items,
                                                  const WlanAllocate& allocate);
win32::WLAN_BSS_LIST* NewBssList(const std::vector<win32::WLAN_BSS_ENTRY>& entries,
                                 const WlanAllocate& allocate);
win32::WLAN_CONNECTION_ATTRIBUTES* NewConnectionAttributes(
    const win32::WLAN_CONNECTION_ATTRIBUTES& attributes, const WlanAllocate& allocate);

// "00:1a:2b:3c:4d:5e" (either case, ':' or '-' between the groups) as six bytes; none otherwise.
std::optional<std::vector<win32::BYTE>> ParseMacAddress(std::string_view text);

}  // namespace tavlin::platform
