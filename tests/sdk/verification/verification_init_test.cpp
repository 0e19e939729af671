// The one-time initialisation of Verification: the two program tables and
// the secure-boot and fake-GPS values, read once per process.

#include <gtest/gtest.h>

#include <thread>

#include "base/errors.h"
#include "support/sdk_test.h"

namespace tavlin::testing {
namespace {

using namespace win32;

constexpr const char* kSecureBoot = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State";
constexpr const char* kFakeGps =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\ROOT\\UNKNOWN\\0000\\Device Parameters\\FakeGPS";

// Verification reads its registry values when initialised, not when asked, so a test must put its
// values first and call Initialise() after.
class VerificationInitTest : public SdkTest {
 protected:
  // Runs the one-time initialisation again over the registry as it is now.
  void Initialise() { Verification::ResetForTesting(); }
};

TEST_F(VerificationInitTest, TheProgramTablesInTheirOrder) {
  // Compared as whole vectors, so the order counts too. Entries must be in lower case, since
  // process names are lower-cased before matching.
  EXPECT_EQ(Verification::knownScreenSharingApps(),
            (std::vector<std::string>{"teamviewer", "rustdesk", "anydesk", "chrome-remote-desktop",
                                      "mstsc", "logmein", "vncviewer", "parallels", "srserver",
                                      "tvnserver", "nxplayer", "screenconnect", "remmina",
                                      "litemanager", "zassist", "supremo", "jumpdesktop",
                                      "jumpconnect", "radmin", "mobaxterm", "winvnc", "parsecd",
                                      "remote_assistance_host"}));
  EXPECT_EQ(Verification::nonFailingScreenSharingApps(), (std::vector<std::string>{"ms-teams", "zoom"}));
}

TEST_F(VerificationInitTest, SecureBootIsOnOnlyForAValueThatReadsAsOne) {
  struct Case {
    const char* what;
    std::function<void(FakeRegistry&)> put;
    bool enabled;
  };
  // The value is judged by its exact text: the number 1 of either width and the string 1 pass,
  // while 01, or 1 with a space after it, fail although they would parse to the same number.
  // Binary data does not pass at all.
  const Case cases[] = {
      {"no key", [](FakeRegistry&) {}, false},
      {"no value", [](FakeRegistry& r) { r.PutKey(kSecureBoot); }, false},
      {"DWORD 1", [](FakeRegistry& r) { r.PutDword(kSecureBoot, "UEFISecureBootEnabled", 1); }, true},
      {"DWORD 0", [](FakeRegistry& r) { r.PutDword(kSecureBoot, "UEFISecureBootEnabled", 0); }, false},
      {"DWORD 2", [](FakeRegistry& r) { r.PutDword(kSecureBoot, "UEFISecureBootEnabled", 2); }, false},
      {"QWORD 1", [](FakeRegistry& r) { r.PutQword(kSecureBoot, "UEFISecureBootEnabled", 1); }, true},
      {"string 1", [](FakeRegistry& r) { r.PutString(kSecureBoot, "UEFISecureBootEnabled", "1"); }, true},
      {"string 01", [](FakeRegistry& r) { r.PutString(kSecureBoot, "UEFISecureBootEnabled", "01"); }, false},
      {"string 1 and a space",
       [](FakeRegistry& r) { r.PutString(kSecureBoot, "UEFISecureBootEnabled", "1 "); }, false},
      {"binary 01",
       [](FakeRegistry& r) { r.Put(kSecureBoot, "UEFISecureBootEnabled", {REG_BINARY, {1}}); }, false},
  };
  for (const Case& c : cases) {
    // A new registry for each case keeps a value of an earlier case from satisfying a later one.
    // The order below matters: values go in, then the initialisation reads them.
    FakeRegistry fresh;
    platform::ScopedOverride<platform::Registry> use(fresh);
    c.put(fresh);
    Initialise();
    EXPECT_EQ(Verification::secureBootEnabled(), c.enabled) << c.what;
    EXPECT_EQ(fresh.OpenHandleCount(), 0u) << c.what;
  }
  EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(VerificationInitTest, TheFakeGpsDriverIsPresentWhenItsValueExistsWhateverItHolds) {
  EXPECT_FALSE(Verification::fakeGpsDriverPresent());
  registry.PutKey(kFakeGps);
  Initialise();
  // The key alone is not enough; the value must exist.
  EXPECT_FALSE(Verification::fakeGpsDriverPresent());
  registry.PutString(kFakeGps, "SENSOR_PROPERTY_LATITUDE", "");
  Initialise();
  EXPECT_TRUE(Verification::fakeGpsDriverPresent());
  // Another type and no bytes, and still present: existence is tested, not content.
  registry.Put(kFakeGps, "SENSOR_PROPERTY_LATITUDE", {REG_BINARY, {}});
  Initialise();
  EXPECT_TRUE(Verification::fakeGpsDriverPresent());
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
}

TEST_F(VerificationInitTest, TheValuesAreReadOncePerProcess) {
  registry.PutDword(kSecureBoot, "UEFISecureBootEnabled", 1);
  Initialise();
  // Counted after the initialisation, so the comparison at the end shows whether a later getter
  // went back to the registry.
  const int queries = registry.Count(FakeRegistry::Call::Query);
  EXPECT_TRUE(Verification::secureBootEnabled());
  // Changed afterwards: seen only by the next process.
  registry.PutDword(kSecureBoot, "UEFISecureBootEnabled", 0);
  registry.PutString(kFakeGps, "SENSOR_PROPERTY_LATITUDE", "47.6");
  std::vector<std::thread> users;
  // Eight threads read the two values and write the port at once. The results must stay those of
  // the initialisation, true and false, though the registry now says the opposite of both.
  for (int i = 0; i < 8; ++i) {
    users.emplace_back([] {
      for (int k = 0; k < 100; ++k) {
        EXPECT_TRUE(Verification::secureBootEnabled());
        EXPECT_FALSE(Verification::fakeGpsDriverPresent());
        Verification::SetLocalServerPort(52517);
      }
    });
  }
  for (auto& t : users) t.join();
  EXPECT_EQ(registry.Count(FakeRegistry::Call::Query), queries);
}

TEST_F(VerificationInitTest, ValuesThatCannotBeReadFailTheirChecksAndAreReported) {
  registry.PutDword(kSecureBoot, "UEFISecureBootEnabled", 1);
  registry.PutString(kFakeGps, "SENSOR_PROPERTY_LATITUDE", "1");
  // The two failures strike at different steps, one on reading the value and one on opening the
  // key, so both paths are covered.
  registry.Fail(FakeRegistry::Call::Query, "UEFISecureBootEnabled", ERROR_ACCESS_DENIED);
  registry.Fail(FakeRegistry::Call::Open, "SYSTEM\\CurrentControlSet\\Enum\\ROOT\\UNKNOWN\\0000\\Device Parameters\\FakeGPS",
                ERROR_ACCESS_DENIED);
  Initialise();
  // Each value falls to the side that fails its check: secure boot counts as off and the driver as
  // present, even though the value stored for secure boot is 1.
  EXPECT_FALSE(Verification::secureBootEnabled());
  EXPECT_TRUE(Verification::fakeGpsDriverPresent());
  // Secure boot is read before the driver, which fixes the order of the two reports.
  EXPECT_EQ(errors.Messages(),
            (std::vector<std::string>{"RegQueryValueExW failed with code 5", "RegOpenKeyExW failed with code 5"}));
  // The class stays usable, and nothing is reported again.
  Verification::SetLocalServerPort(1234);
  EXPECT_EQ(Verification::localServerPort(), 1234);
  EXPECT_FALSE(Verification::secureBootEnabled());
  EXPECT_EQ(errors.Count(), 2u);
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
}

TEST_F(VerificationInitTest, AnErrorCallbackMayUseVerificationWhileFailuresAreReported) {
  registry.Fail(FakeRegistry::Call::Open, "SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State",
                ERROR_ACCESS_DENIED);
  std::atomic<int> seen{0};
  // Takes the place of the collecting callback behind the errors object, so this failure is seen
  // through the counter alone.
  Tavlin::OnError = [&](std::exception_ptr) {
    // Would deadlock if the report ran inside the initialisation's lock.
    if (!Verification::secureBootEnabled()) ++seen;
  };
  Initialise();
  // One failure, one report, and the callback already sees the finished value: secure boot off.
  EXPECT_EQ(seen.load(), 1);
  errors.Install();  // the callback above must not outlive `seen`
}

}  // namespace
}  // namespace tavlin::testing
