// The install id and the device id against the real registry.

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/registry.h"
#include "platform/registry_key.h"
#include "platform/windows/wide_text.h"
#include "real_platform_test.h"
#include "scratch_keys.h"

namespace tavlin::testing {
namespace {

using platform::RegistryKey;
using platform::RegistryView;
using platform::windows::Widen;

// Lower-case digits without braces; regex_match wants the whole text to fit, so anything before or
// after the GUID fails as well.
const std::regex kGuidText("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

// The real registry, with every key opening recorded.
class RecordingRegistry final : public platform::Registry {
 public:
  struct Opening {
    std::string sub_key;
    win32::REGSAM desired;
    win32::LSTATUS status;
  };
  // Hands out a copy made under the lock, so a caller can walk it while further openings are being
  // recorded.
  std::vector<Opening> openings() const {
    std::lock_guard lock(mutex_);
    return openings_;
  }

  win32::LSTATUS RegOpenKeyExW(win32::HKEY key, std::string_view sub_key, win32::DWORD options,
                               win32::REGSAM desired, win32::HKEY* result) override {
    // The real call runs outside the lock, which guards the list alone. Recording comes afterwards
    // because the status is part of the entry, so failed openings are listed too.
    const win32::LSTATUS status = real_.RegOpenKeyExW(key, sub_key, options, desired, result);
    std::lock_guard lock(mutex_);
    openings_.push_back({std::string(sub_key), desired, status});
    return status;
  }
  win32::LSTATUS RegCreateKeyExW(win32::HKEY key, std::string_view sub_key, win32::REGSAM desired,
                                 win32::HKEY* result, win32::DWORD* disposition) override {
    return real_.RegCreateKeyExW(key, sub_key, desired, result, disposition);
  }
  win32::LSTATUS RegQueryValueExW(win32::HKEY key, std::string_view value_name, win32::DWORD* type,
                                  win32::BYTE* data, win32::DWORD* data_size) override {
    return real_.RegQueryValueExW(key, value_name, type, data, data_size);
  }
  win32::LSTATUS RegSetValueExW(win32::HKEY key, std::string_view value_name, win32::DWORD type,
                                const win32::BYTE* data, win32::DWORD data_size) override {
    return real_.RegSetValueExW(key, value_name, type, data, data_size);
  }
  win32::LSTATUS RegEnumKeyExW(win32::HKEY key, win32::DWORD index, std::string* name) override {
    return real_.RegEnumKeyExW(key, index, name);
  }
  win32::LSTATUS RegCloseKey(win32::HKEY key) override { return real_.RegCloseKey(key); }

 private:
  // Bound once, at construction. The test builds the recorder before installing it as the
  // override, so calls go on to the registry that was in place and not back into the recorder.
  platform::Registry& real_ = platform::System<platform::Registry>();
  mutable std::mutex mutex_;
  std::vector<Opening> openings_;
};

class IdentityWinTest : public RealPlatformTest {
 protected:
  ScratchKeys keys;
};

TEST_F(IdentityWinTest, AnInstallIdIsWrittenOnceAndReadBackFromTheRegistry) {
  Verification::SetInstallIdRegistryKey(keys.CurrentUserPath());
  const std::string id = Verification::InstallId();
  EXPECT_TRUE(std::regex_match(id, kGuidText)) << id;
  // The second call must find the stored id; a newly generated one would differ.
  EXPECT_EQ(Verification::InstallId(), id);

  // Stored as REG_SZ where the platform's own call finds it; the current
  // user's software key is one and the same in both views.
  const std::string sub_key = "Software\\" + keys.name();
  EXPECT_EQ(ReadStringDirect(HKEY_CURRENT_USER, sub_key, L"InstallId", RRF_SUBKEY_WOW6464KEY),
            Widen(id));
  EXPECT_EQ(ReadStringDirect(HKEY_CURRENT_USER, sub_key, L"InstallId", RRF_SUBKEY_WOW6432KEY),
            Widen(id));
  EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(IdentityWinTest, AnInstallIdUnderTheMachineKeyLandsInTheProcessesOwnView) {
  Verification::SetInstallIdRegistryKey(keys.LocalMachinePath());
  const std::string id = Verification::InstallId();

  const std::string path = "SOFTWARE\\" + keys.name();
  // The id was written through the default view, which has to be the 64-bit one here. The
  // machine's SOFTWARE key is kept separately for each view, so the id must be present in this one
  // and absent from the 32-bit one.
  const auto in_64 =
      RegistryKey::OpenBaseKey(win32::PredefinedKey(0x80000002u), RegistryView::Registry64)
          .OpenSubKey(path);
  ASSERT_TRUE(in_64.has_value());
  EXPECT_EQ(in_64->GetValue("InstallId")->AsString(), id);
  EXPECT_FALSE(RegistryKey::OpenBaseKey(win32::PredefinedKey(0x80000002u), RegistryView::Registry32)
                   .OpenSubKey(path)
                   .has_value());

  // A value written into the 32-bit view is not seen from the default view.
  const auto in_32 =
      RegistryKey::OpenBaseKey(win32::PredefinedKey(0x80000002u), RegistryView::Registry32)
          .CreateSubKey(path);
  // A decoy under the same path and name: if InstallId looked into the 32-bit view, it would
  // return this text.
  in_32.SetStringValue("InstallId", "from the 32-bit view");
  EXPECT_EQ(Verification::InstallId(), id);
}

TEST_F(IdentityWinTest, AStoredExpandableInstallIdIsExpandedAndANumberIsRefused) {
  Verification::SetInstallIdRegistryKey(keys.CurrentUserPath());
  // The key is written with the platform's own calls because SetStringValue stores REG_SZ, and
  // this test needs other value types.
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, Widen("Software\\" + keys.name()).c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Set in the real environment of the process, since no fake environment is installed here. It is
  // removed again at the end of the test.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLIN_WIN_TEST_ID", L"expanded"));
  // The size passed below is in bytes and includes the terminator: 23 characters plus one, at two
  // bytes each, make 48.
  const std::wstring text = L"%TAVLIN_WIN_TEST_ID%-id";
  ::RegSetValueExW(key, L"InstallId", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  EXPECT_EQ(Verification::InstallId(), "expanded-id");

  // Replaces the string under the same name. The next InstallId call has to go back to the
  // registry to notice it, and must throw rather than turn 7 into text.
  const DWORD number = 7;
  ::RegSetValueExW(key, L"InstallId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
  EXPECT_THROW(Verification::InstallId(), InvalidCastError);
  ::RegCloseKey(key);
  ::SetEnvironmentVariableW(L"TAVLIN_WIN_TEST_ID", nullptr);
}

TEST_F(IdentityWinTest, TheMachineGuidIsReadThroughTheSixtyFourBitView) {
  // Read with the platform's own call, so the expected value doesn't depend on the code under
  // test.
  const std::wstring expected =
      ReadStringDirect(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                       RRF_SUBKEY_WOW6464KEY);
  ASSERT_TRUE(std::regex_match(platform::windows::Narrow(expected), kGuidText))
      << platform::windows::Narrow(expected);

  RecordingRegistry registry;
  platform::ScopedOverride<platform::Registry> use(registry);
  EXPECT_EQ(Verification::DeviceId(), platform::windows::Narrow(expected));

  // Found in the first view asked, the 64-bit one; no other view was tried.
  std::vector<RecordingRegistry::Opening> cryptography;
  // DeviceId may open other keys as well, so only the openings of this one are counted.
  for (const auto& opening : registry.openings()) {
    if (opening.sub_key == "SOFTWARE\\Microsoft\\Cryptography") cryptography.push_back(opening);
  }
  ASSERT_EQ(cryptography.size(), 1u);
  // Masking with both view flags shows that the 64-bit flag was given and the 32-bit one was not.
  EXPECT_EQ(cryptography[0].desired & (KEY_WOW64_64KEY | KEY_WOW64_32KEY),
            static_cast<win32::REGSAM>(KEY_WOW64_64KEY));
  // KEY_READ and KEY_WRITE share the READ_CONTROL bit. Taking the read bits out leaves the rights
  // to set values and create subkeys, and neither may have been requested.
  EXPECT_EQ(cryptography[0].desired & KEY_WRITE & ~KEY_READ, 0u) << "opened for reading only";
  EXPECT_EQ(cryptography[0].status, ERROR_SUCCESS);
  EXPECT_EQ(errors.Count(), 0u);
}

}  // namespace
}  // namespace tavlin::testing
