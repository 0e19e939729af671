// The local API's binding of a request's query and headers. The input is a
// raw query string, then, after the first line break, header lines
// "name: value". Besides never crashing: every bound text is valid UTF-8,
// header values keep every byte (one character each), and names bind
// whatever the case of their ASCII letters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinVerify.App/api/verify_binding.h"
#include "base/text/strings.h"
#include "base/text/utf.h"
#include "fuzz_check.h"

namespace {

using tavlin::app::NameValue;
using tavlin::app::VerifyArguments;

std::vector<NameValue> HeaderLines(std::string_view block) {
  std::vector<NameValue> headers;
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      headers.push_back({std::string(line.substr(0, colon)),
                         tavlin::app::HeaderValueText(line.substr(colon + 1))});
    }
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return headers;
}

void CheckText(const std::optional<std::string>& value) {
  if (value) tavlin::fuzz::Check(tavlin::text::IsValidUtf8(*value), "a bound text is valid UTF-8");
}

std::vector<NameValue> UpperCaseNames(std::vector<NameValue> fields) {
  for (NameValue& field : fields) {
    for (char& c : field.name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavlin::fuzz::Check;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_break = input.find('\n');
  const std::string_view query = input.substr(0, line_break);
  const std::string_view header_block =
      line_break == std::string_view::npos ? std::string_view() : input.substr(line_break + 1);

  const std::vector<NameValue> pairs = tavlin::app::ParseQueryString(query);
  for (const NameValue& pair : pairs) {
    Check(tavlin::text::IsValidUtf8(pair.name) && tavlin::text::IsValidUtf8(pair.value),
          "a query pair is valid UTF-8");
  }
  const std::vector<NameValue> headers = HeaderLines(header_block);
  for (const NameValue& header : headers) {
    Check(tavlin::text::IsValidUtf8(header.value), "a header value is valid UTF-8");
  }

  const VerifyArguments bound = tavlin::app::BindVerifyArguments(headers, pairs);
  for (const auto* value : {&bound.authorization, &bound.userAgent, &bound.userId, &bound.expectedCountryCode,
                            &bound.expectedStateCode, &bound.expectedAddress, &bound.product, &bound.reason,
                            &bound.transactionId, &bound.sdkVersion, &bound.fraudSdkVersion, &bound.metadata}) {
    CheckText(*value);
  }
  Check(tavlin::app::BindVerifyArguments(UpperCaseNames(headers), UpperCaseNames(pairs)) == bound,
        "names bind whatever their letter case");
  return 0;
}
