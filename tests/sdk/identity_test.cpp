/*
 * Checks how the SDK finds its two identifiers, using a fake registry and a fake environment in
 * place of the machine's own. The install id lives under a configurable key: it is read if present
 * and otherwise created and stored. The device id is only read, from the MachineGuid value, first
 * in the 64-bit registry view and then in the default one. Tests that go through SetupAndWait look
 * at the cached ids and at the errors recorded on the way, while those that call Verification
 * directly see the returned value or the exception.
 */
#include <gtest/gtest.h>

#include <regex>

#include "base/errors.h"
#include "platform/registry_key.h"
#include "support/sdk_test.h"

namespace tavlin::testing {
namespace {

using namespace win32;

constexpr const char* kDefaultKey = "HKEY_CURRENT_USER\\Software\\TavlinVerify";
constexpr const char* kMachineGuidKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography";

class IdentityTest : public SdkTest {
 protected:
  // Reads the InstallId value back from a full path by splitting it at the first backslash:
  // "HKEY_CURRENT_USER\Software\Acme" becomes that root and the subkey "Software\Acme". A missing
  // key gives nullopt, so a caller that needs the value has to check before using it.
  std::optional<platform::RegistryValue> Stored(const std::string& full_path) {
    const auto slash = full_path.find('\\');
    const HKEY root = platform::PredefinedKeyFromName(full_path.substr(0, slash));
    const auto key = platform::RegistryKey::OpenBaseKey(root, platform::RegistryView::Default)
                         .OpenSubKey(full_path.substr(slash + 1));
    if (!key) return std::nullopt;
    return key->GetValue("InstallId");
  }
};

TEST_F(IdentityTest, RegistryKeyNameRules) {
  // An absent or blank name selects the default key. A name without a backslash goes under
  // HKEY_CURRENT_USER\Software, and one with a backslash is taken as a full path and kept as
  // written, even when it begins with no root name, as in the last case.
  struct Case {
    std::optional<std::string> name;
    const char* key;
  } cases[] = {
      {std::nullopt, kDefaultKey},
      {"", kDefaultKey},
      {"   ", kDefaultKey},
      {"\t\n", kDefaultKey},
      {"AcmeVerify", "HKEY_CURRENT_USER\\Software\\AcmeVerify"},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme"},
      {"hkey_current_user\\Software\\Acme", "hkey_current_user\\Software\\Acme"},
      {"Acme\\Verify", "Acme\\Verify"},
  };
  for (const auto& c : cases) {
    Verification::SetInstallIdRegistryKey(c.name);
    EXPECT_EQ(Verification::installIdRegistryKey(), c.key) << c.name.value_or("(none)");
  }
}

TEST_F(IdentityTest, AFullPathWithARootNameInAnyCaseIsUsed) {
  SetupAndWait("hkey_current_user\\Software\\Acme");
  ASSERT_TRUE(Tavlin::CachedInstallId());
  // Reading back through the upper-case spelling shows that both spellings lead to the same key.
  EXPECT_EQ(Stored("HKEY_CURRENT_USER\\Software\\Acme")->AsString(), Tavlin::CachedInstallId());
}

TEST_F(IdentityTest, APathThatDoesNotStartWithARootNameIsReportedAndLeavesNoId) {
  // The backslash makes this a full path under the naming rule, so the bad root "Acme" is noticed
  // only when the key is opened.
  EXPECT_EQ(SetupAndWait("Acme\\Verify"), TavlinStatus::ErrorPermissions);
  EXPECT_FALSE(Tavlin::CachedInstallId().has_value());
  ASSERT_EQ(errors.Count(), 1u);
  EXPECT_THROW(std::rethrow_exception(errors.Errors()[0]), InvalidArgumentError);
  EXPECT_EQ(errors.Messages()[0],
            "registry key path does not begin with a root key name: \"Acme\"");
}

TEST_F(IdentityTest, AnInstallIdIsCreatedOnceAndStaysTheSame) {
  SetupAndWait();
  const auto id = Tavlin::CachedInstallId();
  ASSERT_TRUE(id);
  // The pattern is a random (version 4) UUID in lower case: the third group starts with 4, and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *id;
  const auto stored = Stored(kDefaultKey);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, REG_SZ);
  EXPECT_EQ(stored->AsString(), id);

  // The second setup must find the stored id. The count of one Set call below covers both setups,
  // so the id was written by the first and not again.
  SetupAndWait();
  EXPECT_EQ(Tavlin::CachedInstallId(), id);
  EXPECT_EQ(Verification::InstallId(), *id);
  EXPECT_EQ(registry.Count(FakeRegistry::Call::Set), 1);
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
  EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(IdentityTest, StoredTextIsUsedAsItIsEvenWhenEmpty) {
  struct Case {
    // Text of any form counts as an id, and an empty one is not replaced by a new id. For
    // REG_EXPAND_SZ the references are expanded on reading, so "%ID_PREFIX%-1" becomes "pre-1"
    // with the variable set below.
    const char* stored;
    DWORD type;
    const char* id;
  } cases[] = {
      {"", REG_SZ, ""},
      {"not-a-guid", REG_SZ, "not-a-guid"},
      {"%ID_PREFIX%-1", REG_EXPAND_SZ, "pre-1"},
  };
  environment.Set("ID_PREFIX", "pre");
  for (const auto& c : cases) {
    registry.PutString(kDefaultKey, "InstallId", c.stored, c.type);
    EXPECT_EQ(Verification::InstallId(), c.id);
  }
  EXPECT_EQ(registry.Count(FakeRegistry::Call::Set), 0);
}

TEST_F(IdentityTest, ANumberValueIsReportedAndTheIdKeepsItsPreviousValue) {
  registry.PutDword(kDefaultKey, "InstallId", 7);
  SetupAndWait();
  // No earlier setup had produced an id, so there is no previous value to keep.
  EXPECT_FALSE(Tavlin::CachedInstallId().has_value());
  ASSERT_EQ(errors.Count(), 1u);
  EXPECT_THROW(std::rethrow_exception(errors.Errors()[0]), InvalidCastError);

  registry.PutString(kDefaultKey, "InstallId", "kept");
  SetupAndWait();
  EXPECT_EQ(Tavlin::CachedInstallId(), "kept");
  // Now a good id is cached, and the failed read must leave it alone. The setup in between adds no
  // error, which makes two in total.
  registry.PutQword(kDefaultKey, "InstallId", 7);
  SetupAndWait();
  EXPECT_EQ(Tavlin::CachedInstallId(), "kept");
  EXPECT_EQ(errors.Count(), 2u);
}

TEST_F(IdentityTest, RegistryFailuresOfTheInstallIdAreReported) {
  struct Case {
    FakeRegistry::Call call;
    const char* name;
    const char* message;
  } cases[] = {
      {FakeRegistry::Call::Open, "Software\\TavlinVerify", "RegOpenKeyExW failed with code 5"},
      {FakeRegistry::Call::Create, "Software\\TavlinVerify", "RegCreateKeyExW failed with code 5"},
      {FakeRegistry::Call::Set, "InstallId", "RegSetValueExW failed with code 5"},
  };
  for (const auto& c : cases) {
    // A new, empty registry for each case keeps an injected failure from reaching the next one. As
    // no key exists yet, InstallId goes from Open on to Create and Set, so each of the three calls
    // can be made to fail.
    FakeRegistry failing;
    platform::ScopedOverride<platform::Registry> use(failing);
    failing.Fail(c.call, c.name, ERROR_ACCESS_DENIED);
    try {
      // Called directly, InstallId throws to its caller. ERROR_ACCESS_DENIED is 5, the code seen
      // in the messages.
      Verification::InstallId();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const Win32Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The key handles must be closed on the way out through the exception too.
    EXPECT_EQ(failing.OpenHandleCount(), 0u);
  }
}

TEST_F(IdentityTest, DeviceIdIsTheMachineGuidAsStored) {
  registry.PutString(kMachineGuidKey, "MachineGuid", "1E2D3C4B-aaaa-BBBB-cccc-000000000001");
  SetupAndWait();
  // The id keeps its mixed case; nothing is normalised.
  EXPECT_EQ(Tavlin::CachedDeviceId(), "1E2D3C4B-aaaa-BBBB-cccc-000000000001");
  EXPECT_EQ(errors.Count(), 0u);
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
}

TEST_F(IdentityTest, DeviceIdFallsBackToTheDefaultViewAndReportsOnlyRealFailures) {
  struct Case {
    const char* name;
    // 0 means that no failure is injected. The reports column follows from this one: access denied
    // is reported once, while a key that is not found counts as ordinary absence.
    DWORD failure_of_64_bit_view;
    bool value_present;
    std::optional<std::string> device_id;
    std::size_t reports;
  } cases[] = {
      {"64-bit view refused", ERROR_ACCESS_DENIED, true, "guid", 1},
      {"64-bit view missing", ERROR_FILE_NOT_FOUND, true, "guid", 0},
      {"64-bit view refused, value absent", ERROR_ACCESS_DENIED, false, std::nullopt, 1},
      {"absent everywhere", 0, false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry machine;
    platform::ScopedOverride<platform::Registry> use(machine);
    ErrorRecorder recorder;
    // This recorder takes over from the fixture's for the length of one pass, so the counts start
    // at zero for each case.
    recorder.Install();
    if (c.failure_of_64_bit_view != 0) {
      // The failure is tied to the 64-bit flag, so opening the same key in the default view still
      // works and the fallback can be seen.
      machine.Fail(FakeRegistry::Call::Open, "SOFTWARE\\Microsoft\\Cryptography",
                   c.failure_of_64_bit_view, KEY_WOW64_64KEY);
    }
    if (c.value_present) machine.PutString(kMachineGuidKey, "MachineGuid", "guid");
    EXPECT_EQ(Verification::DeviceId(), c.device_id);
    EXPECT_EQ(recorder.Count(), c.reports);
    EXPECT_EQ(machine.OpenHandleCount(), 0u);
  }
  // The recorders of the loop are gone by now, so the fixture's own is put back in place.
  errors.Install();
}

// The install id follows other rules: there an empty text is kept and a number is reported. Here
// both simply mean that there is no device id.
TEST_F(IdentityTest, AMachineGuidThatIsEmptyOrNotTextCountsAsAbsent) {
  registry.PutString(kMachineGuidKey, "MachineGuid", "");
  EXPECT_FALSE(Verification::DeviceId().has_value());
  registry.PutDword(kMachineGuidKey, "MachineGuid", 1);
  EXPECT_FALSE(Verification::DeviceId().has_value());
  EXPECT_EQ(errors.Count(), 0u);
}

}  // namespace
}  // namespace tavlin::testing
