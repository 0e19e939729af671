/*
 * Turns text and doubles into JSON bytes appended to the caller's buffer. A string is scanned
 * once: a table picks out the ASCII bytes that may pass as they are, stretches of them are copied
 * whole, and other characters go through the escape helpers. A double is first formatted in
 * scientific form, then split into sign, digits and exponent, from which plain or E notation is
 * built. No state is kept between calls.
 */
#include "sdk/wire/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "base/errors.h"
#include "base/text/utf.h"

namespace tavlin {
namespace {

// Printable ASCII that is copied as it is.
constexpr std::array<bool, 128> kPlainAscii = [] {
  // Control characters and 0x7F stay false, so they are escaped along with the eight characters
  // cleared below.
  std::array<bool, 128> plain{};
  for (int c = 0x20; c <= 0x7E; ++c) plain[c] = true;
  for (char c : {'"', '&', '\'', '+', '<', '>', '\\', '`'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendUnicodeEscape(std::string& out, char16_t unit) {
  const char escape[6] = {'\\', 'u', kHexDigits[(unit >> 12) & 0xF], kHexDigits[(unit >> 8) & 0xF],
                          kHexDigits[(unit >> 4) & 0xF], kHexDigits[unit & 0xF]};
  out.append(escape, sizeof escape);
}

void AppendAsciiEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: AppendUnicodeEscape(out, c); return;
  }
}

// U+1F600 leaves 0xF600 after the subtraction: the upper ten bits, 0x3D, give D83D and the lower
// ten, 0x200, give DE00.
void AppendCodePointEscape(std::string& out, char32_t cp) {
  if (cp >= 0x10000) {
    AppendUnicodeEscape(out, static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    AppendUnicodeEscape(out, static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    AppendUnicodeEscape(out, static_cast<char16_t>(cp));
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  std::size_t run = 0;  // start of the pending stretch of plain characters
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[pos]);
    if (c < 0x80 && kPlainAscii[c]) {
      ++pos;
      continue;
    }
    // The pending plain stretch must go out before the escape, or the characters would change
    // places.
    out.append(utf8, run, pos - run);
    if (c < 0x80) {
      AppendAsciiEscape(out, c);
      ++pos;
    } else {
      // NextCodePoint also moves pos past the sequence it read; nothing else advances the loop on
      // this branch.
      AppendCodePointEscape(out, text::NextCodePoint(utf8, pos));
    }
    run = pos;
  }
  out.append(utf8, run, utf8.size() - run);
  out += '"';
}

void AppendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    throw InvalidArgumentError(std::isnan(value) ? "NaN is not a valid JSON number."
                                                 : "An infinite value is not a valid JSON number.");
  }
  // The shortest round-trip digits, as [-]d[.ddd]e(+|-)xx; reshaped below.
  char scientific[32];
  const auto result =
      std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
  if (result.ec != std::errc()) throw InvalidOperationError("A double could not be formatted.");
  const std::string_view text(scientific, static_cast<std::size_t>(result.ptr - scientific));

  const std::size_t e_pos = text.find('e');
  std::string_view mantissa = text.substr(0, e_pos);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  // The shortest round-trip form of a double has at most 17 digits, so they fit.
  char digits[24];
  std::size_t count = 0;
  for (char c : mantissa) {
    if (c != '.') digits[count++] = c;
  }
  int exponent = 0;
  const char* exponent_begin = text.data() + e_pos + 1;
  // from_chars accepts a minus sign but not a plus.
  if (*exponent_begin == '+') ++exponent_begin;
  std::from_chars(exponent_begin, text.data() + text.size(), exponent);

  if (negative) out += '-';
  if (exponent > -5 && exponent < 17) {
    // 1.2e-04 has the digits 12 and exponent -4: three zeros follow the point, giving 0.00012.
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, count);
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      // 1.5e+03 has two digits for four whole places, so two zeros are added: 1500. 1.25e+01 is
      // split after two digits: 12.5.
      if (count <= whole) {
        out.append(digits, count);
        out.append(whole - count, '0');
      } else {
        out.append(digits, whole);
        out += '.';
        out.append(digits + whole, count - whole);
      }
    }
    return;
  }
  out += digits[0];
  if (count > 1) {
    out += '.';
    out.append(digits + 1, count - 1);
  }
  out += 'E';
  out += exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);
  // The exponent has at least two digits: 1.5e-07 becomes 1.5E-07, while 1e+300 keeps its three.
  if (magnitude < 10) out += '0';
  char exponent_text[8];
  const auto written = std::to_chars(exponent_text, exponent_text + sizeof exponent_text, magnitude);
  out.append(exponent_text, written.ptr);
}

}  // namespace tavlin
