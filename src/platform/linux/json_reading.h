#pragma once
// Reading the stand-in layer's own JSON files (the registry file, the
// machine profile) without trusting them. nlohmann's own conversions cast
// numbers with a plain cast, so 4294967297 and 1.9 would both read as 1 (and
// a double out of an integer's range is undefined behaviour); its tree is
// copied and written recursively, so its depth must be bounded before
// anything walks it. Errors say where and what kind, never what was read.

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavlin::platform::linux_standin {

// Parses `text`, refusing it as soon as arrays and objects nest deeper than
// `max_depth` (the top level counts as one). Throws std::runtime_error:
// "not valid JSON at byte N" or "nested deeper than N levels".
nlohmann::ordered_json ParseBoundedJson(std::string_view text, int max_depth);

// The whole number that `json` holds when T can hold it exactly: an integer,
// or a number written with a fraction or exponent whose value is whole.
// None for any other value, fractional or out of T's range included.
template <class T>
std::optional<T> ExactInteger(const nlohmann::ordered_json& json) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (json.is_number_unsigned()) {
    const auto n = json.get_ref<const nlohmann::ordered_json::number_unsigned_t&>();
    if (std::in_range<T>(n)) return static_cast<T>(n);
    return std::nullopt;
  }
  if (json.is_number_integer()) {
    const auto n = json.get_ref<const nlohmann::ordered_json::number_integer_t&>();
    if (std::in_range<T>(n)) return static_cast<T>(n);
    return std::nullopt;
  }
  if (json.is_number_float()) {
    const double d = json.get_ref<const nlohmann::ordered_json::number_float_t&>();
    // T's bounds as doubles: its minimum (0 or -2^digits) is exact, and the
    // value just past its maximum is 2^digits.
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double past_high = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (!std::isfinite(d) || std::trunc(d) != d || d < low || d >= past_high) return std::nullopt;
    return static_cast<T>(d);
  }
  return std::nullopt;
}

// The whole number of `json` from `min` to `max`; otherwise throws
// std::runtime_error "<member> must be a whole number from <min> to <max>".
template <class T>
T ReadInteger(const nlohmann::ordered_json& json, std::string_view member,
              T min = std::numeric_limits<T>::min(), T max = std::numeric_limits<T>::max()) {
  if (const std::optional<T> n = ExactInteger<T>(json); n && *n >= min && *n <= max) return *n;
  throw std::runtime_error(std::string(member) + " must be a whole number from " +
                           std::to_string(min) + " to " + std::to_string(max));
}

// The member `key` of `object` read as ReadInteger does, or `fallback` when
// the object has no such member. The error names `path` followed by `key`.
template <class T>
T ReadIntegerMember(const nlohmann::ordered_json& object, const char* key, T fallback,
                    std::string_view path, T min = std::numeric_limits<T>::min(),
                    T max = std::numeric_limits<T>::max()) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  return ReadInteger<T>(*it, std::string(path) + key, min, max);
}

// A field of Unsigned's width, written either as an unsigned number or as a
// negative one that stands for its two's complement (-1 for 0xFFFFFFFF), as
// Windows tools show DWORDs and HRESULTs. Throws as ReadInteger does, naming
// the range from the signed minimum to the unsigned maximum.
template <class Unsigned>
Unsigned ReadBitPattern(const nlohmann::ordered_json& json, std::string_view member) {
  static_assert(std::is_unsigned_v<Unsigned>);
  using Signed = std::make_signed_t<Unsigned>;
  if (const auto u = ExactInteger<Unsigned>(json)) return *u;
  if (const auto s = ExactInteger<Signed>(json)) return static_cast<Unsigned>(*s);
  throw std::runtime_error(std::string(member) + " must be a whole number from " +
                           std::to_string(std::numeric_limits<Signed>::min()) + " to " +
                           std::to_string(std::numeric_limits<Unsigned>::max()));
}

}  // namespace tavlin::platform::linux_standin
