/*
 * Turns the bytes of a response body into UTF-8 text. DecodeContentText settles on one encoding,
 * strips that encoding's byte-order mark and hands the rest to Decode. CharsetOf and
 * EncodingByName supply the declared encoding, and DetectByByteOrderMark is asked only when no
 * charset was declared. An unknown charset is an error, whereas malformed bytes are replaced and
 * never make the call fail.
 */
#include "sdk/net/content_text.h"

#include <array>
#include <cstdint>

#include "base/errors.h"
#include "base/text/strings.h"
#include "base/text/utf.h"

namespace tavlin::net {
namespace {

enum class Encoding { Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Ascii, Latin1 };

constexpr char32_t kReplacement = 0xFFFD;

struct EncodingName {
  std::string_view name;
  Encoding encoding;
};

// The size must match the number of rows. A larger one would compile and add rows with an empty
// name, which would then match an empty charset value as UTF-8.
constexpr std::array<EncodingName, 30> kEncodingNames{{
    {"utf-8", Encoding::Utf8},
    {"unicode-1-1-utf-8", Encoding::Utf8},
    {"unicode-2-0-utf-8", Encoding::Utf8},
    {"x-unicode20utf8", Encoding::Utf8},
    {"utf-16", Encoding::Utf16Le},
    {"utf-16le", Encoding::Utf16Le},
    {"unicode", Encoding::Utf16Le},
    {"ucs-2", Encoding::Utf16Le},
    {"iso-10646-ucs-2", Encoding::Utf16Le},
    {"utf-16be", Encoding::Utf16Be},
    {"unicodefffe", Encoding::Utf16Be},
    {"utf-32", Encoding::Utf32Le},
    {"utf-32le", Encoding::Utf32Le},
    {"utf-32be", Encoding::Utf32Be},
    {"us-ascii", Encoding::Ascii},
    {"ascii", Encoding::Ascii},
    {"ansi_x3.4-1968", Encoding::Ascii},
    {"ansi_x3.4-1986", Encoding::Ascii},
    {"cp367", Encoding::Ascii},
    {"csascii", Encoding::Ascii},
    {"ibm367", Encoding::Ascii},
    {"iso646-us", Encoding::Ascii},
    {"us", Encoding::Ascii},
    {"iso-8859-1", Encoding::Latin1},
    {"iso_8859-1", Encoding::Latin1},
    {"latin1", Encoding::Latin1},
    {"l1", Encoding::Latin1},
    {"cp819", Encoding::Latin1},
    {"ibm819", Encoding::Latin1},
    {"csisolatin1", Encoding::Latin1},
}};

std::optional<Encoding> EncodingByName(std::string_view name) {
  for (const auto& entry : kEncodingNames) {
    if (text::EqualsIgnoreAsciiCase(entry.name, name)) return entry.encoding;
  }
  return std::nullopt;
}

// The sv suffix keeps the zero bytes: built from a plain C string, the UTF-32 BE mark would be
// empty and the UTF-32 LE mark would shrink to the UTF-16 LE one.
std::string_view Preamble(Encoding encoding) {
  using namespace std::string_view_literals;
  switch (encoding) {
    case Encoding::Utf8: return "\xEF\xBB\xBF"sv;
    case Encoding::Utf16Le: return "\xFF\xFE"sv;
    case Encoding::Utf16Be: return "\xFE\xFF"sv;
    case Encoding::Utf32Le: return "\xFF\xFE\x00\x00"sv;
    case Encoding::Utf32Be: return "\x00\x00\xFE\xFF"sv;
    case Encoding::Ascii:
    case Encoding::Latin1: return {};
  }
  return {};
}

// The encoding that a byte-order mark names; UTF-32 LE is told from UTF-16 LE
// by its two zero bytes.
std::optional<Encoding> DetectByByteOrderMark(std::string_view body) {
  // Utf32Le has to come before Utf16Le, whose mark is a prefix of its own: FF FE 00 00 would
  // otherwise be taken for UTF-16, while FF FE 41 00 still falls through to it. A body shorter
  // than a mark simply does not match, since substr stops at the end.
  for (Encoding e : {Encoding::Utf32Le, Encoding::Utf16Le, Encoding::Utf16Be, Encoding::Utf8,
                     Encoding::Utf32Be}) {
    if (body.substr(0, Preamble(e).size()) == Preamble(e)) return e;
  }
  return std::nullopt;
}

// Reads from the most significant byte down. The bytes 41 00 give 0x0041 in little-endian order
// and 0x4100 in big-endian order. The caller makes sure that width bytes are there from at
// onwards.
std::uint32_t Unit(std::string_view bytes, std::size_t at, std::size_t width, bool big_endian) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // The cast to an unsigned byte prevents a byte above 7F from being sign-extended into the
    // higher bits.
    const auto byte = static_cast<std::uint8_t>(bytes[at + (big_endian ? i : width - 1 - i)]);
    value = (value << 8) | byte;
  }
  return value;
}

std::string DecodeUtf16(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Written as i + 1 < size because size - 1 would wrap round for an empty body.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(Unit(bytes, i, 2, big_endian)));
  }
  // Converted as one sequence, so that the two halves of a surrogate pair stand together. An odd
  // last byte cannot form a unit and adds one U+FFFD.
  std::string out = text::Utf16ToUtf8(units);
  if (bytes.size() % 2 != 0) text::AppendUtf8(out, kReplacement);
  return out;
}

std::string DecodeUtf32(std::string_view bytes, bool big_endian) {
  std::string out;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    const std::uint32_t c = Unit(bytes, i, 4, big_endian);
    // Values above 10FFFF and the surrogates D800 to DFFF are not characters in UTF-32. Each such
    // unit becomes one U+FFFD, and so do the one to three bytes left over at the end.
    const bool valid = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    text::AppendUtf8(out, valid ? static_cast<char32_t>(c) : kReplacement);
  }
  if (bytes.size() % 4 != 0) text::AppendUtf8(out, kReplacement);
  return out;
}

std::string Decode(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8: return text::ReplaceInvalidUtf8(bytes);
    case Encoding::Utf16Le: return DecodeUtf16(bytes, false);
    case Encoding::Utf16Be: return DecodeUtf16(bytes, true);
    case Encoding::Utf32Le: return DecodeUtf32(bytes, false);
    case Encoding::Utf32Be: return DecodeUtf32(bytes, true);
    case Encoding::Ascii: {
      std::string out(bytes);
      for (char& c : out) {
        if (static_cast<unsigned char>(c) > 0x7F) c = '?';
      }
      return out;
    }
    case Encoding::Latin1: {
      std::string out;
      // A Latin-1 byte equals its code point: E9 becomes U+00E9, written as C3 A9. The loop
      // variable is unsigned so that such bytes do not turn negative.
      for (unsigned char c : bytes) text::AppendUtf8(out, c);
      return out;
    }
  }
  return std::string(bytes);
}

}  // namespace

std::optional<std::string> CharsetOf(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    const std::size_t next = content_type.find(';', pos + 1);
    // The last parameter has no closing semicolon; npos is then passed as the length, which means
    // up to the end.
    const std::string_view parameter =
        text::Trim(content_type.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1));
    // Advanced before the continue statements below, which would otherwise repeat the same
    // parameter for ever.
    pos = next;
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!text::EqualsIgnoreAsciiCase(text::Trim(parameter.substr(0, equals)), "charset")) continue;
    std::string_view value = text::Trim(parameter.substr(equals + 1));
    // The first charset parameter wins. For charset="utf-8" the value has 7 characters and loses
    // its quotes; a bare pair of quotes is left as it is and matches no known name.
    if (value.size() > 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

std::string DecodeContentText(std::string_view body, std::optional<std::string_view> content_type) {
  std::optional<Encoding> encoding;
  if (content_type) {
    if (const auto charset = CharsetOf(*content_type)) {
      encoding = EncodingByName(*charset);
      if (!encoding) {
        throw InvalidOperationError(
            "The character set provided in ContentType is invalid. Cannot read content as string "
            "using an invalid character set.");
      }
    }
  }
  // A declared charset therefore outranks a byte-order mark in the body.
  if (!encoding) encoding = DetectByByteOrderMark(body);
  if (!encoding) encoding = Encoding::Utf8;
  const std::string_view preamble = Preamble(*encoding);
  // Only the mark of the chosen encoding is removed. EF BB BF in a body declared as ISO-8859-1
  // stays and is decoded as three characters.
  if (!preamble.empty() && body.substr(0, preamble.size()) == preamble) body.remove_prefix(preamble.size());
  return Decode(body, *encoding);
}

}  // namespace tavlin::net
