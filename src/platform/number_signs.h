#pragma once
// The positive and negative signs of numbers as the user's regional
// settings write them, with the fallbacks the platform's number formatting
// uses when a setting is empty.

#include <string>

namespace tavlin::platform {

struct NumberSigns {
  std::string positive;  // "+" when the settings hold none
  std::string negative;  // "-" when the settings hold none
};

// Read from the Environment facility on every call, so that a change of the
// user's settings is seen. Throws when the settings cannot be read.
NumberSigns UserNumberSigns();

}  // namespace tavlin::platform
