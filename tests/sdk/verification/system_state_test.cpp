// The system-state probes through scripted fakes.

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/sdk_test.h"

namespace tavlin::testing {
namespace {

using namespace win32;

class SystemStateTest : public SdkTest {
 protected:
  // Ids count up from 100 in the order given, and that order matters: GetKnownApps keeps the last
  // match. No image paths are needed, since matching goes by file name.
  void Running(std::initializer_list<const char*> names) {
    DWORD id = 100;
    for (const char* name : names) processes.Add({id++, name, std::nullopt, true});
  }
  using Apps = std::pair<std::optional<std::string>, std::optional<std::string>>;
};

constexpr const char* kConfigUrl = "https://api.example.com/v1/config?installId=abc";

TEST_F(SystemStateTest, NoProxyConfiguredMeansNone) {
  EXPECT_FALSE(Verification::IsUsingProxy(kConfigUrl));
}

TEST_F(SystemStateTest, TheHttpsProxyVariableSendsTheRequestThroughAProxy) {
  environment.Set("HTTPS_PROXY", "http://proxy.example.net:3128");
  EXPECT_TRUE(Verification::IsUsingProxy(kConfigUrl));
  // NO_PROXY is tried on the host: api.example.com ends in .example.com and so goes direct, though
  // HTTPS_PROXY is still set.
  environment.Set("NO_PROXY", ".example.com");
  EXPECT_FALSE(Verification::IsUsingProxy(kConfigUrl));
  EXPECT_TRUE(system_proxy.Evaluations().empty()) << "the variables settle it alone";
}

TEST_F(SystemStateTest, AFixedSystemProxyCountsUnlessItsBypassListHoldsTheHost) {
  platform::CurrentUserProxyConfig config;
  config.lpszProxy = "proxy.corp:8080";
  system_proxy.SetConfig(config);
  EXPECT_TRUE(Verification::IsUsingProxy(kConfigUrl));
  config.lpszProxyBypass = "*.example.com;<local>";
  system_proxy.SetConfig(config);
  EXPECT_FALSE(Verification::IsUsingProxy(kConfigUrl));
}

TEST_F(SystemStateTest, ABadUrlAndUnreadableSettingsAreErrors) {
  EXPECT_THROW(Verification::IsUsingProxy("api.example.com/v1/config"), InvalidArgumentError);
  EXPECT_THROW(Verification::IsUsingProxy(""), InvalidArgumentError);
  system_proxy.SetConfig({}, ERROR_ACCESS_DENIED);
  EXPECT_THROW(Verification::IsUsingProxy(kConfigUrl), Win32Error);
}

TEST_F(SystemStateTest, OnlyTheUserSetDefaultLocationCountsAsMocked) {
  // A missing position, or one without a coordinate, gives false and not an error.
  EXPECT_FALSE(Verification::IsFromMockProvider(nullptr));
  EXPECT_FALSE(Verification::IsFromMockProvider(platform::MakeGeopositionWithoutCoordinate()));
  for (const auto source : {platform::PositionSource::Cellular, platform::PositionSource::Satellite,
                            platform::PositionSource::WiFi, platform::PositionSource::IPAddress,
                            platform::PositionSource::Unknown, platform::PositionSource::Obfuscated}) {
    EXPECT_FALSE(Verification::IsFromMockProvider(platform::MakeGeoposition({1, 2, 3, source})));
  }
  // Default is the source Windows gives for a location the user entered as the default, so the
  // position is chosen by hand and not measured.
  EXPECT_TRUE(Verification::IsFromMockProvider(
      platform::MakeGeoposition({1, 2, 3, platform::PositionSource::Default})));
}

TEST_F(SystemStateTest, KnownAndNonFailingProgramsAreFoundSeparately) {
  Running({"System", "AnyDesk.exe", "explorer.exe", "Zoom.exe"});
  // First the match from the known table, then the one from the non-failing table. AnyDesk.exe
  // becomes anydesk before the comparison, as the tables are in lower case.
  EXPECT_EQ(Verification::GetKnownApps(), (Apps{"anydesk", "zoom"}));
  EXPECT_EQ(processes.open_handles(), 0);
}

TEST_F(SystemStateTest, TheLastMatchingProcessWins) {
  Running({"mstsc.exe", "Remmina", "ms-teams.exe", "ZoomIt64.exe"});
  // mstsc and Remmina both match the known table, and the later process replaces the earlier.
  // zoomit64 matches because it begins with the entry zoom; equality is not required.
  EXPECT_EQ(Verification::GetKnownApps(), (Apps{"remmina", "zoomit64"}));
}

TEST_F(SystemStateTest, TheResultIsTheLowerCasedProcessNameNotTheTableText) {
  Running({"TeamViewer_Service.exe"});
  EXPECT_EQ(Verification::GetKnownApps(), (Apps{"teamviewer_service", std::nullopt}));
}

TEST_F(SystemStateTest, NamesAreLowerCasedBeyondAscii) {
  // \u00DC becomes \u00FC and \u0130 becomes i; a Cyrillic \u0410 is no Latin A,
  // so the last name matches nothing.
  Running({"RUSTDESK-\xC3\x9C" "BER.EXE", "ZOOM\xC4\xB0T.exe", "\xD0\x90NYDESK.exe"});
  // The literal is split after \xBC because a hex escape takes in each hex digit that follows, and
  // b and e are hex digits.
  EXPECT_EQ(Verification::GetKnownApps(), (Apps{"rustdesk-\xC3\xBC" "ber", "zoomit"}));
}

TEST_F(SystemStateTest, NoMatchingProcessGivesNeither) {
  Running({"explorer.exe", "svchost.exe"});
  EXPECT_EQ(Verification::GetKnownApps(), (Apps{std::nullopt, std::nullopt}));
}

TEST_F(SystemStateTest, AProcessListThatCannotBeReadIsAnError) {
  processes.FailSnapshot(ERROR_ACCESS_DENIED);
  EXPECT_THROW(Verification::GetKnownApps(), Win32Error);
}

platform::AdapterFacts Adapter(ULONG type, std::vector<BYTE> address) {
  platform::AdapterFacts a;
  a.adapter_name = "adapter";
  a.if_type = type;
  a.physical_address = std::move(address);
  return a;
}

TEST_F(SystemStateTest, MacAddressesOfEveryInterfaceButLoopback) {
  ip_helper.SetAdapters({
      Adapter(IF_TYPE_ETHERNET_CSMACD, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}),
      Adapter(IF_TYPE_SOFTWARE_LOOPBACK, {}),
      Adapter(IF_TYPE_TUNNEL, {}),
      Adapter(IF_TYPE_IEEE1394, {1, 2, 3, 4, 5, 6, 7, 0xFF}),
      Adapter(IF_TYPE_IEEE80211, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}),
  });
  // Loopback is left out by type, while the tunnel, which has no address bytes, keeps its place.
  // The eight-byte address shows that the length is not fixed at six, and the last entry that
  // equal addresses are not merged.
  EXPECT_EQ(Verification::GetMacAddresses(),
            (std::vector<std::string>{"00:1a:2b:3c:4d:5e", "", "01:02:03:04:05:06:07:ff",
                                      "00:1a:2b:3c:4d:5e"}));
}

TEST_F(SystemStateTest, MacAddressEnumerationFailures) {
  EXPECT_TRUE(Verification::GetMacAddresses().empty());  // no adapter: ERROR_NO_DATA
  ip_helper.FailAdapters(ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Verification::GetMacAddresses().empty());
  ip_helper.FailAdapters(ERROR_ACCESS_DENIED);
  EXPECT_THROW(Verification::GetMacAddresses(), Win32Error);
}

}  // namespace
}  // namespace tavlin::testing
