// tavlin-update-probe: the update tests install this small program in
// place of the app. It runs the framework's start-up entry as Main does,
// notes that it ran (ROOT/ran-VERSION: its arguments and whether the update
// helper started it), and with "--update FEED_FOLDER_URL" runs one update
// check as the app's timer does: a newer release ends it with exit code 0
// (ROOT/exit-handlers-ran shows the exit's handlers ran); a run that ends
// without one ends it with exit code 5. What the run reports goes to
// ROOT/reported.txt.

#include <chrono>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "TavlinVerify.App/program/process_exit.h"
#include "TavlinVerify.App/reporting/error_reporting.h"
#include "TavlinVerify.App/updates/apply_command.h"
#include "TavlinVerify.App/updates/auto_updates.h"
#include "TavlinVerify.App/updates/install_layout.h"
#include "TavlinVerify.App/updates/update_startup.h"
#include "platform/environment.h"

namespace {

namespace fs = std::filesystem;
using namespace tavlin;

void Append(const fs::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << line << '\n';
}

// Written whole before it appears under its name: a test may be waiting for it.
void WriteMarker(const fs::path& file, const std::string& line) {
  const fs::path partial = fs::path(file).concat(".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << line << '\n';
  }
  std::error_code ignored;
  fs::rename(partial, file, ignored);
}

class FileReporting final : public app::ErrorReportingClient {
 public:
  explicit FileReporting(fs::path file) : file_(std::move(file)) {}
  void CaptureException(std::exception_ptr error) override {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Append(file_, e.what());
    } catch (...) {
      Append(file_, "(not a std::exception)");
    }
  }
  void CaptureMessage(std::string message, app::SentryLevel) override { Append(file_, message); }
  void CaptureLogRecord(app::LogRecord record) override { Append(file_, record.formatted); }
  void CaptureUnhandledFailure(std::exception_ptr error) override {
    if (error) CaptureException(error);
  }

 private:
  fs::path file_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto layout = app::InstallLayout::OfThisProcess();
  if (!layout) return 10;
  app::ErrorReporting::Install(new FileReporting(layout->root / "reported.txt"));

  app::UpdateStartup::Run(arguments);

  std::string noted;
  for (const std::string& argument : arguments) noted += argument + "|";
  const auto restarted =
      platform::Get<platform::Environment>().GetEnvironmentVariableW(app::kRestartedByUpdaterVariable);
  noted += " restarted=" + restarted.value_or("no");
  WriteMarker(layout->root / ("ran-" + layout->installed.Version.ToString()), noted);

  if (arguments.size() != 2 || arguments[0] != "--update") return 0;
  app::ProcessExit::AddHandler([root = layout->root] { WriteMarker(root / "exit-handlers-ran", "yes"); });
  // Never destroyed: the run's pool work uses them until the process ends.
  static app::UpdateManager* const manager = new app::UpdateManager(arguments[1]);
  static auto* const use = new app::AutoUpdates::ScopedManagerForTesting(*manager);
  (void)use;
  app::AutoUpdates::Update(false);
  app::AutoUpdates::WaitForRunsForTesting(std::chrono::seconds(60));
  return 5;
}
