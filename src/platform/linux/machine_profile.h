#pragma once
// The machine profile of the Linux stand-in: a JSON file that answers for the
// Windows services Linux does not have (location service, input hooks, Native
// Wifi, and the machine's registry facts: registered browsers, secure boot,
// the fake GPS driver). It is named by the environment variable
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
//     "tray": {
//       "menuChoices": [{"afterMs": 1000, "command": 1001}]
//     },
//     "registry": {
//       "HKEY_LOCAL_MACHINE\\SYSTEM\\Some\\Key": {
//         "ValueName": {"type": "REG_DWORD", "number": 1}
//       }
//     },
//     "wifi": {
//       "interfaces": [{
//         "guid": "3f0c1e2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b",
//         "description": "Wireless adapter",
//         "state": "connected" | "disconnected" | ... | 1,
//         "mac": "02:11:22:33:44:55",
//         "connection": {"profileName": "Home", "bssid": "00:1a:2b:3c:4d:5e",
//                        "ssid": "Home", "state": "connected"},
//         "networks": [{"ssid": "Home", "bssid": "00:1A:2B:3C:4D:5E",
//                       "bssType": "infrastructure" | "independent" | 1,
//                       "linkQuality": 80, "rssi": -60, "frequencyKhz": 2437000}]
//       }]
//     }
//   }
//
// Registry keys are HKEY_LOCAL_MACHINE's, as a Windows machine holds them:
//   - registered browsers: SOFTWARE\Clients\StartMenuInternet\NAME\shell\open\command,
//     default value "" the command, with paths in the Linux build's form
//     ("\"Z:\\usr\\lib\\firefox-esr\\firefox-esr\" %1"); the 32-bit view's are
//     under SOFTWARE\WOW6432Node\Clients\StartMenuInternet;
//   - secure boot: SYSTEM\CurrentControlSet\Control\SecureBoot\State,
//     "UEFISecureBootEnabled" REG_DWORD 1;
//   - the fake GPS sensor driver:
//     SYSTEM\CurrentControlSet\Enum\ROOT\UNKNOWN\0000\Device Parameters\FakeGPS,
//     "SENSOR_PROPERTY_LATITUDE" of any kind.
// Browsers registered for the user alone (HKEY_CURRENT_USER) are the user's
// registry file's, as on Windows; the profile does not write that file.
// A wireless interface without "connection" answers the connection query
// with ERROR_INVALID_STATE, as a disconnected Windows interface does. With a
// "wifi" section its interfaces are also the machine's wireless adapters
// (with "mac" as their hardware address); without one, Native Wifi and the
// adapters answer from the kernel.
// Numbers are whole and within their field's range: delays and afterMs 0 to
// 2147483647 ms, linkQuality 0 to 100, rssi a 32-bit signed number,
// frequencyKhz, hookError and the numeric forms of messages, states and BSS
// types 32-bit unsigned ones, an HRESULT 32 bits written either way.
// Each "tray" menu choice clicks the first notification icon "afterMs" after
// it was added, and the menu then shown chooses "command" (a command id of
// the menu; one it does not hold, or 0, dismisses it): shell_ui_standin.h.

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

// The deepest nesting of arrays and objects that a profile may have; its
// sections need 6.
inline constexpr int kMaxProfileDepth = 16;

// Parses a profile text; exposed for tests.
nlohmann::ordered_json ParseMachineProfile(const std::string& text, const std::string& origin);

}  // namespace tavlin::platform::linux_standin
