#include "platform/linux/registry_json.h"

#include <cstring>
#include <stdexcept>

#include "base/text/strings.h"
#include "platform/registry_key.h"

namespace tavlin::platform::linux_standin {

using namespace win32;

namespace {

constexpr std::pair<DWORD, const char*> kTypeNames[] = {
    {REG_NONE, "REG_NONE"},   {REG_SZ, "REG_SZ"},           {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"},   {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

nlohmann::ordered_json TypeToJson(DWORD type) {
  for (const auto& [t, name] : kTypeNames) {
    if (t == type) return name;
  }
  return type;
}

DWORD TypeFromJson(const nlohmann::ordered_json& json) {
  if (json.is_number_unsigned()) return json.get<DWORD>();
  if (json.is_string()) {
    for (const auto& [t, name] : kTypeNames) {
      if (json.get<std::string>() == name) return t;
    }
  }
  throw std::runtime_error("registry value: unknown type " + json.dump());
}

std::vector<BYTE> FromHex(const std::string& text) {
  if (text.size() % 2 != 0) throw std::runtime_error("registry value: odd hex length");
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("registry value: bad hex digit");
  };
  std::vector<BYTE> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    out.push_back(static_cast<BYTE>(digit(text[i]) * 16 + digit(text[i + 1])));
  }
  return out;
}

}  // namespace

nlohmann::ordered_json ValueToJson(const MemoryRegistry::Value& value) {
  nlohmann::ordered_json json;
  json["type"] = TypeToJson(value.type);
  if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
    const std::string text = DecodeRegSz(value.data);
    if (EncodeRegSz(text) == value.data) {
      json["string"] = text;
      return json;
    }
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    std::uint32_t n;
    std::memcpy(&n, value.data.data(), 4);
    json["number"] = n;
    return json;
  } else if (value.type == REG_QWORD && value.data.size() == 8) {
    std::uint64_t n;
    std::memcpy(&n, value.data.data(), 8);
    json["number"] = n;
    return json;
  }
  json["hex"] = text::HexDigits(value.data.data(), value.data.size());
  return json;
}

MemoryRegistry::Value ValueFromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object() || !json.contains("type")) {
    throw std::runtime_error("registry value: expected an object with a type");
  }
  MemoryRegistry::Value value;
  value.type = TypeFromJson(json.at("type"));
  if (auto it = json.find("hex"); it != json.end()) {
    value.data = FromHex(it->get<std::string>());
  } else if (auto s = json.find("string"); s != json.end()) {
    value.data = EncodeRegSz(s->get<std::string>());
  } else if (auto n = json.find("number"); n != json.end()) {
    if (value.type == REG_QWORD) {
      const auto number = n->is_number_unsigned() ? n->get<std::uint64_t>()
                                                  : static_cast<std::uint64_t>(n->get<std::int64_t>());
      value.data.resize(8);
      std::memcpy(value.data.data(), &number, 8);
    } else {
      const auto number = n->is_number_unsigned() ? n->get<std::uint32_t>()
                                                  : static_cast<std::uint32_t>(n->get<std::int32_t>());
      value.data.resize(4);
      std::memcpy(value.data.data(), &number, 4);
    }
  }
  return value;
}

nlohmann::ordered_json KeyToJson(const MemoryRegistry::Key& key) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (!key.subkeys.empty()) {
    auto& keys = json["keys"] = nlohmann::ordered_json::object();
    for (const auto& sub : key.subkeys) keys[sub->name] = KeyToJson(*sub);
  }
  if (!key.values.empty()) {
    auto& values = json["values"] = nlohmann::ordered_json::object();
    for (const auto& [name, value] : key.values) values[name] = ValueToJson(value);
  }
  return json;
}

void KeyFromJson(const nlohmann::ordered_json& json, MemoryRegistry::Key& into) {
  if (!json.is_object()) throw std::runtime_error("registry key: expected an object");
  if (auto keys = json.find("keys"); keys != json.end()) {
    for (const auto& [name, sub] : keys->items()) KeyFromJson(sub, into.EnsureSubkey(name));
  }
  if (auto values = json.find("values"); values != json.end()) {
    for (const auto& [name, v] : values->items()) into.SetValue(name, ValueFromJson(v));
  }
}

}  // namespace tavlin::platform::linux_standin
