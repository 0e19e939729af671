#include "base/errors.h"

#include <cstdio>

namespace tavlin {

std::string FormatHex32(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

Win32Error::Win32Error(std::string_view function, std::uint32_t code)
    : std::runtime_error(std::string(function) + " failed with code " + std::to_string(code)),
      code_(code) {}

HResultError::HResultError(std::int32_t hresult)
    : std::runtime_error("HRESULT " + FormatHex32(static_cast<std::uint32_t>(hresult))),
      hresult_(hresult) {}

}  // namespace tavlin
