/*
 * Turns the raw query and the header lines into the arguments of the verify route.
 * ParseQueryString cuts the text at its separators first and decodes each piece afterwards, so an
 * escaped %26 or %3D stays part of a name or value. BindVerifyArguments then picks the values by
 * name, with one rule in Bind for both sources. Malformed input is kept as written or replaced,
 * not reported.
 */
#include "TavlinVerify.App/api/verify_binding.h"

#include "base/text/strings.h"
#include "base/text/utf.h"

namespace tavlin::app {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the escape at `pos` ("%4A"), or -1.
int EscapedByte(std::string_view text, std::size_t pos) {
  // Both digits must lie inside the text: for "%4" at position 0, 0 + 2 reaches the size 2 and the
  // result is -1.
  if (pos + 2 >= text.size() || text[pos] != '%') return -1;
  const int high = HexValue(text[pos + 1]);
  const int low = HexValue(text[pos + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The length of the UTF-8 sequence that `lead` starts, or 0 when it starts none.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 would pass U+10FFFF, so
  // they give 0 like the continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// "%C3%A9" has the lead 0xC3 of length 2, gathers 0xA9 and becomes one character. "%C3%41" gathers
// two bytes that are not valid UTF-8, so "%C3" stays as written and "%41" is read afresh, giving
// "%C3A".
std::string DecodeComponent(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c == '+') {
      text += ' ';
      ++i;
      continue;
    }
    const int first = c == '%' ? EscapedByte(raw, i) : -1;
    // An ordinary character, or a '%' without two hex digits after it, is copied as it stands.
    if (first < 0) {
      text += c;
      ++i;
      continue;
    }
    // A run of escapes is decoded only as far as it forms whole UTF-8 sequences.
    const std::size_t length = SequenceLength(static_cast<unsigned char>(first));
    std::string bytes(1, static_cast<char>(first));
    std::size_t next = i + 3;
    while (bytes.size() < length) {
      const int more = next < raw.size() ? EscapedByte(raw, next) : -1;
      if (more < 0) break;
      bytes += static_cast<char>(more);
      next += 3;
    }
    if (length != 0 && bytes.size() == length && text::IsValidUtf8(bytes)) {
      text += bytes;
      i = next;
    } else {
      text.append(raw.substr(i, 3));  // left as written
      // Skips the first escape only; those gathered after it may form a sequence of their own.
      i += 3;
    }
  }
  // Raw bytes were copied above without a check, so validity is settled here for the whole text.
  return text::ReplaceInvalidUtf8(text);
}

// The values of `name` in order, bound by the one-or-several rule.
std::optional<std::string> Bind(const std::vector<NameValue>& fields, std::string_view name) {
  std::optional<std::string> bound;
  std::size_t count = 0;
  for (const NameValue& field : fields) {
    if (!text::EqualsIgnoreAsciiCase(field.name, name)) continue;
    ++count;
    // The first value is taken even when empty, which keeps "present but empty" apart from absent.
    // The values "", "a", "", "b" give "", "a", "a", "a,b" in turn.
    if (count == 1) {
      bound = field.value;
      continue;
    }
    if (field.value.empty()) continue;
    if (bound->empty()) {
      *bound = field.value;
    } else {
      *bound += ',';
      *bound += field.value;
    }
  }
  return bound;
}

}  // namespace

std::vector<NameValue> ParseQueryString(std::string_view raw_query) {
  std::vector<NameValue> pairs;
  std::size_t start = 0;
  // The bound includes the size, so an empty query or a trailing '&' takes one more pass with an
  // empty segment, which adds no pair; end + 1 then ends the loop.
  while (start <= raw_query.size()) {
    std::size_t end = raw_query.find('&', start);
    if (end == std::string_view::npos) end = raw_query.size();
    const std::string_view segment = raw_query.substr(start, end - start);
    if (!segment.empty()) {
      const std::size_t equals = segment.find('=');
      if (equals == std::string_view::npos) {
        pairs.push_back({DecodeComponent(segment), std::string()});
      } else {
        pairs.push_back({DecodeComponent(segment.substr(0, equals)),
                         DecodeComponent(segment.substr(equals + 1))});
      }
    }
    start = end + 1;
  }
  return pairs;
}

std::string HeaderValueText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // The cast keeps a byte such as 0xE9 from turning negative where char is signed; it becomes
  // U+00E9, two bytes in UTF-8.
  for (char c : bytes) text::AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

VerifyArguments BindVerifyArguments(const std::vector<NameValue>& headers,
                                    const std::vector<NameValue>& query) {
  VerifyArguments args;
  args.authorization = Bind(headers, "authorization");
  args.userAgent = Bind(headers, "User-Agent");
  args.userId = Bind(query, "userId");
  args.expectedCountryCode = Bind(query, "expectedCountryCode");
  args.expectedStateCode = Bind(query, "expectedStateCode");
  args.expectedAddress = Bind(query, "expectedAddress");
  args.product = Bind(query, "product");
  args.reason = Bind(query, "reason");
  args.transactionId = Bind(query, "transactionId");
  args.sdkVersion = Bind(query, "sdkVersion");
  args.fraudSdkVersion = Bind(query, "fraudSdkVersion");
  args.metadata = Bind(query, "metadata");
  return args;
}

}  // namespace tavlin::app
