// The local-connection probe through scripted fakes of IP Helper, the
// process functions and the registry.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "base/errors.h"
#include "platform/ip_helper_records.h"
#include "sdk/verification/network_interop.h"
#include "support/sdk_test.h"

namespace tavlin::testing {
namespace {

using namespace win32;

constexpr std::int32_t kPort = 52517;
constexpr DWORD kOwnPid = 4242;  // FakeEnvironment's
constexpr const char* kClients64 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\";
constexpr const char* kClients32 =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Clients\\StartMenuInternet\\";
constexpr const char* kClientsUser = "HKEY_CURRENT_USER\\SOFTWARE\\Clients\\StartMenuInternet\\";

// A client row: from an ephemeral port of `from` to `to`:`port`.
MIB_TCPROW_OWNER_PID Client(DWORD pid, DWORD state = MIB_TCP_STATE_ESTAB, std::uint16_t port = kPort,
                            platform::Ipv4Address to = {127, 0, 0, 1}) {
  // Counts on over calls and tests, stepped before use, so the first row gets 50001. Rows of one
  // process thus differ in their local port, as real connections do.
  static std::uint16_t ephemeral = 50000;
  return platform::MakeTcpRow(state, {127, 0, 0, 1}, ++ephemeral, to, port, pid);
}

// Feeds the probe a connection table, a process list and registered browsers, each set per test.
// GetDisallowedConnection joins them: rows give process ids, a process image is held against the
// browser directories, and the process list supplies the name to report.
class LocalConnectionTest : public SdkTest {
 protected:
  // The port is set here for each test because zero turns the check off, and a probe that is off
  // returns none whatever the table holds.
  void SetUp() override {
    SdkTest::SetUp();
    Verification::SetLocalServerPort(kPort);
  }

  void RegisterBrowser(const std::string& clients, const std::string& name, const std::string& command,
                       DWORD type = REG_SZ) {
    registry.PutString(clients + name + "\\shell\\open\\command", "", command, type);
  }
  void RegisterDefaultBrowser() {
    RegisterBrowser(kClients64, "Browser", "\"C:\\Program Files\\Browser\\browser.exe\" --single-argument %1");
  }
  // The two ways to hide a process are independent: no image path means it cannot be opened but
  // still has a name in the snapshot, while listed = false leaves the path readable and the name
  // missing.
  void AddProcess(DWORD id, const std::string& exe_file, std::optional<std::string> image_path,
                  bool listed = true) {
    processes.Add({id, exe_file, std::move(image_path), listed});
  }
  void ExpectEverythingReleased() {
    EXPECT_EQ(processes.open_handles(), 0);
    EXPECT_EQ(registry.OpenHandleCount(), 0u);
  }
};

// --- GetDisallowedConnection -------------------------------------------------

TEST_F(LocalConnectionTest, PortZeroTurnsTheCheckOffWithoutReadingTheTable) {
  Verification::SetLocalServerPort(0);
  ip_helper.SetTcpRows({Client(77)});
  EXPECT_EQ(Verification::GetDisallowedConnection(), std::nullopt);
  EXPECT_EQ(ip_helper.tcp_calls(), 0);
}

TEST_F(LocalConnectionTest, OnlyEstablishedClientConnectionsToTheLoopbackPortCount) {
  RegisterDefaultBrowser();
  // Not a browser, so any row below that slipped through the filter would turn the result into
  // "curl".
  AddProcess(77, "curl.exe", "C:\\Tools\\curl.exe");
  const int opens_before = registry.Count(FakeRegistry::Call::Open);
  ip_helper.SetTcpRows({
      Client(77, MIB_TCP_STATE_TIME_WAIT),
      Client(77, MIB_TCP_STATE_CLOSE_WAIT),
      Client(77, MIB_TCP_STATE_SYN_SENT),
      Client(77, MIB_TCP_STATE_ESTAB, kPort - 1),             // the plain HTTP port
      Client(77, MIB_TCP_STATE_ESTAB, kPort, {127, 0, 0, 2}),  // another loopback address
      // The server's own end of an accepted connection.
      platform::MakeTcpRow(MIB_TCP_STATE_ESTAB, {127, 0, 0, 1}, kPort, {127, 0, 0, 1}, 50999, 77),
      platform::MakeTcpRow(MIB_TCP_STATE_LISTEN, {127, 0, 0, 1}, kPort, {0, 0, 0, 0}, 0, 77),
  });
  EXPECT_EQ(Verification::GetDisallowedConnection(), std::nullopt);
  // Browsers are looked up only once a row has passed the filter, which spares the registry reads
  // when nobody is connected.
  EXPECT_EQ(registry.Count(FakeRegistry::Call::Open), opens_before) << "the browsers were read";
  EXPECT_TRUE(ip_helper.tcp_arguments_as_expected());
  EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(LocalConnectionTest, AProgramOtherThanABrowserIsNamed) {
  RegisterDefaultBrowser();
  AddProcess(77, "curl.exe", "C:\\Tools\\curl.exe");
  ip_helper.SetTcpRows({Client(77)});
  EXPECT_EQ(Verification::GetDisallowedConnection(), "curl");
  EXPECT_EQ(errors.Count(), 0u);
  ExpectEverythingReleased();
}

TEST_F(LocalConnectionTest, ABrowserProcessIsJudgedOnceAndPasses) {
  RegisterDefaultBrowser();
  AddProcess(10, "browser.exe", "C:\\Program Files\\Browser\\browser.exe");
  // Lies in a subdirectory and is spelt in another case; it passes because the directory is
  // compared as a case-insensitive prefix of the image path.
  AddProcess(11, "renderer.exe", "c:\\program files\\browser\\Application\\renderer.exe");
  // Process 10 owns three of the four rows, with process 11 between them, so remembering just the
  // last id judged would open it twice.
  ip_helper.SetTcpRows({Client(10), Client(10), Client(11), Client(10)});
  EXPECT_EQ(Verification::GetDisallowedConnection(), std::nullopt);
  EXPECT_EQ(processes.opens_of(10), 1);
  EXPECT_EQ(processes.opens_of(11), 1);
  EXPECT_EQ(processes.snapshots(), 0) << "no browser needs naming";
  ExpectEverythingReleased();
}

TEST_F(LocalConnectionTest, TheFirstDisallowedProcessInTableOrderIsNamed) {
  RegisterDefaultBrowser();
  AddProcess(10, "browser.exe", "C:\\Program Files\\Browser\\browser.exe");
  AddProcess(20, "first.exe", "C:\\Tools\\first.exe");
  AddProcess(30, "second.exe", "C:\\Tools\\second.exe");
  ip_helper.SetTcpRows({Client(10), Client(20), Client(30)});
  EXPECT_EQ(Verification::GetDisallowedConnection(), "first");
  EXPECT_EQ(processes.opens_of(30), 0) << "later processes are not looked at";
}

TEST_F(LocalConnectionTest, TheOwnProcessIsSkipped) {
  RegisterDefaultBrowser();
  // Its directory is no browser's, so without the skip the host program would report itself.
  AddProcess(kOwnPid, "host.exe", "C:\\Tools\\host.exe");
  ip_helper.SetTcpRows({Client(kOwnPid)});
  EXPECT_EQ(Verification::GetDisallowedConnection(), std::nullopt);
  EXPECT_EQ(processes.opens_of(kOwnPid), 0);
  EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(LocalConnectionTest, WithoutRegisteredBrowsersTheCheckIsReportedAndPasses) {
  ip_helper.SetTcpRows({Client(kOwnPid), Client(77)});
  AddProcess(77, "curl.exe", "C:\\Tools\\curl.exe");
  // Only a browser in the Windows directory, which does not count.
  RegisterBrowser(kClients64, "IEXPLORE.EXE", "C:\\WINDOWS\\system32\\iexplore.exe");
  // An empty browser list would make each client disallowed, so the check gives up instead: it
  // reports the reason through the error callback and answers none.
  EXPECT_EQ(Verification::GetDisallowedConnection(), std::nullopt);
  ASSERT_EQ(errors.Count(), 1u);
  EXPECT_THROW(std::rethrow_exception(errors.Errors()[0]), InvalidOperationError);
  EXPECT_EQ(errors.Messages()[0], "No registered browsers; skipping disallowed-connection check");
  EXPECT_EQ(processes.opens_of(77), 0);
}

TEST_F(LocalConnectionTest, BrowsersThatCannotBeReadAreReportedAndTheCheckPasses) {
  RegisterDefaultBrowser();
  ip_helper.SetTcpRows({Client(77)});
  registry.Fail(FakeRegistry::Call::Enum, "", ERROR_ACCESS_DENIED);
  // BrowserInstallDirectories throws on such a registry failure; GetDisallowedConnection reports
  // it instead and lets the connection pass, so an unreadable browser list names no process.
  EXPECT_EQ(Verification::GetDisallowedConnection(), std::nullopt);
  ASSERT_EQ(errors.Count(), 1u);
  EXPECT_EQ(errors.Messages()[0], "RegEnumKeyExW failed with code 5");
  ExpectEverythingReleased();
}

TEST_F(LocalConnectionTest, AProcessWhoseImageCannotBeReadIsDisallowed) {
  RegisterDefaultBrowser();
  AddProcess(77, "guarded.exe", std::nullopt);  // OpenProcess refuses it
  ip_helper.SetTcpRows({Client(77)});
  // Unlike an unreadable browser list, an unreadable image counts against the process. Naming
  // still works, as the snapshot gives file names without opening the process.
  EXPECT_EQ(Verification::GetDisallowedConnection(), "guarded");
}

TEST_F(LocalConnectionTest, AProcessGoneBeforeItIsNamedGivesItsId) {
  RegisterDefaultBrowser();
  AddProcess(777, "gone.exe", "C:\\Tools\\gone.exe", /*listed=*/false);
  ip_helper.SetTcpRows({Client(777)});
  // The path was read and found disallowed before the name was looked up. With no entry left in
  // the list the id stands in, so the caller still gets a result and not none, which would mean a
  // pass.
  EXPECT_EQ(Verification::GetDisallowedConnection(), "pid 777");
  EXPECT_EQ(errors.Count(), 0u);
  ExpectEverythingReleased();
}

TEST_F(LocalConnectionTest, TableErrorsCarryTheResultCode) {
  ip_helper.FailTcpSizeQuery(ERROR_ACCESS_DENIED);
  // Table failures are thrown to the caller, not reported and passed over as browser failures are.
  // The wording tells the size query ("bad ret on check") from the read ("bad ret").
  EXPECT_EQ(MessageOfCall([] { Verification::GetDisallowedConnection(); }), "bad ret on check 5");
  FakeIpHelper second;
  platform::ScopedOverride<platform::IpHelper> use(second);
  second.FailTcpRead(ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(MessageOfCall([] { Verification::GetDisallowedConnection(); }), "bad ret 8");
}

TEST_F(LocalConnectionTest, ATableThatGrowsBetweenTheTwoCallsIsAnError) {
  ip_helper.SetTcpRows({Client(77)});
  // The size query sees one row and the read finds two, so the buffer is too small and the read
  // answers ERROR_INSUFFICIENT_BUFFER, 122.
  ip_helper.AddTcpRowAfterSizeQuery(Client(78));
  try {
    Verification::GetDisallowedConnection();
    FAIL() << "no error";
  } catch (const Win32Error& e) {
    EXPECT_STREQ(e.what(), "bad ret 122");
    EXPECT_EQ(e.code(), ERROR_INSUFFICIENT_BUFFER);
  }
  // One size query and one read. The adapter enumeration asks again when its list grows; this
  // table read does not.
  EXPECT_EQ(ip_helper.tcp_calls(), 2) << "no retry";
}

TEST_F(LocalConnectionTest, TheTableIsReadInOrderWithItsRowsAsStored) {
  // The middle row is a listener: this layer hands over rows whatever their state, and picking the
  // established ones is left to GetDisallowedConnection.
  const std::vector<MIB_TCPROW_OWNER_PID> rows = {Client(5), Client(6, MIB_TCP_STATE_LISTEN), Client(7)};
  ip_helper.SetTcpRows(rows);
  const auto read = NetworkInteropUtility::GetAllTcpConnections();
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(std::memcmp(&read[i], &rows[i], sizeof rows[i]), 0) << i;
  }
  EXPECT_EQ(read[0].RemotePort(), kPort);
  // The port in network byte order in the field's first two bytes.
  BYTE bytes[4];
  std::memcpy(bytes, &read[0].dwRemotePort, 4);
  // 52517 is 0xCD25, so the bytes are 0xCD and then 0x25. RemotePort() above has to swap them on a
  // little-endian machine to give 52517 again.
  EXPECT_EQ(bytes[0], kPort >> 8);
  EXPECT_EQ(bytes[1], kPort & 0xFF);
  ip_helper.SetTcpRows({});
  EXPECT_TRUE(NetworkInteropUtility::GetAllTcpConnections().empty());
}

// --- GetProcessImagePath and ProcessName -------------------------------------

TEST_F(LocalConnectionTest, TheImagePathOfAProcessOrNone) {
  AddProcess(5, "x.exe", "C:\\Program Files\\X\\x.exe");
  AddProcess(6, "guarded.exe", std::nullopt);
  // 3 + 1000 + 6 = 1009 characters, far past MAX_PATH (260), so a fixed buffer of that size would
  // fail or cut the path.
  const std::string long_path = "C:\\" + std::string(1000, 'd') + "\\y.exe";
  AddProcess(7, "y.exe", long_path);
  EXPECT_EQ(NetworkInteropUtility::GetProcessImagePath(5), "C:\\Program Files\\X\\x.exe");
  EXPECT_EQ(NetworkInteropUtility::GetProcessImagePath(6), std::nullopt);
  EXPECT_EQ(NetworkInteropUtility::GetProcessImagePath(8), std::nullopt);
  EXPECT_EQ(NetworkInteropUtility::GetProcessImagePath(7), long_path);
  ExpectEverythingReleased();
}

TEST_F(LocalConnectionTest, AProcessNameIsItsImageFileWithoutExe) {
  AddProcess(1, "chrome.exe", std::nullopt);
  AddProcess(2, "Chrome.EXE", std::nullopt);
  AddProcess(3, "curl", std::nullopt);
  AddProcess(4, "archive.exe.bak", std::nullopt);
  // The suffix goes whatever its case, the rest keeps its spelling, and only a final .exe counts:
  // archive.exe.bak stays whole.
  EXPECT_EQ(Verification::ProcessName(1), "chrome");
  EXPECT_EQ(Verification::ProcessName(2), "Chrome");
  EXPECT_EQ(Verification::ProcessName(3), "curl");
  EXPECT_EQ(Verification::ProcessName(4), "archive.exe.bak");
  EXPECT_EQ(Verification::ProcessName(99), std::nullopt);
  ExpectEverythingReleased();
}

TEST_F(LocalConnectionTest, AProcessListThatCannotBeReadIsAnError) {
  processes.FailSnapshot(ERROR_ACCESS_DENIED);
  EXPECT_EQ(MessageOfCall([] { Verification::ProcessName(1); }),
            "CreateToolhelp32Snapshot failed with code 5");
  FakeProcessApi second;
  platform::ScopedOverride<platform::ProcessApi> use(second);
  second.Add({1, "a.exe", std::nullopt, true});
  // Delivers one entry, then fails. Process 1 is that entry, yet the call still throws: the walk
  // must finish before a name is given.
  second.FailWalkAfter(1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(MessageOfCall([] { Verification::ProcessName(1); }), "Process32NextW failed with code 8");
  EXPECT_EQ(second.open_handles(), 0);
}

// --- BrowserInstallDirectories and ExecutablePath ------------------------------

TEST_F(LocalConnectionTest, QuotedAndUnquotedCommandsGiveTheSameDirectory) {
  RegisterBrowser(kClients64, "A", "\"C:\\Program Files\\Browser\\browser.exe\" --single-argument %1");
  // Unquoted with spaces in the path: the cut comes after the first .exe, in any case, not at the
  // first space, which would leave C:\Program.
  RegisterBrowser(kClients64, "B", "C:\\Program Files\\Browser\\browser.EXE -osint -url \"%1\"");
  RegisterBrowser(kClients64, "C", "  D:\\Apps\\Fox\\fox.Exe");
  EXPECT_EQ(Verification::BrowserInstallDirectories(),
            (std::vector<std::string>{"C:\\Program Files\\Browser\\", "D:\\Apps\\Fox\\"}));
  ExpectEverythingReleased();
}

TEST_F(LocalConnectionTest, TheViewsAndTheUserAreReadInOrderAndDuplicatesDropped) {
  RegisterBrowser(kClients64, "Browser", "\"C:\\Program Files\\Browser\\browser.exe\"");
  RegisterBrowser(kClients32, "Browser", "\"C:\\Program Files\\Browser\\browser.exe\"");
  RegisterBrowser(kClients32, "Old", "\"C:\\Program Files (x86)\\Old\\old.exe\"");
  // Same directory as the first, in capitals. Duplicates are found without regard to case and the
  // earlier spelling is kept.
  RegisterBrowser(kClientsUser, "Mine", "\"C:\\PROGRAM FILES\\BROWSER\\browser.exe\"");
  RegisterBrowser(kClientsUser, "Portable", "%LOCALAPPDATA%\\Portable\\portable.exe", REG_EXPAND_SZ);
  environment.Set("LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local");
  EXPECT_EQ(Verification::BrowserInstallDirectories(),
            (std::vector<std::string>{"C:\\Program Files\\Browser\\", "C:\\Program Files (x86)\\Old\\",
                                      "C:\\Users\\me\\AppData\\Local\\Portable\\"}));
  ExpectEverythingReleased();
}

TEST_F(LocalConnectionTest, RootsTheWindowsDirectoryAndUnusableCommandsGiveNoDirectory) {
  environment.SetWindowsDirectory("C:\\Windows");
  RegisterBrowser(kClients64, "Root", "C:\\browser.exe");
  RegisterBrowser(kClients64, "Share", "\\\\server\\share\\browser.exe");
  RegisterBrowser(kClients64, "System", "\"c:\\windows\\SystemApps\\edge.exe\"");
  RegisterBrowser(kClients64, "Bare", "browser.exe --new-window");
  RegisterBrowser(kClients64, "Open", "\"C:\\Program Files\\Open\\open.exe");
  RegisterBrowser(kClients64, "Empty", "\"\" C:\\x.exe");
  RegisterBrowser(kClients64, "Blank", "   ");
  registry.PutDword(std::string(kClients64) + "Number\\shell\\open\\command", "", 1);
  registry.PutKey(std::string(kClients64) + "NoValue\\shell\\open\\command");
  registry.PutKey(std::string(kClients64) + "NoCommand");
  RegisterBrowser(kClients64, "Good", "C:\\Apps\\Good\\good.exe");
  EXPECT_EQ(Verification::BrowserInstallDirectories(), (std::vector<std::string>{"C:\\Apps\\Good\\"}));
  ExpectEverythingReleased();
}

TEST_F(LocalConnectionTest, DirectoriesAreNormalisedToOneTrailingBackslash) {
  // Slashes become backslashes and doubled ones collapse, which matters because the directories
  // are later compared with image paths as text.
  RegisterBrowser(kClients64, "A", "C:/Apps//Fox/fox.exe");
  RegisterBrowser(kClients64, "B", "C:\\Apps\\Moon\\\\moon.exe");
  RegisterBrowser(kClients64, "C", "C:\\Apps\\Runner\\run --fast");  // no ".exe": the whole text
  EXPECT_EQ(Verification::BrowserInstallDirectories(),
            (std::vector<std::string>{"C:\\Apps\\Fox\\", "C:\\Apps\\Moon\\", "C:\\Apps\\Runner\\"}));
}

TEST_F(LocalConnectionTest, RegistryFailuresPropagateAndEveryKeyIsClosed) {
  RegisterDefaultBrowser();
  // A missing command key is skipped, but one that exists and refuses access is an error.
  registry.Fail(FakeRegistry::Call::Open, "Browser\\shell\\open\\command", ERROR_ACCESS_DENIED);
  EXPECT_EQ(MessageOfCall([] { Verification::BrowserInstallDirectories(); }),
            "RegOpenKeyExW failed with code 5");
  ExpectEverythingReleased();
}

TEST_F(LocalConnectionTest, ExecutablePathRules) {
  environment.Set("ProgramFiles", "C:\\Program Files");
  environment.Set("EMPTY", "");
  // A quoted text ends at its closing quote, an unquoted one after the first .exe that has
  // something before it. So C:\P\b.exe.exe gives C:\P\b.exe, while ".exe at the start" stays
  // whole. An undefined variable stays as written.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"  \"C:\\P\\b.exe\" -a  ", "C:\\P\\b.exe"},
      {"\"C:\\P\\b.exe", std::nullopt},
      {"\"\" x", std::nullopt},
      {"\"C:\\P\\no extension\" x", "C:\\P\\no extension"},
      {"C:\\P\\b.EXE --x", "C:\\P\\b.EXE"},
      {"C:\\P\\b.exe.exe", "C:\\P\\b.exe"},
      {".exe at the start", ".exe at the start"},
      {"C:\\P\\run --x", "C:\\P\\run --x"},
      {"%ProgramFiles%\\B\\b.exe --x", "C:\\Program Files\\B\\b.exe"},
      {"\"%ProgramFiles%\\B\\b.exe\"", "C:\\Program Files\\B\\b.exe"},
      {"%UNDEFINED_X%\\b.exe", "%UNDEFINED_X%\\b.exe"},
      {"%EMPTY%", std::nullopt},
  };
  for (const auto& [command, path] : cases) {
    EXPECT_EQ(Verification::ExecutablePath(command), path) << command.value_or("(none)");
  }
}

}  // namespace
}  // namespace tavlin::testing
