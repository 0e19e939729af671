/*
 * Converts registry values, key trees and whole registry files to JSON and back. Reading parses
 * the text under a depth bound, checks format and version, and then builds one tree for each
 * requested root. Writing a file appends text directly and builds JSON only for single values and
 * names, while KeyToJson builds a whole document for a tree. Both ways of writing use ValueToJson,
 * and KeyFromJson uses its counterpart ValueFromJson, so a value looks the same wherever it is
 * held.
 */
#include "platform/linux/registry_json.h"

#include <cstring>
#include <stdexcept>

#include "base/text/strings.h"
#include "platform/linux/json_reading.h"
#include "platform/registry_key.h"

namespace tavlin::platform::linux_standin {

using namespace win32;
using Json = nlohmann::ordered_json;
using Key = MemoryRegistry::Key;

namespace {

// Written by WriteRegistryFile and compared exactly by ReadRegistryFile, so changing it makes
// existing files unreadable.
constexpr const char* kFormat = "tavlin-verify registry stand-in";

// The nesting of a file whose keys are kMaxKeyDepth deep: the top level,
// "roots" and the root's key, then "keys" and a key for each level, and
// below the deepest key its "values" and a value.
constexpr int kMaxFileDepth = 3 + 2 * static_cast<int>(kMaxKeyDepth) + 2;

// Serves both directions. A type that is not in the table is written as its number, which
// TypeFromJson accepts as well.
constexpr std::pair<DWORD, const char*> kTypeNames[] = {
    {REG_NONE, "REG_NONE"},   {REG_SZ, "REG_SZ"},           {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"},   {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

[[noreturn]] void Bad(const std::string& what) { throw std::runtime_error("registry " + what); }

Json TypeToJson(DWORD type) {
  for (const auto& [t, name] : kTypeNames) {
    if (t == type) return name;
  }
  return type;
}

DWORD TypeFromJson(const Json& json) {
  if (json.is_number()) return ReadInteger<DWORD>(json, "registry value: type");
  if (json.is_string()) {
    for (const auto& [t, name] : kTypeNames) {
      if (json.get_ref<const std::string&>() == name) return t;
    }
  }
  Bad("value: type is no registry value type");
}

const std::string& TextMember(const Json& json, const char* member) {
  if (!json.is_string()) Bad(std::string("value: ") + member + " must be text");
  return json.get_ref<const std::string&>();
}

// Two digits make a byte, the high one first: "1F" is 1 * 16 + 15 = 31. An empty text gives no
// bytes.
std::vector<BYTE> FromHex(const std::string& text) {
  if (text.size() % 2 != 0) Bad("value: hex has an odd number of digits");
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    Bad("value: hex holds a character that is no hexadecimal digit");
  };
  std::vector<BYTE> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    out.push_back(static_cast<BYTE>(digit(text[i]) * 16 + digit(text[i + 1])));
  }
  return out;
}

template <class Unsigned>
std::vector<BYTE> NumberBytes(const Json& json) {
  const Unsigned number = ReadBitPattern<Unsigned>(json, "registry value: number");
  std::vector<BYTE> data(sizeof number);
  // Copies the number in the machine's byte order, as ValueToJson reads it back. On a
  // little-endian machine a 32-bit 1 becomes 01 00 00 00.
  std::memcpy(data.data(), &number, sizeof number);
  return data;
}

// Lets the JSON library escape quotation marks, backslashes and control characters. It throws for
// text that is not valid UTF-8.
std::string Quoted(const std::string& text) { return Json(text).dump(); }

// Appends `top` as the file writes a key, walking the tree with a stack of
// its own.
void AppendKey(const Key& top, std::string& out) {
  struct Frame {
    const Key* key;
    std::size_t next_subkey;
  };
  std::vector<Frame> stack;
  const auto open = [&](const Key& key) {
    // The stack's size is the depth of the key about to open: 0 for the root, and 512 is the last
    // depth allowed.
    if (stack.size() > kMaxKeyDepth) {
      throw std::length_error("registry key: nested deeper than " + std::to_string(kMaxKeyDepth) +
                              " levels");
    }
    out += '{';
    if (!key.subkeys.empty()) out += "\"keys\":{";
    stack.push_back(Frame{&key, 0});
  };
  open(top);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Key& key = *frame.key;
    if (frame.next_subkey < key.subkeys.size()) {
      const Key& sub = *key.subkeys[frame.next_subkey];
      // The index moves on before the subkey opens, because open may move the stack's storage and
      // leave frame dangling. After open the loop starts afresh.
      if (frame.next_subkey++ > 0) out += ',';
      out += '\n';
      out += Quoted(sub.name);
      out += ':';
      open(sub);
      continue;
    }
    // Reached once the subkeys are done. A key with a subkey A and a value v reads
    // {"keys":{"A":{}},"values":{"v":...}} apart from the line breaks, and an empty key is {}.
    if (!key.subkeys.empty()) out += '}';
    if (!key.values.empty()) {
      if (!key.subkeys.empty()) out += ',';
      out += "\"values\":{";
      for (std::size_t i = 0; i < key.values.size(); ++i) {
        if (i > 0) out += ',';
        out += '\n';
        out += Quoted(key.values[i].first);
        out += ':';
        out += ValueToJson(key.values[i].second).dump();
      }
      out += '}';
    }
    out += '}';
    stack.pop_back();
  }
}

}  // namespace

Json ValueToJson(const MemoryRegistry::Value& value) {
  Json json;
  json["type"] = TypeToJson(value.type);
  if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
    const std::string text = DecodeRegSz(value.data);
    // The text form is used only if encoding it again gives exactly the same bytes. Other data
    // falls through to hex, so nothing is lost in a file.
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

MemoryRegistry::Value ValueFromJson(const Json& json) {
  if (!json.is_object() || !json.contains("type")) Bad("value: expected an object with a type");
  MemoryRegistry::Value value;
  value.type = TypeFromJson(json.at("type"));
  // If several forms are present, hex goes before string and string before number. A value with
  // none of them is accepted and gets no data.
  if (auto it = json.find("hex"); it != json.end()) {
    value.data = FromHex(TextMember(*it, "hex"));
  } else if (auto s = json.find("string"); s != json.end()) {
    value.data = EncodeRegSz(TextMember(*s, "string"));
  } else if (auto n = json.find("number"); n != json.end()) {
    // Every type but REG_QWORD gets four bytes, and a number that doesn't fit is an error of the
    // reader.
    value.data = value.type == REG_QWORD ? NumberBytes<std::uint64_t>(*n) : NumberBytes<std::uint32_t>(*n);
  }
  return value;
}

Json KeyToJson(const Key& key) {
  struct Frame {
    const Key* key;
    Json* json;
    std::size_t next_subkey;
  };
  Json top = Json::object();
  std::vector<Frame> stack{{&key, &top, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Key& k = *frame.key;
    Json& json = *frame.json;
    if (frame.next_subkey < k.subkeys.size()) {
      // Siblings are added only once the subtree before them is done, so no
      // pointer on the stack ever points into a moved member.
      const Key& sub = *k.subkeys[frame.next_subkey++];
      Json& child = json["keys"][sub.name] = Json::object();
      stack.push_back(Frame{&sub, &child, 0});
      continue;
    }
    // Values come after all subkeys, since adding a member to the object may move the "keys"
    // member beside it.
    if (!k.values.empty()) {
      Json& values = json["values"] = Json::object();
      for (const auto& [name, value] : k.values) values[name] = ValueToJson(value);
    }
    stack.pop_back();
  }
  return top;
}

// Fills `into` as it reads, so after an exception the tree may hold a part of the keys and values.
void KeyFromJson(const Json& json, Key& into) {
  struct Pending {
    const Json* json;
    Key* key;
    std::size_t depth;
  };
  std::vector<Pending> pending{{&json, &into, 0}};
  while (!pending.empty()) {
    // Copied before the pop, because the pushes below reuse its place.
    const Pending p = pending.back();
    pending.pop_back();
    if (!p.json->is_object()) Bad("key: expected an object");
    if (auto keys = p.json->find("keys"); keys != p.json->end()) {
      if (!keys->is_object()) Bad("key: keys must be an object");
      // A key at the deepest level may still have an empty "keys" object; only a real subkey would
      // go too deep.
      if (!keys->empty() && p.depth == kMaxKeyDepth) {
        Bad("key: nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
      }
      // Subkeys live on the heap, so the pointers stay valid as keys grow.
      for (const auto& [name, sub] : keys->items()) {
        // Subkeys are created here in the order of the file, although the stack then reads their
        // contents from the last to the first.
        pending.push_back(Pending{&sub, &p.key->EnsureSubkey(name), p.depth + 1});
      }
    }
    if (auto values = p.json->find("values"); values != p.json->end()) {
      if (!values->is_object()) Bad("key: values must be an object");
      for (const auto& [name, v] : values->items()) p.key->SetValue(name, ValueFromJson(v));
    }
  }
}

std::vector<std::unique_ptr<Key>> ReadRegistryFile(std::string_view text,
                                                   const std::vector<std::string>& root_names) {
  Json json;
  try {
    // The bound is 3 + 2 * 512 + 2 = 1029 levels. Keys 513 deep without values need 3 + 2 * 513 =
    // 1029 and still pass, so KeyFromJson has to count the depth itself.
    json = ParseBoundedJson(text, kMaxFileDepth);
  } catch (const std::runtime_error& e) {
    // Passes the parser's message on with the prefix that the other errors have.
    Bad(std::string("file: ") + e.what());
  }
  if (!json.is_object()) Bad("file: the top level must be an object");
  const auto format = json.find("format");
  if (format == json.end() || *format != kFormat) Bad("file: not of this format");
  const auto version = json.find("version");
  if (version == json.end() || ReadInteger<std::uint32_t>(*version, "registry file: version") != 1) {
    Bad("file: of an unknown version");
  }
  const auto roots = json.find("roots");
  if (roots == json.end() || !roots->is_object()) Bad("file: roots must be an object");
  std::vector<std::unique_ptr<Key>> trees;
  // Goes by the requested names, so a root in the file that nobody asked for is ignored without an
  // error.
  for (const std::string& name : root_names) {
    auto tree = std::make_unique<Key>();
    if (auto it = roots->find(name); it != roots->end()) KeyFromJson(*it, *tree);
    trees.push_back(std::move(tree));
  }
  return trees;
}

std::string WriteRegistryFile(const std::vector<std::pair<std::string, const Key*>>& roots) {
  std::string out = "{\"format\":" + Quoted(kFormat) + ",\"version\":1,\"roots\":{";
  bool first = true;
  for (const auto& [name, tree] : roots) {
    if (tree->subkeys.empty() && tree->values.empty()) continue;
    // A flag and not the index decides on the comma, because the first roots may have been skipped
    // as empty.
    if (!first) out += ',';
    first = false;
    out += '\n';
    out += Quoted(name);
    out += ':';
    AppendKey(*tree, out);
  }
  out += "}}\n";
  return out;
}

}  // namespace tavlin::platform::linux_standin
