// The install layout, the helper's command, and the helper's apply run in
// this process over scratch installations, with the process calls faked:
// the wait, the swap with its rollback, the restart, and what is refused.

#include <gtest/gtest.h>

#include <algorithm>

#include "TavlinVerify.App/updates/apply_command.h"
#include "TavlinVerify.App/updates/helper/apply_update.h"
#include "TavlinVerify.App/updates/install_layout.h"
#include "app/update_test_support.h"
#include "fakes/fake_processes.h"
#include "fakes/simple_fakes.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FolderContents;
using testing::Manifest;
using testing::ScratchFolder;
using Contents = std::vector<std::pair<std::string, std::string>>;

// Starts from a complete installation and then breaks one condition at a time. The program must
// lie in the folder named current, whose parent becomes the root; the helper must lie in that root
// and a readable manifest in current.
TEST(InstallLayoutTest, FindsAnInstallationAroundItsProgramOnly) {
  const ScratchFolder scratch("update-layout");
  const fs::path root = scratch.path() / "Tavlin";
  testing::MakeInstallation(root, Manifest("1.0.18"), {{"tavlin-verify.exe", "x", true}});
  const auto layout = InstallLayout::ForExecutable(root / "current" / "tavlin-verify.exe");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->root, root);
  EXPECT_EQ(layout->packages, root / "packages");
  EXPECT_EQ(layout->helper, root / HelperExecutableName());
  EXPECT_EQ(layout->installed.Version.ToString(), "1.0.18");
  // Build metadata is left out of the file name while the prerelease part stays: 2.0.0-rc.1+b5 is
  // stored as 2.0.0-rc.1.
  EXPECT_EQ(layout->PackagePath(*SemanticVersion::Parse("2.0.0-rc.1+b5")),
            root / "packages" / "tavlin-verify-2.0.0-rc.1-full.zip");

  // A program elsewhere, a folder not named "current", no helper, no manifest.
  EXPECT_FALSE(InstallLayout::ForExecutable(root / "tavlin-verify.exe"));
  fs::create_directories(root / "other");
  EXPECT_FALSE(InstallLayout::ForExecutable(root / "other" / "tavlin-verify.exe"));
  fs::rename(root / HelperExecutableName(), root / "moved");
  EXPECT_FALSE(InstallLayout::ForRoot(root));
  // The helper goes back before the manifest is damaged, so the last refusal can only come from
  // the manifest, which then has an id but no version.
  fs::rename(root / "moved", root / HelperExecutableName());
  testing::WriteFileText(root / "current" / "release.json", "{\"PackageId\":\"tavlin-verify\"}");
  EXPECT_FALSE(InstallLayout::ForRoot(root));
  // The test program itself runs outside any installation.
  EXPECT_FALSE(InstallLayout::OfThisProcess());
}

// Checks the two directions against each other: a name built from an id and a version gives that
// version back, and upper or lower case in the id makes no difference.
TEST(InstallLayoutTest, NamesLocalPackagesByIdAndVersion) {
  const SemanticVersion version = *SemanticVersion::Parse("1.2.3-beta.4");
  EXPECT_EQ(LocalPackageName("tavlin-verify", version), "tavlin-verify-1.2.3-beta.4-full.zip");
  EXPECT_EQ(VersionOfLocalPackage("tavlin-verify-1.2.3-beta.4-full.zip", "tavlin-verify"), version);
  EXPECT_EQ(VersionOfLocalPackage("Tavlin-Verify-1.2.3-beta.4-full.zip", "tavlin-verify"), version);
  // Each name breaks one part of the pattern: a suffix after .zip, a version of two numbers, no
  // version, another id, build metadata, another package kind, a doubled hyphen and a missing one.
  for (const char* other : {"tavlin-verify-1.2.3-full.zip.partial", "tavlin-verify-1.2-full.zip", "tavlin-verify-full.zip",
                            "other-1.2.3-full.zip", "tavlin-verify-1.2.3+b1-full.zip", "tavlin-verify-1.2.3-delta.zip",
                            "tavlin-verify--1.2.3-full.zip", "tavlin-verify1.2.3-full.zip"}) {
    EXPECT_FALSE(VersionOfLocalPackage(other, "tavlin-verify")) << other;
  }
}

TEST(ApplyCommandTest, WritesAndReadsTheHelpersArguments) {
  ApplyCommand command;
  command.package = PathFromUtf8("/r/packages/tavlin-verify-2.0.0-full.zip");
  command.root = PathFromUtf8("/r");
  command.package_dir = PathFromUtf8("/r/packages");
  command.wait_pid = 4321;
  command.silent = true;
  command.restart = false;
  // The last argument is itself a double hyphen. Only the first one ends the helper's options, and
  // everything after it must reach the restarted program unchanged.
  command.restart_arguments = {"--flag", "two words", "--"};
  const std::vector<std::string> arguments = ApplyArguments(command);
  EXPECT_EQ(arguments, (std::vector<std::string>{"--silent", "apply", "--package", "/r/packages/tavlin-verify-2.0.0-full.zip",
                                                 "--waitPid", "4321", "--rootDir", "/r", "--packageDir", "/r/packages",
                                                 "--norestart", "--", "--flag", "two words", "--"}));
  std::string error;
  EXPECT_EQ(ParseApplyArguments(arguments, &error), command) << error;

  // The options come in another order and --silent follows the verb, which is accepted too.
  // Without --norestart the restart stays on, and without a separator there are no restart
  // arguments.
  const std::vector<std::string> later_silent = {"apply", "--waitPid", "7", "--package", "p", "--rootDir", "r",
                                                 "--packageDir", "d", "--silent"};
  const auto parsed = ParseApplyArguments(later_silent, &error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_TRUE(parsed->silent);
  EXPECT_TRUE(parsed->restart);
  EXPECT_TRUE(parsed->restart_arguments.empty());

  // In order: nothing at all, another verb, no process id, an id that is not a number, an id of
  // zero, an option given twice, an option without its value, and an unknown option.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"update", "--waitPid", "7"},
      {"apply", "--package", "p", "--rootDir", "r", "--packageDir", "d"},
      {"apply", "--waitPid", "x7", "--package", "p", "--rootDir", "r", "--packageDir", "d"},
      {"apply", "--waitPid", "0", "--package", "p", "--rootDir", "r", "--packageDir", "d"},
      {"apply", "--waitPid", "7", "--package", "p", "--package", "q", "--rootDir", "r", "--packageDir", "d"},
      {"apply", "--waitPid", "7", "--package", "p", "--rootDir", "r", "--packageDir"},
      {"apply", "--waitPid", "7", "--package", "p", "--rootDir", "r", "--packageDir", "d", "--verbose"},
  };
  for (const auto& arguments_refused : refused) {
    EXPECT_FALSE(ParseApplyArguments(arguments_refused, &error)) << ::testing::PrintToString(arguments_refused);
  }
}

// Backslashes are doubled only in front of a double quote. Two of them before a quote become four,
// plus one to escape the quote, five in all. The one at the end of a quoted path is doubled so
// that it does not escape the closing quote, while a path without spaces stays as it is.
TEST(ApplyCommandTest, QuotesArgumentsForTheWindowsCommandLine) {
  EXPECT_EQ(QuoteArgument("plain"), "plain");
  EXPECT_EQ(QuoteArgument(""), "\"\"");
  EXPECT_EQ(QuoteArgument("two words"), "\"two words\"");
  EXPECT_EQ(QuoteArgument("say \"hi\""), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(QuoteArgument("C:\\dir with space\\"), "\"C:\\dir with space\\\\\"");
  EXPECT_EQ(QuoteArgument("a\\\\\"b"), "\"a\\\\\\\\\\\"b\"");
  EXPECT_EQ(QuoteArgument("C:\\no\\space\\"), "C:\\no\\space\\");
  // The program is quoted even though its path has no space; the arguments are quoted only where
  // they need it.
  EXPECT_EQ(QuotedCommandLine(PathFromUtf8("C:/Tavlin/current/tavlin-verify.exe"), std::vector<std::string>{"a b", "c"}),
            "\"C:/Tavlin/current/tavlin-verify.exe\" \"a b\" c");
}

// An installation of version 1.0.0 with a downloaded 2.0.0 package, the
// helper's process calls faked, and the working folder put back afterwards.
class ApplyTest : public ::testing::Test {
 protected:
  ApplyTest() {
    testing::MakeInstallation(root_, Manifest("1.0.0"), kOldFiles);
    WritePackage(Manifest("2.0.0"), kNewFiles);
    // Keeps the tests with refused renames short, because a rename that never succeeds is retried
    // for this long.
    settings_.retry_for = 50ms;
    settings_.retry_pause = 5ms;
    command_.package = package_;
    command_.root = root_;
    command_.package_dir = root_ / "packages";
    command_.wait_pid = 4321;  // no such process: it has exited
    command_.silent = true;
    command_.restart_arguments = {"two words", "x"};
  }
  // The helper moves this process into the scratch installation. The destructor body runs before
  // the members are destroyed, so the process has left the folder by the time the scratch folder
  // is cleaned up.
  ~ApplyTest() override { fs::current_path(saved_working_folder_); }

  // Writes to the same path whatever the manifest says, which lets a test put a package of another
  // version or id under the 2.0.0 name.
  void WritePackage(const PackageManifest& manifest, const std::vector<tools::PackageFile>& files) {
    testing::WriteFileText(package_, tools::BuildPackage(manifest, files));
  }
  // Uses the command and settings as they are now, so tests change those first. The log object
  // ends with the call, and Log() reads the file afterwards.
  int Apply() {
    HelperLog log(root_ / "tavlin-update.log");
    return ApplyUpdate(command_, root_ / HelperExecutableName(), log, settings_);
  }
  Contents Current() const { return FolderContents(root_ / "current"); }
  // Builds the complete expected listing: the manifest plus every file, sorted because the vectors
  // are compared element by element. A file too many fails the comparison just as a missing one
  // does.
  static Contents Expected(const std::string& version, const std::vector<tools::PackageFile>& files) {
    Contents contents = {{"release.json", tools::ManifestJson(Manifest(version))}};
    for (const auto& file : files) contents.emplace_back(file.name, file.data);
    std::sort(contents.begin(), contents.end());
    return contents;
  }
  // The programs started, as application name and command line.
  std::vector<std::pair<std::string, std::string>> Starts() const {
    std::vector<std::pair<std::string, std::string>> starts;
    for (const auto& start : processes_.starts()) starts.emplace_back(start.application_name.value_or(""), start.command_line);
    return starts;
  }
  // The expected start after success and after a rollback alike: the program's path is quoted, the
  // argument with a space is quoted, and x stays bare.
  std::pair<std::string, std::string> StartOfMain() const {
    const std::string program = Utf8OfPath(root_ / "current" / "tavlin-verify.exe");
    return {program, "\"" + program + "\" \"two words\" x"};
  }
  std::string Log() const { return testing::ReadFileText(root_ / "tavlin-update.log"); }

  // Each set has a file that the other lacks, old-only.txt here and assets/notes.txt in the new
  // one, so a merge of the two folders would not pass for a swap.
  const std::vector<tools::PackageFile> kOldFiles = {{"tavlin-verify.exe", "old program", true}, {"tray.ico", "old icon", false},
                                                     {"old-only.txt", "gone after the update", false}};
  const std::vector<tools::PackageFile> kNewFiles = {{"tavlin-verify.exe", "new program", true}, {"tray.ico", "new icon", false},
                                                     {"assets/notes.txt", "new", false}};
  // The order of the members matters from here on: the working folder is saved before anything can
  // change it, each path builds on the member above it, and the fakes come before the overrides
  // that refer to them.
  const fs::path saved_working_folder_ = fs::current_path();
  const ScratchFolder scratch_{"update-apply"};
  const fs::path root_ = scratch_.path() / "Tavlin";
  const fs::path package_ = root_ / "packages" / "tavlin-verify-2.0.0-full.zip";
  testing::FakeProcessApi processes_;
  testing::FakeEnvironment environment_;
  platform::ScopedOverride<platform::ProcessApi> use_processes_{processes_};
  platform::ScopedOverride<platform::Environment> use_environment_{environment_};
  ApplySettings settings_;
  ApplyCommand command_;
};

TEST_F(ApplyTest, SwapsTheFolderAndStartsTheNewProgramMarkedAsRestarted) {
  EXPECT_EQ(Apply(), kApplyDone) << Log();
  EXPECT_EQ(Current(), Expected("2.0.0", kNewFiles));
  EXPECT_FALSE(fs::exists(root_ / "current-old"));
  EXPECT_FALSE(fs::exists(root_ / "staging"));
  EXPECT_TRUE(fs::exists(package_));
  EXPECT_EQ(Starts(), (std::vector{StartOfMain()}));
  // The mark is set through the platform's environment interface, here the fake, so the variables
  // of the test process stay untouched.
  EXPECT_EQ(environment_.GetEnvironmentVariableW("TAVLIN_UPDATE_RESTARTED"), "1");
  EXPECT_NE(Log().find("version 2.0.0 is in place"), std::string::npos) << Log();
  EXPECT_EQ(processes_.open_handles(), 0);
  // The old program's folder was no process's working folder.
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(ApplyTest, StartsNothingWithoutRestart) {
  command_.restart = false;
  EXPECT_EQ(Apply(), kApplyDone) << Log();
  EXPECT_EQ(Current(), Expected("2.0.0", kNewFiles));
  EXPECT_TRUE(Starts().empty());
}

// The process with the awaited id exists in the fake and does not end. The package stays for a
// later attempt, and no program is started, since the old one is still running.
TEST_F(ApplyTest, LeavesEverythingWhileTheProcessStillRuns) {
  testing::FakeProcessApi::Process running;
  running.id = 4321;
  running.exe_file = "tavlin-verify.exe";
  running.image_path = "C:\\Tavlin\\current\\tavlin-verify.exe";
  processes_.Add(running);
  EXPECT_EQ(Apply(), kApplyProcessStillRuns);
  EXPECT_EQ(Current(), Expected("1.0.0", kOldFiles));
  EXPECT_TRUE(fs::exists(package_));
  EXPECT_TRUE(Starts().empty());
  // The exact list shows a wait of 60000 ms, no recorded call that would end the process by force,
  // and the handle closed even though the wait failed.
  EXPECT_EQ(processes_.ending_calls(),
            (std::vector<std::string>{"OpenProcess 4321", "WaitForSingleObject 4321 60000", "CloseHandle 4321"}));
}

TEST_F(ApplyTest, DeletesAPackageThatFailsItsCheckAndStartsTheOldProgram) {
  // Read before the loop because each round overwrites the package file and expects the helper to
  // delete it.
  const std::string good = testing::ReadFileText(package_);
  const std::vector<std::pair<std::string, std::string>> faulty = {
      {"cut", good.substr(0, good.size() / 2)},
      {"another version inside", tools::BuildPackage(Manifest("2.0.1"), kNewFiles)},
      {"another package inside", [&] {
         // The manifest has to be changed before the package is built, so a lambda called on the
         // spot supplies the bytes.
         auto manifest = Manifest("2.0.0");
         manifest.PackageId = "other";
         return tools::BuildPackage(manifest, kNewFiles);
       }()},
  };
  for (const auto& [why, bytes] : faulty) {
    testing::WriteFileText(package_, bytes);
    EXPECT_EQ(Apply(), kApplyFailed) << why;
    EXPECT_EQ(Current(), Expected("1.0.0", kOldFiles)) << why;
    EXPECT_FALSE(fs::exists(package_)) << why;
    EXPECT_FALSE(fs::exists(root_ / "staging")) << why;
  }
  // One start of the old program for each of the three packages: a refused update must not leave
  // the user without the running program.
  EXPECT_EQ(Starts(), (std::vector(3, StartOfMain())));
}

TEST_F(ApplyTest, RollsBackWhenTheNewFolderCannotBePutInPlace) {
  settings_.rename = [&](const fs::path& from, const fs::path& to) {
    // Refuses only moves out of staging. The old folder can still be moved aside and back again,
    // so exactly the second step of the swap fails and the rollback succeeds.
    if (from.filename() == "staging") throw fs::filesystem_error("refused", from, to, std::make_error_code(std::errc::permission_denied));
    fs::rename(from, to);
  };
  EXPECT_EQ(Apply(), kApplyFailed);
  EXPECT_EQ(Current(), Expected("1.0.0", kOldFiles));
  EXPECT_FALSE(fs::exists(root_ / "current-old"));
  EXPECT_FALSE(fs::exists(root_ / "staging"));
  // The package passed its check and only the rename failed, so it is kept, unlike a package with
  // faulty contents.
  EXPECT_TRUE(fs::exists(package_));
  EXPECT_EQ(Starts(), (std::vector{StartOfMain()}));
  EXPECT_NE(Log().find("rolling back"), std::string::npos) << Log();
}

TEST_F(ApplyTest, AFailedRollbackIsMendedByTheNextRun) {
  settings_.rename = [&](const fs::path& from, const fs::path& to) {
    // Refuses every move onto current, which stops both the new folder and the rollback. The old
    // version then exists only as current-old, and there is no program in place to start.
    if (to.filename() == "current") throw fs::filesystem_error("refused", from, to, std::make_error_code(std::errc::permission_denied));
    fs::rename(from, to);
  };
  EXPECT_EQ(Apply(), kApplyRollbackFailed);
  EXPECT_FALSE(fs::exists(root_ / "current"));
  EXPECT_EQ(FolderContents(root_ / "current-old"), Expected("1.0.0", kOldFiles));
  EXPECT_TRUE(Starts().empty());

  // With working renames the second run starts from the state left above. It has to deal with the
  // missing current folder before the swap, and it installs from the package that the first run
  // kept.
  settings_.rename = [](const fs::path& from, const fs::path& to) { fs::rename(from, to); };
  EXPECT_EQ(Apply(), kApplyDone) << Log();
  EXPECT_EQ(Current(), Expected("2.0.0", kNewFiles));
  EXPECT_NE(Log().find("stopped halfway"), std::string::npos) << Log();
}

TEST_F(ApplyTest, RefusesPathsOutsideItsOwnInstallation) {
  const ScratchFolder elsewhere("update-elsewhere");
  // A complete second installation with the same package, so the cases that point there are
  // refused because it is not the helper's own root and not because something is missing from it.
  testing::MakeInstallation(elsewhere.path(), Manifest("1.0.0"), kOldFiles);
  testing::WriteFileText(elsewhere.path() / "packages" / package_.filename(), testing::ReadFileText(package_));
  testing::WriteFileText(root_ / "packages" / "other-2.0.0-full.zip", testing::ReadFileText(package_));
  testing::WriteFileText(root_ / "tavlin-verify-2.0.0-full.zip", testing::ReadFileText(package_));
  const ApplyCommand good = command_;
  const std::vector<std::pair<std::string, std::function<void(ApplyCommand&)>>> cases = {
      {"another root", [&](ApplyCommand& c) { c.root = elsewhere.path(); }},
      {"another root's package", [&](ApplyCommand& c) {
         c.root = elsewhere.path();
         c.package_dir = elsewhere.path() / "packages";
         c.package = elsewhere.path() / "packages" / package_.filename();
       }},
      {"another package folder", [&](ApplyCommand& c) { c.package_dir = elsewhere.path() / "packages"; }},
      {"a package outside the folder", [&](ApplyCommand& c) { c.package = root_ / "tavlin-verify-2.0.0-full.zip"; }},
      {"another id's package", [&](ApplyCommand& c) { c.package = root_ / "packages" / "other-2.0.0-full.zip"; }},
      {"a missing root", [&](ApplyCommand& c) { c.root = root_ / "missing"; }},
  };
  for (const auto& [why, change] : cases) {
    // Every case starts again from the good command, so one case's change cannot cause the refusal
    // in the next.
    command_ = good;
    change(command_);
    EXPECT_EQ(Apply(), kApplyBadArguments) << why;
    EXPECT_EQ(Current(), Expected("1.0.0", kOldFiles)) << why;
    EXPECT_EQ(FolderContents(elsewhere.path() / "current"), Expected("1.0.0", kOldFiles)) << why;
  }
  // Bad arguments do not even start the old program, unlike a failed update.
  EXPECT_TRUE(Starts().empty());
}

}  // namespace
}  // namespace tavlin::app
