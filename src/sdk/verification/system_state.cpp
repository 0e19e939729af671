// System-state probes: the secure-boot and fake-GPS values of the one-time
// initialisation, the system proxy, the mocked-position test, the
// screen-sharing programs and the MAC addresses.

#include "base/text/strings.h"
#include "platform/default_proxy.h"
#include "platform/registry_key.h"
#include "sdk/verification/network_interfaces.h"
#include "sdk/verification/process_list.h"
#include "sdk/verification/state.h"
#include "sdk/verification/verification.h"

namespace tavlin {

using namespace win32;
using platform::RegistryKey;
using platform::RegistryView;

namespace {

constexpr const char* kSecureBootKey = "SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State";
constexpr const char* kSecureBootValue = "UEFISecureBootEnabled";
constexpr const char* kFakeGpsKey =
    "SYSTEM\\CurrentControlSet\\Enum\\ROOT\\UNKNOWN\\0000\\Device Parameters\\FakeGPS";
constexpr const char* kFakeGpsValue = "SENSOR_PROPERTY_LATITUDE";

std::optional<platform::RegistryValue> MachineValue(const char* key_path, const char* value_name) {
  const auto key =
      RegistryKey::OpenBaseKey(HKEY_LOCAL_MACHINE(), RegistryView::Default).OpenSubKey(key_path);
  if (!key) return std::nullopt;
  return key->GetValue(value_name);
}

}  // namespace

bool ReadSecureBootEnabled() {
  const auto value = MachineValue(kSecureBootKey, kSecureBootValue);
  if (!value) return false;
  // On only when the value written as text is exactly "1".
  if (const auto number = value->AsInteger()) return *number == 1;
  if (const auto text = value->AsString()) return *text == "1";
  return false;
}

bool ReadFakeGpsDriverPresent() { return MachineValue(kFakeGpsKey, kFakeGpsValue).has_value(); }

bool Verification::IsUsingProxy(std::string_view url) {
  // The same selection carries the SDK's own requests, so what is reported is what is used.
  return platform::GetDefaultProxy(url).has_value();
}

bool Verification::IsFromMockProvider(const std::shared_ptr<const platform::Geoposition>& position) {
  if (!position) return false;
  const auto coordinate = position->Coordinate();
  if (!coordinate) return false;
  return coordinate->PositionSource() == platform::PositionSource::Default;
}

std::pair<std::optional<std::string>, std::optional<std::string>> Verification::GetKnownApps() {
  const auto& known_table = knownScreenSharingApps();
  const auto& non_failing_table = nonFailingScreenSharingApps();
  std::optional<std::string> known;
  std::optional<std::string> non_failing;
  // No early exit: the last matching process wins.
  for (const RunningProcess& process : ListRunningProcesses()) {
    const std::string name = text::ToLowerInvariant(process.name);
    for (const std::string& app : known_table) {
      if (name.find(app) != std::string::npos) known = name;
    }
    for (const std::string& app : non_failing_table) {
      if (name.find(app) != std::string::npos) non_failing = name;
    }
  }
  return {known, non_failing};
}

std::vector<std::string> Verification::GetMacAddresses() {
  std::vector<std::string> addresses;
  for (const NetworkInterfaceRecord& i : EnumerateNetworkInterfaces()) {
    if (i.if_type == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    addresses.push_back(text::HexGroups(i.physical_address.data(), i.physical_address.size(), false));
  }
  return addresses;
}

}  // namespace tavlin
