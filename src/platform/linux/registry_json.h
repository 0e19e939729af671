#pragma once
// JSON form of registry values and key trees, shared by the file-backed
// registry and the machine profile:
//   {"type": "REG_SZ", "string": "text"}   REG_SZ, REG_EXPAND_SZ
//   {"type": "REG_DWORD", "number": 1}     REG_DWORD, REG_QWORD
//   {"type": "REG_BINARY", "hex": "00ff"}  any kind, exact bytes
// A type is a REG_* name or the kind's number.

#include <nlohmann/json.hpp>

#include "platform/memory_registry.h"

namespace tavlin::platform::linux_standin {

nlohmann::ordered_json ValueToJson(const MemoryRegistry::Value& value);
MemoryRegistry::Value ValueFromJson(const nlohmann::ordered_json& json);

// {"keys": {"Name": {...}}, "values": {"Name": {...}}}
nlohmann::ordered_json KeyToJson(const MemoryRegistry::Key& key);
void KeyFromJson(const nlohmann::ordered_json& json, MemoryRegistry::Key& into);

}  // namespace tavlin::platform::linux_standin
