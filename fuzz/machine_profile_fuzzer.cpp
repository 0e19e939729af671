// The machine profile of the Linux stand-ins, read as they read it: the
// profile text, the "wifi" section as the Native Wifi stand-in takes it,
// and the "registry" section as the file registry takes it at its start.
// Errors are the readers' answer to a bad profile; a crash or undefined
// behaviour is not.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/linux/machine_profile.h"
#include "platform/linux/native_wifi_standin.h"
#include "platform/linux/registry_json.h"
#include "platform/memory_registry.h"
#include "platform/registry_key.h"

namespace {

namespace standin = tavlin::platform::linux_standin;
using Json = nlohmann::ordered_json;

const Json* Section(const Json& profile, const char* name) {
  const auto it = profile.find(name);
  return it == profile.end() || !it->is_object() ? nullptr : &*it;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json profile;
  try {
    profile = standin::ParseMachineProfile(std::string(reinterpret_cast<const char*>(data), size), "fuzz input");
  } catch (const std::exception&) {
    return 0;
  }
  if (const Json* wifi = Section(profile, "wifi")) {
    try {
      (void)standin::NativeWifiStandIn::ParseSection(*wifi);
    } catch (const std::exception&) {
    }
  }
  if (const Json* registry = Section(profile, "registry")) {
    // As FileRegistry's constructor puts the section's keys into the registry.
    tavlin::platform::MemoryRegistry into;
    try {
      for (const auto& [path, values] : registry->items()) {
        if (tavlin::platform::PredefinedKeyFromName(path.substr(0, path.find('\\'))) !=
            tavlin::win32::HKEY_LOCAL_MACHINE()) {
          continue;
        }
        into.PutKey(path);
        for (const auto& [name, value] : values.items()) into.Put(path, name, standin::ValueFromJson(value));
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
