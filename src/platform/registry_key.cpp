/*
 * Wraps the Registry facility's handles, status codes and raw bytes in owning keys, optionals and
 * exceptions. OpenBaseKey starts from a predefined root, OpenSubKey and CreateSubKey derive keys
 * that inherit its view, and GetValue returns typed bytes that AsString and AsInteger decode on
 * demand. The facility is looked up again on each operation, so closing a key goes to whichever
 * implementation is installed at that moment.
 */
#include "platform/registry_key.h"

#include <cstring>

#include "base/errors.h"
#include "base/text/strings.h"
#include "base/text/utf.h"
#include "platform/environment.h"

namespace tavlin::platform {

using namespace win32;

namespace {
constexpr std::pair<std::uint32_t, const char*> kPredefinedKeys[] = {
    {0x80000000u, "HKEY_CLASSES_ROOT"},     {0x80000001u, "HKEY_CURRENT_USER"},
    {0x80000002u, "HKEY_LOCAL_MACHINE"},    {0x80000003u, "HKEY_USERS"},
    {0x80000004u, "HKEY_PERFORMANCE_DATA"}, {0x80000005u, "HKEY_CURRENT_CONFIG"},
};
}  // namespace

HKEY PredefinedKeyFromName(std::string_view name) {
  for (const auto& [value, root_name] : kPredefinedKeys) {
    if (text::EqualsIgnoreAsciiCase(root_name, name)) return PredefinedKey(value);
  }
  return nullptr;
}

const char* PredefinedKeyName(HKEY root) {
  const auto v = reinterpret_cast<std::uintptr_t>(root);
  for (const auto& [value, name] : kPredefinedKeys) {
    if (value == v) return name;
  }
  return nullptr;
}

std::string DecodeRegSz(const std::vector<BYTE>& data) {
  // An odd byte count is padded with a zero byte, as the platform's readers do.
  std::u16string units(data.size() / 2 + data.size() % 2, u'\0');
  // Bytes are joined low byte first: 41 00 42 makes two units, 0x0041 and 0x0042, the last one
  // completed by the padding.
  for (std::size_t i = 0; i < data.size(); ++i) {
    units[i / 2] = static_cast<char16_t>(units[i / 2] | (data[i] << ((i % 2) * 8)));
  }
  // Data stored without a terminator loses nothing here, while NULs before the last unit stay in
  // the text.
  if (!units.empty() && units.back() == u'\0') units.pop_back();
  return text::Utf16ToUtf8(units);
}

std::optional<std::string> RegistryValue::AsString() const {
  if (!IsString()) return std::nullopt;
  std::string text = DecodeRegSz(data);
  // Expansion happens at each call, so the result follows the current environment while the stored
  // bytes keep the unexpanded form.
  if (type == REG_EXPAND_SZ) text = Get<Environment>().ExpandEnvironmentStringsW(text);
  return text;
}

std::optional<std::int64_t> RegistryValue::AsInteger() const {
  // Data shorter than the type needs yields none; surplus bytes are ignored.
  if (type == REG_DWORD && data.size() >= 4) {
    // The signed type matters: a DWORD of FF FF FF FF comes back as -1, not 4294967295.
    std::int32_t v;
    std::memcpy(&v, data.data(), 4);
    return v;
  }
  if (type == REG_QWORD && data.size() >= 8) {
    std::int64_t v;
    std::memcpy(&v, data.data(), 8);
    return v;
  }
  return std::nullopt;
}

std::vector<BYTE> EncodeRegSz(std::string_view text) {
  const std::u16string units = text::Utf8ToUtf16(text);
  std::vector<BYTE> bytes;
  bytes.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    bytes.push_back(static_cast<BYTE>(u & 0xFF));
    bytes.push_back(static_cast<BYTE>(u >> 8));
  }
  // The terminator is one UTF-16 unit, hence two bytes: "A" becomes 41 00 00 00, and an empty text
  // still yields 00 00.
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

RegistryKey RegistryKey::OpenBaseKey(HKEY hive, RegistryView view) {
  if (!IsPredefinedKey(hive)) throw InvalidArgumentError("not a predefined registry root");
  return RegistryKey(hive, view, false);
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : key_(other.key_), view_(other.view_), owned_(other.owned_) {
  // The source keeps its handle value but gives up the duty to close it, so the key is closed
  // once.
  other.owned_ = false;
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  if (this != &other) {
    // Must come before key_ is overwritten, or the handle held so far would leak.
    Close();
    key_ = other.key_;
    view_ = other.view_;
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

RegistryKey::~RegistryKey() { Close(); }

void RegistryKey::Close() noexcept {
  // Roots have owned_ false and are skipped; clearing the flag makes a repeated Close harmless.
  // The status is dropped because destructors and moves cannot report it.
  if (owned_) {
    Get<Registry>().RegCloseKey(key_);
    owned_ = false;
  }
}

std::optional<RegistryKey> RegistryKey::OpenSubKey(std::string_view path, bool writable) const {
  HKEY result = nullptr;
  const REGSAM access = (writable ? (KEY_READ | KEY_WRITE) : KEY_READ) | static_cast<REGSAM>(view_);
  const LSTATUS status = Get<Registry>().RegOpenKeyExW(key_, path, 0, access, &result);
  // Only these two codes mean absence; a denied access, for example, throws.
  if (status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) ||
      status == static_cast<LSTATUS>(ERROR_PATH_NOT_FOUND)) {
    return std::nullopt;
  }
  if (status != ERROR_SUCCESS) throw Win32Error("RegOpenKeyExW", static_cast<DWORD>(status));
  return RegistryKey(result, view_, true);
}

RegistryKey RegistryKey::CreateSubKey(std::string_view path) const {
  HKEY result = nullptr;
  const REGSAM access = KEY_READ | KEY_WRITE | static_cast<REGSAM>(view_);
  const LSTATUS status = Get<Registry>().RegCreateKeyExW(key_, path, access, &result, nullptr);
  if (status != ERROR_SUCCESS) throw Win32Error("RegCreateKeyExW", static_cast<DWORD>(status));
  return RegistryKey(result, view_, true);
}

std::optional<RegistryValue> RegistryKey::GetValue(std::string_view name) const {
  Registry& registry = Get<Registry>();
  RegistryValue value;
  DWORD size = 0;
  LSTATUS status = registry.RegQueryValueExW(key_, name, &value.type, nullptr, &size);
  // The value may grow between the size query and the read: ask again.
  while (status == ERROR_SUCCESS || status == static_cast<LSTATUS>(ERROR_MORE_DATA)) {
    value.data.resize(size);
    DWORD got = size;
    status = registry.RegQueryValueExW(key_, name, &value.type, value.data.data(), &got);
    if (status == ERROR_SUCCESS) {
      // The value may also have shrunk since the size query, so the buffer is cut to what was
      // written.
      value.data.resize(got);
      return value;
    }
    // If 10 bytes were expected and the value now needs 24, got holds 24 and the next pass
    // allocates that much.
    size = got;
  }
  if (status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) return std::nullopt;
  throw Win32Error("RegQueryValueExW", static_cast<DWORD>(status));
}

void RegistryKey::SetStringValue(std::string_view name, std::string_view text) const {
  const std::vector<BYTE> bytes = EncodeRegSz(text);
  // The size passed is in bytes and includes the terminator.
  const LSTATUS status = Get<Registry>().RegSetValueExW(key_, name, REG_SZ, bytes.data(),
                                                        static_cast<DWORD>(bytes.size()));
  if (status != ERROR_SUCCESS) throw Win32Error("RegSetValueExW", static_cast<DWORD>(status));
}

std::vector<std::string> RegistryKey::GetSubKeyNames() const {
  Registry& registry = Get<Registry>();
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    std::string name;
    const LSTATUS status = registry.RegEnumKeyExW(key_, index, &name);
    // The normal end of the loop; any other failure throws and discards the names gathered so far.
    if (status == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
    if (status != ERROR_SUCCESS) throw Win32Error("RegEnumKeyExW", static_cast<DWORD>(status));
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace tavlin::platform
