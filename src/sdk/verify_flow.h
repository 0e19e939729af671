#pragma once
// Parts of the verify flow (Tavlin::TrackVerifiedRaw, verify_flow.cpp) that
// its tests reach directly.

#include "sdk/verification/verification.h"
#include "sdk/wire/records.h"

namespace tavlin {

// One entry of the nearby scan as the track body carries it: its SSID and
// BSSID as the scan gives them, and its signal level in dBm as a decimal
// integer text, a negative level with the minus sign of the user's regional
// settings. Throws when those settings cannot be read.
NearbyWifi ToNearbyWifi(const BssEntry& entry);

}  // namespace tavlin
