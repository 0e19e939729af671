// The local-connection probe: a program other than a registered browser
// that holds a connection to the local TLS server counts as a proxy.

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/text/strings.h"
#include "platform/environment.h"
#include "platform/registry_key.h"
#include "sdk/tavlin.h"
#include "sdk/verification/network_interop.h"
#include "sdk/verification/process_list.h"
#include "sdk/verification/verification.h"
#include "sdk/verification/windows_path.h"

namespace tavlin {

using namespace win32;
using platform::RegistryKey;
using platform::RegistryView;

namespace {

constexpr const char* kStartMenuInternet = "SOFTWARE\\Clients\\StartMenuInternet";
constexpr BYTE kLoopback[4] = {127, 0, 0, 1};

bool IsBrowserConnectionCandidate(const NetworkInteropUtility::MIB_TCPROW_OWNER_PID& row,
                                  std::int32_t port) {
  BYTE remote[4];
  std::memcpy(remote, &row.dwRemoteAddr, 4);
  return row.RemotePort() == port && std::equal(remote, remote + 4, kLoopback) &&
         row.dwState == MIB_TCP_STATE_ESTAB;
}

// The directory of a browser's command, ending in one backslash; none when
// it says nothing usable.
std::optional<std::string> BrowserDirectoryOf(const std::optional<std::string>& command,
                                              const std::string& windows_directory) {
  const auto executable = Verification::ExecutablePath(command);
  if (!executable) return std::nullopt;
  auto directory = DirectoryName(*executable);
  // A drive root is refused because, used as a prefix, it would accept every program on that
  // drive.
  if (!directory || directory->empty() || IsPathRoot(*directory)) return std::nullopt;
  // A command that starts a Windows program would otherwise make the system's own programs pass as
  // browsers.
  if (text::StartsWithIgnoreCase(*directory, windows_directory)) return std::nullopt;
  while (!directory->empty() && directory->back() == '\\') directory->pop_back();
  // The closing backslash keeps C:\Apps\Web from matching C:\Apps\WebTool\x.exe in the prefix
  // test.
  return *directory + '\\';
}

}  // namespace

// Gathers the owners of matching connections first and reads the registered browsers only when
// there is an owner to judge. The result names the first owner that is neither this process nor
// run from a browser's directory; later ones are not looked at.
std::optional<std::string> Verification::GetDisallowedConnection() {
  const std::int32_t port = localServerPort();
  if (port == 0) return std::nullopt;

  std::vector<DWORD> process_ids;
  for (const auto& row : NetworkInteropUtility::GetAllTcpConnections()) {
    if (!IsBrowserConnectionCandidate(row, port)) continue;
    // One process may hold several connections; its id is kept once, in the order of the table.
    if (std::find(process_ids.begin(), process_ids.end(), row.dwOwningPid) == process_ids.end()) {
      process_ids.push_back(row.dwOwningPid);
    }
  }
  if (process_ids.empty()) return std::nullopt;

  std::vector<std::string> browsers;
  try {
    browsers = BrowserInstallDirectories();
  } catch (...) {
    Tavlin::RaiseError(std::current_exception());
    return std::nullopt;
  }
  // Against an empty list every other client would count as disallowed, so the check ends without
  // a finding.
  if (browsers.empty()) {
    Tavlin::RaiseError(std::make_exception_ptr(
        InvalidOperationError("No registered browsers; skipping disallowed-connection check")));
    return std::nullopt;
  }

  const DWORD own_id = platform::Get<platform::Environment>().GetCurrentProcessId();
  for (const DWORD id : process_ids) {
    if (id == own_id) continue;
    const auto image = NetworkInteropUtility::GetProcessImagePath(id);
    // An owner whose image path cannot be had matches no directory and therefore counts as
    // disallowed.
    if (image && std::any_of(browsers.begin(), browsers.end(), [&](const std::string& dir) {
          return text::StartsWithIgnoreCase(*image, dir);
        })) {
      continue;
    }
    // The process may have ended since the table was read; its number then takes the place of the
    // name, as in "pid 4321".
    if (auto name = ProcessName(id)) return name;
    return "pid " + std::to_string(id);
  }
  return std::nullopt;
}

// Both machine views and the user's hive can register the same browser, so a directory is added
// only if it is not yet known, letter case aside.
std::vector<std::string> Verification::BrowserInstallDirectories() {
  const std::string windows_directory = platform::Get<platform::Environment>().GetSystemWindowsDirectoryW();
  const std::pair<HKEY, RegistryView> locations[] = {
      {HKEY_LOCAL_MACHINE(), RegistryView::Registry64},
      {HKEY_LOCAL_MACHINE(), RegistryView::Registry32},
      {HKEY_CURRENT_USER(), RegistryView::Default},
  };
  std::vector<std::string> directories;
  for (const auto& [hive, view] : locations) {
    const auto clients = RegistryKey::OpenBaseKey(hive, view).OpenSubKey(kStartMenuInternet);
    if (!clients) continue;
    for (const std::string& browser : clients->GetSubKeyNames()) {
      std::optional<std::string> command;
      if (const auto key = clients->OpenSubKey(browser + "\\shell\\open\\command")) {
        // The empty name reads the key's default value, which holds the command line.
        if (const auto value = key->GetValue("")) command = value->AsString();
      }
      const auto directory = BrowserDirectoryOf(command, windows_directory);
      if (!directory) continue;
      const bool known = std::any_of(directories.begin(), directories.end(), [&](const auto& d) {
        return text::EqualsIgnoreCase(d, *directory);
      });
      if (!known) directories.push_back(*directory);
    }
  }
  return directories;
}

// Cuts the program's path out of a command line. A quoted path ends at the next quote; an unquoted
// one ends after the first ".exe", so C:\My Web\b.exe -x gives C:\My Web\b.exe with its space
// kept. Without ".exe" the whole line is the result.
std::optional<std::string> Verification::ExecutablePath(const std::optional<std::string>& command) {
  if (!command || text::IsBlank(*command)) return std::nullopt;
  const std::string line = platform::Get<platform::Environment>().ExpandEnvironmentStringsW(
      std::string(text::Trim(*command)));
  if (line.empty()) return std::nullopt;
  if (line.front() == '"') {
    const std::size_t close = line.find('"', 1);
    // Position 1 means an empty pair of quotes, which names no program.
    if (close == std::string::npos || close == 1) return std::nullopt;
    return line.substr(1, close - 1);
  }
  const std::string lowered = text::ToLowerAscii(line);
  // The position found in the lowered copy is used to cut the original line, which works because
  // lowering ASCII letters keeps the length.
  const std::size_t exe = lowered.find(".exe");
  if (exe != std::string::npos && exe > 0) return line.substr(0, exe + 4);
  return line;
}

std::optional<std::string> Verification::ProcessName(DWORD process_id) {
  for (RunningProcess& process : ListRunningProcesses()) {
    if (process.id == process_id) return std::move(process.name);
  }
  return std::nullopt;
}

}  // namespace tavlin
