#include "platform/default_proxy.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "fakes/fake_system_proxy.h"
#include "fakes/simple_fakes.h"

namespace tavlin::platform {
namespace {

using testing::FakeEnvironment;
using testing::FakeSystemProxy;

constexpr const char* kApiUrl = "https://api.tavlin.example/v1/config?installId=abc";

ProxyServer Proxy(std::string host, std::uint16_t port, std::optional<std::string> user_info = std::nullopt) {
  return ProxyServer{std::move(host), port, std::move(user_info)};
}

class DefaultProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetAutoDetectionFailureForTesting(); }
  void TearDown() override { ForgetAutoDetectionFailureForTesting(); }

  FakeEnvironment environment;
  FakeSystemProxy system;
  ScopedOverride<Environment> use_environment_{environment};
  ScopedOverride<SystemProxy> use_system_{system};
};

// --- Proxy addresses in environment variables ------------------------------

struct AddressCase {
  const char* value;
  std::optional<ProxyServer> expected;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.value; }


class EnvironmentProxyAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(EnvironmentProxyAddressTest, ReadsTheAddress) {
  EXPECT_EQ(ParseEnvironmentProxy(GetParam().value), GetParam().expected) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentProxyAddressTest,
    ::testing::Values(
        AddressCase{"proxy.corp", Proxy("proxy.corp", 80)},
        AddressCase{"proxy.corp:3128", Proxy("proxy.corp", 3128)},
        AddressCase{"HTTP://Proxy.Corp:3128/", Proxy("proxy.corp", 3128)},
        AddressCase{"http://proxy.corp/", Proxy("proxy.corp", 80)},
        AddressCase{"10.0.0.1:8080", Proxy("10.0.0.1", 8080)},
        AddressCase{"[::1]:8080", Proxy("[::1]", 8080)},
        AddressCase{"[::1]", Proxy("[::1]", 80)},
        AddressCase{"http://user:p%40ss@proxy:8080", Proxy("proxy", 8080, "user:p%40ss")},
        AddressCase{"me:p@ss@proxy:8080", Proxy("proxy", 8080, "me:p%40ss")},
        AddressCase{"alone@proxy", Proxy("proxy", 80, "alone")},
        AddressCase{"", std::nullopt},
        AddressCase{"proxy:", std::nullopt},
        AddressCase{"proxy:70000", std::nullopt},
        AddressCase{"socks5://proxy:1080", std::nullopt},
        AddressCase{"https://proxy:443", std::nullopt},
        AddressCase{"bad host:80", std::nullopt}));

TEST(ProxyServer, IsSpokenToInPlainHttpWithItsPort) {
  EXPECT_EQ(Proxy("proxy.corp", 80).Uri(), "http://proxy.corp:80");
  EXPECT_EQ(Proxy("[::1]", 3128, "u:p").Uri(), "http://u:p@[::1]:3128");
}

// --- NO_PROXY --------------------------------------------------------------

struct BypassCase {
  const char* no_proxy;
  const char* host;
  bool bypassed;
};

void PrintTo(const BypassCase& c, std::ostream* os) { *os << c.no_proxy << " / " << c.host; }


class NoProxyTest : public ::testing::TestWithParam<BypassCase> {};

TEST_P(NoProxyTest, MatchesHosts) {
  EXPECT_EQ(IsBypassedByNoProxy(GetParam().no_proxy, GetParam().host), GetParam().bypassed)
      << GetParam().no_proxy << " / " << GetParam().host;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, NoProxyTest,
    ::testing::Values(BypassCase{"api.tavlin.example", "api.tavlin.example", true},
                      BypassCase{"API.Tavlin.Example", "api.tavlin.example", true},
                      BypassCase{"tavlin.example", "api.tavlin.example", false},
                      BypassCase{".tavlin.example", "api.tavlin.example", true},
                      BypassCase{".tavlin.example", "tavlin.example", true},
                      BypassCase{".tavlin.example", "nottavlin.example", false},
                      BypassCase{"other.example, api.tavlin.example ,", "api.tavlin.example", true},
                      BypassCase{"*", "api.tavlin.example", false},
                      BypassCase{"*.tavlin.example", "api.tavlin.example", false},
                      BypassCase{"api.tavlin.example:443", "api.tavlin.example", false},
                      BypassCase{"[::1]", "[::1]", true},
                      BypassCase{"", "api.tavlin.example", false}));

// --- The environment rule --------------------------------------------------

TEST_F(DefaultProxyTest, NoVariableAndNoSystemSettingsGoDirectly) {
  EXPECT_EQ(GetDefaultProxy(kApiUrl), std::nullopt);
}

TEST_F(DefaultProxyTest, AnHttpsUrlTakesHttpsProxy) {
  environment.Set("HTTPS_PROXY", "secure-proxy:3128");
  environment.Set("HTTP_PROXY", "plain-proxy:8080");
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("secure-proxy", 3128));
  EXPECT_EQ(GetDefaultProxy("http://api.tavlin.example/"), Proxy("plain-proxy", 8080));
}

TEST_F(DefaultProxyTest, AllProxyStandsInForTheMissingOne) {
  environment.Set("ALL_PROXY", "all-proxy:1");
  environment.Set("HTTP_PROXY", "plain-proxy:8080");
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("all-proxy", 1));
  EXPECT_EQ(GetDefaultProxy("http://x.example/"), Proxy("plain-proxy", 8080));
}

TEST_F(DefaultProxyTest, OnlyAPlainProxyMeansHttpsGoesDirectlyAndTheSystemIsNotAsked) {
  environment.Set("HTTP_PROXY", "plain-proxy:8080");
  system.SetConfig({false, std::nullopt, std::string("system-proxy:80"), std::nullopt});
  EXPECT_EQ(GetDefaultProxy(kApiUrl), std::nullopt);
}

TEST_F(DefaultProxyTest, TheLowerCaseNameIsAskedFirst) {
  environment.Set("https_proxy", "lower:1");
  environment.Set("HTTPS_PROXY", "upper:2");
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("lower", 1));
}

TEST_F(DefaultProxyTest, AnUnusableValueCountsAsUnset) {
  environment.Set("https_proxy", "proxy:notaport");
  environment.Set("HTTPS_PROXY", "upper:2");
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("upper", 2));

  FakeEnvironment only_garbage;
  only_garbage.Set("HTTPS_PROXY", "proxy:notaport");
  ScopedOverride<Environment> use(only_garbage);
  system.SetConfig({false, std::nullopt, std::string("system-proxy:80"), std::nullopt});
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("system-proxy", 80));
}

TEST_F(DefaultProxyTest, NoProxyListsHostsThatGoDirectly) {
  environment.Set("HTTPS_PROXY", "proxy:3128");
  environment.Set("NO_PROXY", "localhost,.tavlin.example");
  EXPECT_EQ(GetDefaultProxy(kApiUrl), std::nullopt);
  EXPECT_EQ(GetDefaultProxy("https://elsewhere.example/"), Proxy("proxy", 3128));
}

TEST_F(DefaultProxyTest, TheLowerCaseNoProxyWinsEvenWhenEmpty) {
  environment.Set("HTTPS_PROXY", "proxy:3128");
  environment.Set("no_proxy", "");
  environment.Set("NO_PROXY", "api.tavlin.example");
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("proxy", 3128));
}

TEST_F(DefaultProxyTest, ATextThatIsNotAnAbsoluteUrlIsAnError) {
  EXPECT_THROW(GetDefaultProxy("/v1/config"), InvalidArgumentError);
}

// --- The user's system settings ----------------------------------------------

TEST_F(DefaultProxyTest, AFixedSystemProxyIsUsedUnlessItsBypassListHoldsTheHost) {
  system.SetConfig({false, std::nullopt, std::string("system-proxy:8080"), std::string("*.internal;<local>")});
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("system-proxy", 8080));
  system.SetConfig(
      {false, std::nullopt, std::string("system-proxy:8080"), std::string("intranet;api.tavlin.example")});
  EXPECT_EQ(GetDefaultProxy(kApiUrl), std::nullopt);
}

TEST_F(DefaultProxyTest, SettingsThatCannotBeReadAreAnError) {
  system.SetConfig({}, win32::ERROR_ACCESS_DENIED);
  EXPECT_THROW(GetDefaultProxy(kApiUrl), Win32Error);
  system.SetConfig({}, win32::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetDefaultProxy(kApiUrl), std::nullopt);
}

TEST_F(DefaultProxyTest, AutomaticDetectionAnswersForTheUrl) {
  system.SetConfig({true, std::nullopt, std::nullopt, std::nullopt});
  system.AddEvaluation(win32::ERROR_SUCCESS,
                       {win32::WINHTTP_ACCESS_TYPE_NAMED_PROXY, std::string("wpad-proxy:8080"), std::nullopt});
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("wpad-proxy", 8080));
  const auto asked = system.Evaluations();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].url, kApiUrl);
  EXPECT_EQ(asked[0].options.dwFlags, win32::WINHTTP_AUTOPROXY_AUTO_DETECT);
  EXPECT_EQ(asked[0].options.dwAutoDetectFlags,
            win32::WINHTTP_AUTO_DETECT_TYPE_DHCP | win32::WINHTTP_AUTO_DETECT_TYPE_DNS_A);
  EXPECT_FALSE(asked[0].options.fAutoLogonIfChallenged);
}

TEST_F(DefaultProxyTest, TheScriptIsAskedAboutTheUrlAsTheRequestGoesOut) {
  system.SetConfig({true, std::nullopt, std::nullopt, std::nullopt});
  system.AddEvaluation(win32::ERROR_SUCCESS,
                       {win32::WINHTTP_ACCESS_TYPE_NAMED_PROXY, std::string("wpad-proxy:8080"), std::nullopt});
  EXPECT_EQ(GetDefaultProxy("https://api.tavlin.example/v1/config?installId=my id \xC3\xA9"),
            Proxy("wpad-proxy", 8080));
  const auto asked = system.Evaluations();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].url, "https://api.tavlin.example/v1/config?installId=my%20id%20%C3%A9");
}

TEST_F(DefaultProxyTest, AScriptThatSaysDirectGoesDirectly) {
  system.SetConfig({false, std::string("http://wpad/proxy.pac"), std::string("fixed:1"), std::nullopt});
  system.AddEvaluation(win32::ERROR_SUCCESS, {win32::WINHTTP_ACCESS_TYPE_NO_PROXY, std::nullopt, std::nullopt});
  EXPECT_EQ(GetDefaultProxy(kApiUrl), std::nullopt);
  const auto asked = system.Evaluations();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].options.dwFlags, win32::WINHTTP_AUTOPROXY_CONFIG_URL);
  EXPECT_EQ(asked[0].options.lpszAutoConfigUrl, "http://wpad/proxy.pac");
}

TEST_F(DefaultProxyTest, AScriptServerAskingForALoginGetsTheUsersOnce) {
  system.SetConfig({false, std::string("http://wpad/proxy.pac"), std::nullopt, std::nullopt});
  system.AddEvaluation(win32::ERROR_WINHTTP_LOGIN_FAILURE);
  system.AddEvaluation(win32::ERROR_SUCCESS,
                       {win32::WINHTTP_ACCESS_TYPE_NAMED_PROXY, std::string("pac-proxy:80"), std::nullopt});
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("pac-proxy", 80));
  const auto asked = system.Evaluations();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(asked[0].options.fAutoLogonIfChallenged);
  EXPECT_TRUE(asked[1].options.fAutoLogonIfChallenged);
}

TEST_F(DefaultProxyTest, FailedDetectionFallsBackToTheFixedProxyAndIsNotAskedAgainSoon) {
  system.SetConfig({true, std::nullopt, std::string("fixed-proxy:3128"), std::nullopt});
  system.AddEvaluation(win32::ERROR_WINHTTP_AUTODETECTION_FAILED);
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("fixed-proxy", 3128));
  EXPECT_EQ(GetDefaultProxy(kApiUrl), Proxy("fixed-proxy", 3128));
  EXPECT_EQ(system.Evaluations().size(), 1u);
}

TEST_F(DefaultProxyTest, FailedDetectionWithoutAFixedProxyGoesDirectly) {
  system.SetConfig({true, std::nullopt, std::nullopt, std::nullopt});
  system.AddEvaluation(win32::ERROR_WINHTTP_AUTODETECTION_FAILED);
  EXPECT_EQ(GetDefaultProxy(kApiUrl), std::nullopt);
}

TEST_F(DefaultProxyTest, AnAnswerWithABypassListIsDecidedByTheFixedSettings) {
  system.SetConfig({true, std::nullopt, std::string("fixed-proxy:3128"), std::string("*.tavlin.example")});
  system.AddEvaluation(win32::ERROR_SUCCESS, {win32::WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                              std::string("fixed-proxy:3128"), std::string("*.tavlin.example")});
  EXPECT_EQ(GetDefaultProxy(kApiUrl), std::nullopt);
  EXPECT_EQ(GetDefaultProxy("https://other.example/"), Proxy("fixed-proxy", 3128));
}

// --- The fixed proxy list and its bypass list ----------------------------------

TEST(SelectSystemProxy, PicksTheFirstEntryForTheScheme) {
  EXPECT_EQ(SelectSystemProxy("proxy:8080", true), Proxy("proxy", 8080));
  EXPECT_EQ(SelectSystemProxy("proxy", false), Proxy("proxy", 80));
  EXPECT_EQ(SelectSystemProxy("http=plain:80;https=secure:443", true), Proxy("secure", 443));
  EXPECT_EQ(SelectSystemProxy("http=plain:80;https=secure:443", false), Proxy("plain", 80));
  EXPECT_EQ(SelectSystemProxy("http=plain:80", true), std::nullopt);
  EXPECT_EQ(SelectSystemProxy("ftp=files:21 socks=s:1080; https=secure:1", true), Proxy("secure", 1));
  EXPECT_EQ(SelectSystemProxy("first:1;second:2", true), Proxy("first", 1));
  EXPECT_EQ(SelectSystemProxy("https://secure:9", true), Proxy("secure", 9));
  EXPECT_EQ(SelectSystemProxy("", true), std::nullopt);
}

struct SystemBypassCase {
  const char* list;
  const char* url;
  bool bypassed;
};

void PrintTo(const SystemBypassCase& c, std::ostream* os) { *os << c.list << " / " << c.url; }


class SystemBypassTest : public ::testing::TestWithParam<SystemBypassCase> {};

TEST_P(SystemBypassTest, MatchesTheHost) {
  const auto url = ParseAbsoluteUrl(GetParam().url);
  ASSERT_TRUE(url);
  EXPECT_EQ(IsBypassedBySystemList(GetParam().list, *url), GetParam().bypassed)
      << GetParam().list << " / " << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SystemBypassTest,
    ::testing::Values(SystemBypassCase{"api.tavlin.example", "https://API.tavlin.example/", true},
                      SystemBypassCase{"*.tavlin.example", "https://api.tavlin.example/", true},
                      SystemBypassCase{"*.tavlin.example", "https://tavlin.example/", false},
                      SystemBypassCase{"*tavlin*", "https://api.tavlin.example/", true},
                      SystemBypassCase{"https://api.tavlin.example", "https://api.tavlin.example/", true},
                      SystemBypassCase{"10.*", "https://10.1.2.3/", true},
                      SystemBypassCase{"[::1]", "https://[::1]:8443/", true},
                      SystemBypassCase{"a;b; api.tavlin.example ;c", "https://api.tavlin.example/", true},
                      SystemBypassCase{"<local>", "https://intranet/", true},
                      SystemBypassCase{"<local>", "https://127.0.0.1/", true},
                      SystemBypassCase{"<local>", "https://localhost:52517/", true},
                      SystemBypassCase{"<local>", "https://[::1]/", true},
                      SystemBypassCase{"<LOCAL>", "https://api.tavlin.example/", false},
                      SystemBypassCase{"", "https://api.tavlin.example/", false}));

}  // namespace
}  // namespace tavlin::platform
