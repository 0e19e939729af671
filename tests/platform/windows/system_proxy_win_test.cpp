// The user's proxy settings and their evaluation through the real WinHTTP.

#include <gtest/gtest.h>

#include "platform/system_proxy.h"
#include "support/test_http_server.h"

#include "platform/windows/win32_api.h"

#include <winhttp.h>

namespace tavlin::testing {
namespace {

platform::SystemProxy& SystemProxy() { return platform::Get<platform::SystemProxy>(); }

TEST(SystemProxyWinTest, TheUsersSettingsAreReadOrFoundAbsent) {
  platform::CurrentUserProxyConfig config;
  // The outcome depends on the account that runs the test, so both having settings and having none
  // pass. The call hands back an error code.
  const DWORD result = SystemProxy().WinHttpGetIEProxyConfigForCurrentUser(&config);
  EXPECT_TRUE(result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) << result;
}

TEST(SystemProxyWinTest, AConfigurationScriptIsFetchedAndRunForTheUrl) {
  auto script_server = TestHttpServer::StartPlain();
  // The script decides by host name alone, so one script yields both a proxied and a direct
  // answer.
  script_server->server().Get("/proxy.pac", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "function FindProxyForURL(url, host) {\n"
        "  if (host == \"direct.example\") return \"DIRECT\";\n"
        "  return \"PROXY 127.0.0.1:3128\";\n"
        "}\n",
        "application/x-ns-proxy-autoconfig");
    // The connection ends with the response, so no idle one to the local server is left behind.
    res.set_header("Connection", "close");
  });
  platform::AutoProxyOptions options;
  // With this flag alone WinHTTP takes the script from the given URL and does not search the
  // network for one.
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = script_server->BaseUrl() + "/proxy.pac";

  platform::ProxyInfo proxied;
  // The target URL is only input to the script. No request goes to api.example, so the name need
  // not exist.
  ASSERT_EQ(SystemProxy().WinHttpGetProxyForUrl("https://api.example/v1/config", options, &proxied),
            DWORD{ERROR_SUCCESS});
  EXPECT_EQ(proxied.dwAccessType, DWORD{WINHTTP_ACCESS_TYPE_NAMED_PROXY});
  // Only host and port remain of the script's answer; the keyword PROXY is gone.
  EXPECT_EQ(proxied.lpszProxy, "127.0.0.1:3128");

  platform::ProxyInfo direct;
  ASSERT_EQ(SystemProxy().WinHttpGetProxyForUrl("https://direct.example/", options, &direct),
            DWORD{ERROR_SUCCESS});
  EXPECT_EQ(direct.dwAccessType, DWORD{WINHTTP_ACCESS_TYPE_NO_PROXY});
  // A direct connection has no proxy text at all, which differs from an empty one.
  EXPECT_EQ(direct.lpszProxy, std::nullopt);
}

TEST(SystemProxyWinTest, AScriptThatCannotBeFetchedIsAnErrorCode) {
  int port;
  {
    // The server lives only inside this block. Afterwards its port has no listener, so fetching
    // the script fails.
    auto gone = TestHttpServer::StartPlain();
    port = gone->port();
  }
  platform::AutoProxyOptions options;
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = "http://127.0.0.1:" + std::to_string(port) + "/proxy.pac";
  platform::ProxyInfo info;
  // Only failure is required, not a particular code, and it must come back as a result.
  EXPECT_NE(SystemProxy().WinHttpGetProxyForUrl("https://api.example/", options, &info), DWORD{ERROR_SUCCESS});
}

}  // namespace
}  // namespace tavlin::testing
