#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sdk/tavlin_status.h"

namespace tavlin {

// What one verification gives the host: a status and, with Success, the
// HTTP status of the verification API's answer (or the configuration's
// error code of 400 or more) and that answer's text, unchanged. Every error
// status carries neither code nor text.
struct TrackResult {
  TavlinStatus Status = TavlinStatus::ErrorUnknown;
  std::optional<std::int32_t> StatusCode;
  std::optional<std::string> ResponseText;

  bool operator==(const TrackResult&) const = default;
};

}  // namespace tavlin
