#pragma once

#include <string>

namespace tavlin {

// A new random (version 4) GUID in its 36-character text form: 32 lower-case
// hexadecimal digits in groups of 8, 4, 4, 4 and 12, joined by hyphens.
// Random bytes come from OpenSSL's CSPRNG; a failure of it throws.
std::string NewGuidText();

}  // namespace tavlin
