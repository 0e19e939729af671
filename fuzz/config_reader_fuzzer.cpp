// The configuration reader. Besides never crashing: whatever it reads as a
// configuration is valid JSON to nlohmann-json (after the same replacement
// of invalid UTF-8), and the members it keeps are the ones that library
// reads there.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/text/utf.h"
#include "fuzz_check.h"
#include "sdk/wire/api_json_context.h"

namespace {

using tavlin::fuzz::Check;
using Json = nlohmann::json;

std::optional<std::string> TextMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<tavlin::TavlinConfig> config;
  try {
    config = tavlin::ApiJsonContext::Default().ReadTavlinConfig(text);
  } catch (const tavlin::JsonReadError&) {
    return 0;
  }
  const std::string decoded = tavlin::text::ReplaceInvalidUtf8(text);
  Check(Json::accept(decoded), "what the reader accepts is JSON");
  const Json json = Json::parse(decoded);
  Check(json.is_null() == !config.has_value(), "null and only null gives no configuration");
  if (!config) return 0;
  Check(config->Dk == TextMember(json, "dk"), "dk is the member that nlohmann reads");
  const auto meta = json.find("meta");
  Check(config->Meta.has_value() == (meta != json.end() && !meta->is_null()), "meta is there when it is an object");
  if (config->Meta) {
    const auto code = meta->find("code");
    const std::int64_t expected = code == meta->end() ? 0 : code->get<std::int64_t>();
    Check(config->Meta->Code == expected, "meta.code is the number that nlohmann reads");
    Check(config->Meta->Message == TextMember(*meta, "message"), "meta.message is the member that nlohmann reads");
  }
  return 0;
}
