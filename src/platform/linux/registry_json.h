#pragma once
// JSON form of registry values and key trees, shared by the file-backed
// registry and the machine profile:
//   {"type": "REG_SZ", "string": "text"}   REG_SZ, REG_EXPAND_SZ
//   {"type": "REG_DWORD", "number": 1}     REG_DWORD, REG_QWORD
//   {"type": "REG_BINARY", "hex": "00ff"}  any kind, exact bytes
// A type is a REG_* name or the kind's number. A DWORD or QWORD number may
// also be written negative, for its two's complement.
//
// Keys nest at most kMaxKeyDepth levels below their root, as on Windows:
// a registry file with deeper keys is refused, and none is written. Nothing
// here recurses over a tree, so no file can exhaust the stack.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/memory_registry.h"

namespace tavlin::platform::linux_standin {

inline constexpr std::size_t kMaxKeyDepth = 512;

// Errors are std::runtime_error naming the member and what is wrong with it.
nlohmann::ordered_json ValueToJson(const MemoryRegistry::Value& value);
MemoryRegistry::Value ValueFromJson(const nlohmann::ordered_json& json);

// {"keys": {"Name": {...}}, "values": {"Name": {...}}}
nlohmann::ordered_json KeyToJson(const MemoryRegistry::Key& key);
// Throws when keys nest more than kMaxKeyDepth levels below `into`.
void KeyFromJson(const nlohmann::ordered_json& json, MemoryRegistry::Key& into);

// The registry file:
//   {"format": "tavlin-verify registry stand-in", "version": 1,
//    "roots": {"HKEY_CURRENT_USER": {key}, ...}}
// written with one line per key and per value and no indentation, so that
// its size grows only with what it holds, however deep the keys.
//
// The tree of each root named in `root_names`, in that order; empty for a
// root that the file does not hold. Throws std::runtime_error for a text of
// another format or version, bad JSON, keys nested too deep or a bad value.
std::vector<std::unique_ptr<MemoryRegistry::Key>> ReadRegistryFile(
    std::string_view text, const std::vector<std::string>& root_names);
// The text of a file that holds the given roots (name and tree), in order;
// roots without keys or values are left out. Throws std::length_error when
// a tree is deeper than kMaxKeyDepth.
std::string WriteRegistryFile(
    const std::vector<std::pair<std::string, const MemoryRegistry::Key*>>& roots);

}  // namespace tavlin::platform::linux_standin
