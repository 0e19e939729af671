// Install id and device id.

#include <string>

#include "base/errors.h"
#include "base/text/strings.h"
#include "base/uuid.h"
#include "platform/registry_key.h"
#include "sdk/tavlin.h"
#include "sdk/verification/state.h"

namespace tavlin {

using platform::RegistryKey;
using platform::RegistryView;

namespace {

constexpr const char* kInstallIdValue = "InstallId";

}  // namespace

// Turns the host's name into a full key path: a bare name such as "MyApp" becomes
// HKEY_CURRENT_USER\Software\MyApp, while a name with a backslash must already begin with a root
// key name, which is checked only when InstallId uses it.
void Verification::SetInstallIdRegistryKey(const std::optional<std::string>& name) {
  std::string key;
  if (!name || text::IsBlank(*name)) {
    key = kDefaultInstallIdRegistryKey;
  } else if (name->find('\\') != std::string::npos) {
    key = *name;
  } else {
    key = "HKEY_CURRENT_USER\\Software\\" + *name;
  }
  State& s = state();
  std::lock_guard lock(s.install_id_key_mutex);
  s.installIdRegistryKey = std::move(key);
}

// Returns a copy made under the lock, so InstallId works on one path throughout even while another
// thread sets a new one.
std::string Verification::installIdRegistryKey() {
  State& s = state();
  std::lock_guard lock(s.install_id_key_mutex);
  return s.installIdRegistryKey;
}

std::string Verification::InstallId() {
  const std::string path = installIdRegistryKey();
  const std::size_t slash = path.find('\\');
  // Without a backslash, slash is npos and the whole path counts as the root name.
  const std::string root_name = path.substr(0, slash);
  const win32::HKEY root = platform::PredefinedKeyFromName(root_name);
  if (root == nullptr) {
    throw InvalidArgumentError("registry key path does not begin with a root key name: \"" +
                               root_name + "\"");
  }
  const std::string sub_key = slash == std::string::npos ? std::string() : path.substr(slash + 1);

  const RegistryKey base = RegistryKey::OpenBaseKey(root, RegistryView::Default);
  std::optional<platform::RegistryValue> stored;
  if (const auto key = base.OpenSubKey(sub_key)) stored = key->GetValue(kInstallIdValue);
  if (stored) {
    // Whatever text is stored is the id, the empty text included.
    if (auto text = stored->AsString()) return *text;
    // A value of another type is refused and left as it is, not replaced by a new id.
    throw InvalidCastError("the registry value \"InstallId\" of " + path +
                           " is not a string (kind " + std::to_string(stored->type) + ")");
  }

  std::string id = NewGuidText();
  // Reached when the key or the value is missing. The id is stored before it is returned, so that
  // later calls read the same one.
  base.CreateSubKey(sub_key).SetStringValue(kInstallIdValue, id);
  return id;
}

std::optional<std::string> Verification::DeviceId() {
  // The 64-bit view comes first because Windows redirects a 32-bit process's default view of
  // SOFTWARE to a separate branch, which may lack MachineGuid.
  for (const RegistryView view : {RegistryView::Registry64, RegistryView::Default}) {
    try {
      const RegistryKey machine = RegistryKey::OpenBaseKey(win32::HKEY_LOCAL_MACHINE(), view);
      if (const auto key = machine.OpenSubKey("SOFTWARE\\Microsoft\\Cryptography")) {
        if (const auto value = key->GetValue("MachineGuid")) {
          if (auto text = value->AsString(); text && !text->empty()) return text;
        }
      }
    } catch (...) {
      // A failure in one view is reported and the loop goes on, so an absent result means that
      // neither view gave a non-empty text.
      Tavlin::RaiseError(std::current_exception());
    }
  }
  return std::nullopt;
}

}  // namespace tavlin
