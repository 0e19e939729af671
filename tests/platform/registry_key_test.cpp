/*
 * Tests RegistryKey against a fake registry and a fake environment, which the fixture installs
 * through scoped overrides. A test plants values or failures in the fake under a full path, then
 * opens, reads or writes through RegistryKey and compares the outcome. Raw UTF-16 bytes on the
 * registry side become UTF-8 strings or 64-bit integers on the caller's side. The last test
 * replaces the registry once more with one that changes between two calls.
 */
#include "platform/registry_key.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "fakes/fake_registry.h"
#include "fakes/simple_fakes.h"

namespace tavlin::platform {
namespace {

using namespace win32;
using testing::FakeRegistry;

class RegistryKeyTest : public ::testing::Test {
 protected:
  FakeRegistry registry;
  testing::FakeEnvironment environment;
  // Declared after the fakes, so the overrides are undone before the objects they refer to are
  // destroyed.
  ScopedOverride<Registry> use_registry{registry};
  ScopedOverride<Environment> use_environment{environment};
};

TEST_F(RegistryKeyTest, ReadsValuesOfEveryKind) {
  environment.Set("ProgramFiles", "C:\\Program Files");
  registry.PutString("HKEY_CURRENT_USER\\Software\\App", "Sz", "text");
  registry.PutString("HKEY_CURRENT_USER\\Software\\App", "Expand", "%ProgramFiles%\\x", REG_EXPAND_SZ);
  registry.PutString("HKEY_CURRENT_USER\\Software\\App", "Empty", "");
  registry.PutDword("HKEY_CURRENT_USER\\Software\\App", "Dword", 1);
  // Bit 40 lies outside 32 bits, so a read cut down to a DWORD would give 0.
  registry.PutQword("HKEY_CURRENT_USER\\Software\\App", "Qword", 1ULL << 40);
  // A string written without its terminator, and one of an odd byte count.
  registry.Put("HKEY_CURRENT_USER\\Software\\App", "Bare", {REG_SZ, {'h', 0, 'i', 0}});
  // Three bytes make one and a half UTF-16 units; the missing high byte of 'k' counts as zero,
  // which gives "ok".
  registry.Put("HKEY_CURRENT_USER\\Software\\App", "Odd", {REG_SZ, {'o', 0, 'k'}});

  const auto key = RegistryKey::OpenBaseKey(HKEY_CURRENT_USER(), RegistryView::Default)
                       .OpenSubKey("Software\\App");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetValue("Sz")->AsString(), "text");
  EXPECT_EQ(key->GetValue("Expand")->AsString(), "C:\\Program Files\\x");
  EXPECT_EQ(key->GetValue("Empty")->AsString(), "");
  EXPECT_EQ(key->GetValue("Bare")->AsString(), "hi");
  EXPECT_EQ(key->GetValue("Odd")->AsString(), "ok");
  // A value of the wrong kind gives an empty optional from the conversion, while a missing value
  // makes GetValue itself empty.
  EXPECT_FALSE(key->GetValue("Dword")->AsString().has_value());
  EXPECT_EQ(key->GetValue("Dword")->AsInteger(), 1);
  EXPECT_EQ(key->GetValue("Qword")->AsInteger(), std::int64_t{1} << 40);
  EXPECT_FALSE(key->GetValue("Sz")->AsInteger().has_value());
  EXPECT_FALSE(key->GetValue("Missing").has_value());
}

TEST_F(RegistryKeyTest, MissingKeysAreNoneAndOtherFailuresThrow) {
  const auto root = RegistryKey::OpenBaseKey(HKEY_CURRENT_USER(), RegistryView::Default);
  EXPECT_FALSE(root.OpenSubKey("Software\\Nothing").has_value());
  registry.Fail(FakeRegistry::Call::Open, "Software\\Locked", ERROR_ACCESS_DENIED);
  try {
    root.OpenSubKey("Software\\Locked");
    FAIL() << "no error";
  } catch (const Win32Error& e) {
    // ERROR_ACCESS_DENIED is 5, the number in the message below.
    EXPECT_EQ(e.code(), ERROR_ACCESS_DENIED);
    EXPECT_STREQ(e.what(), "RegOpenKeyExW failed with code 5");
  }
}

TEST_F(RegistryKeyTest, WritesStringsAndListsSubkeysAndClosesWhatItOpened) {
  {
    // The inner block ends the life of every key before the open handles are counted.
    const auto root = RegistryKey::OpenBaseKey(HKEY_CURRENT_USER(), RegistryView::Default);
    root.CreateSubKey("Software\\New\\Deep").SetStringValue("Name", "Caf\xC3\xA9");
    root.CreateSubKey("Software\\New\\Other");
    const auto created = root.OpenSubKey("Software\\New\\Deep");
    ASSERT_TRUE(created);
    const auto value = created->GetValue("Name");
    EXPECT_EQ(value->type, REG_SZ);
    // The two UTF-8 bytes C3 A9 become the single unit 0x00E9, low byte first. With the terminator
    // that is five units, or ten bytes.
    EXPECT_EQ(value->data, (std::vector<BYTE>{'C', 0, 'a', 0, 'f', 0, 0xE9, 0, 0, 0}));
    EXPECT_EQ(root.OpenSubKey("Software\\New")->GetSubKeyNames(),
              (std::vector<std::string>{"Deep", "Other"}));
  }
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
}

TEST_F(RegistryKeyTest, AValueThatGrowsBetweenSizeQueryAndReadIsReadWhole) {
  // A registry whose value grows once, right after the size was asked for.
  class GrowingRegistry : public FakeRegistry {
   public:
    LSTATUS RegQueryValueExW(HKEY key, std::string_view name, DWORD* type, BYTE* data,
                             DWORD* size) override {
      // A null buffer marks the size query. It reports the size of "short", 12 bytes with the
      // terminator, before the value grows to 48, so the read that follows has too small a buffer
      // and must be repeated. The flag lets the value grow once only, so a repeated attempt finds
      // it settled.
      if (data == nullptr && !grown_) {
        const LSTATUS s = FakeRegistry::RegQueryValueExW(key, name, type, data, size);
        PutString("HKEY_CURRENT_USER\\Software\\App", "V", "a much longer value now");
        grown_ = true;
        return s;
      }
      return FakeRegistry::RegQueryValueExW(key, name, type, data, size);
    }
    bool grown_ = false;
  } growing;
  growing.PutString("HKEY_CURRENT_USER\\Software\\App", "V", "short");
  ScopedOverride<Registry> use(growing);
  const auto key = RegistryKey::OpenBaseKey(HKEY_CURRENT_USER(), RegistryView::Default)
                       .OpenSubKey("Software\\App");
  EXPECT_EQ(key->GetValue("V")->AsString(), "a much longer value now");
}

}  // namespace
}  // namespace tavlin::platform
