#pragma once
// The machine profile of the Linux stand-in: a JSON file that answers for the
// Windows services Linux does not have (location service, input hooks, and
// the machine's registry facts). It is named by the environment variable
// TAVLIN_LINUX_MACHINE_PROFILE, which only this stand-in layer reads; the
// product itself has no configuration file. Without the variable every
// section is empty and each stand-in gives its documented default.
//
// Format (every section optional):
//   {
//     "location": {
//       "access": "Allowed" | "Denied" | "Unspecified" | {"hresult": "0x80070005"},
//       "accessDelayMs": 0,
//       "position": {"latitude": 47.6, "longitude": -122.3, "accuracy": 12.5,
//                    "source": "Satellite"} | {"hresult": "0x80004005"},
//       "positionDelayMs": 0
//     },
//     "mouse": {
//       "hookError": 1428,
//       "presses": [{"afterMs": 500, "message": "WM_LBUTTONDOWN", "injected": true}]
//     },
//     "registry": {
//       "HKEY_LOCAL_MACHINE\\SYSTEM\\Some\\Key": {
//         "ValueName": {"type": "REG_DWORD", "number": 1}
//       }
//     }
//   }

#include <nlohmann/json.hpp>

#include <string>

namespace tavlin::platform::linux_standin {

inline constexpr const char* kMachineProfileVariable = "TAVLIN_LINUX_MACHINE_PROFILE";

// The parsed profile, read once per process; an empty object without one.
// A profile that cannot be read or parsed throws std::runtime_error naming
// the file, at every use, so a broken profile is never mistaken for none.
const nlohmann::ordered_json& MachineProfile();

// One section of the profile, or an empty object.
const nlohmann::ordered_json& ProfileSection(const std::string& name);

// Parses a profile text; exposed for tests.
nlohmann::ordered_json ParseMachineProfile(const std::string& text, const std::string& origin);

}  // namespace tavlin::platform::linux_standin
