// The whole update road through real processes (Linux, and Windows under
// Wine): a scratch installation with the built update helper and a small
// program of ours (tavlin-update-probe) at version 1.0.0, a newer package
// on 127.0.0.1, one update check in the program, which hands the release
// to the helper, removes its icon and exits with 0; the helper swaps the
// folder and starts the new program, which proves it ran. A package that
// fails its checksum leaves the installation untouched.

#include <gtest/gtest.h>

#include "TavlinVerify.App/updates/apply_command.h"
#include "TavlinVerify.App/updates/helper/apply_update.h"
#include "app/update_test_support.h"
#include "base/text/utf.h"
#include "platform/processes.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Manifest;

const std::string kProbe = std::string("tavlin-update-probe") + testing::kExecutableSuffix;

class UpdateRoadTest : public ::testing::Test {
 protected:
  UpdateRoadTest() {
    const std::string probe = testing::ReadFileText(testing::BuiltTestProgram("tavlin-update-probe"));
    testing::MakeInstallation(root_, Manifest("1.0.0", kProbe), {{kProbe, probe, true}});
    fs::copy_file(testing::BuiltHelper(), root_ / HelperExecutableName(), fs::copy_options::overwrite_existing);
    fs::permissions(root_ / "current" / kProbe, fs::perms::owner_all, fs::perm_options::add);
    new_files_ = {{kProbe, probe, true}, {"added-in-2.txt", "new file", false}};
  }
  ~UpdateRoadTest() override {
    platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
    if (program_ && api.WaitForSingleObject(program_->get(), 0) == win32::WAIT_TIMEOUT) {
      api.TerminateProcess(program_->get(), 1);
      api.WaitForSingleObject(program_->get(), 10000);
    }
    // The helper ends by itself within its minute; the new program at once.
    testing::WaitUntil([&] { return !HelperRuns(); }, 60s);
  }

  // Starts the installed program with one update check; its exit code.
  std::optional<win32::DWORD> RunProgramUpdate() {
    platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
    const fs::path program = root_ / "current" / kProbe;
    std::u16string application = text::Utf8ToUtf16(Utf8OfPath(program));
    std::u16string command_line =
        text::Utf8ToUtf16(QuotedCommandLine(program, std::vector<std::string>{"--update", feed_.FolderUrl()}));
    win32::PROCESS_INFORMATION started{};
    if (!api.CreateProcessW(application.c_str(), command_line.data(), 0, 0, &started)) {
      ADD_FAILURE() << "CreateProcessW failed with code " << api.GetLastError();
      return std::nullopt;
    }
    const platform::OwnedHandle thread(started.hThread);
    program_.emplace(started.hProcess);
    if (api.WaitForSingleObject(program_->get(), 90000) != win32::WAIT_OBJECT_0) {
      ADD_FAILURE() << "the program did not end";
      return std::nullopt;
    }
    win32::DWORD code = 0;
    if (!api.GetExitCodeProcess(program_->get(), &code)) {
      ADD_FAILURE() << "GetExitCodeProcess failed with code " << api.GetLastError();
      return std::nullopt;
    }
    return code;
  }
  // While the helper's log does not yet tell how its run ended.
  bool HelperRuns() const {
    const std::string log = Log();
    return !log.empty() && log.find("started the program again") == std::string::npos &&
           log.find("refused") == std::string::npos && log.find("failed") == std::string::npos;
  }
  std::string Log() const { return testing::ReadFileText(root_ / "tavlin-update.log"); }
  std::string Reported() const { return testing::ReadFileText(root_ / "reported.txt"); }

  const testing::ScratchFolder scratch_{"update-road"};
  const fs::path root_ = scratch_.path() / "Tavlin";
  testing::FeedServer feed_;
  std::vector<tools::PackageFile> new_files_;
  std::optional<platform::OwnedHandle> program_;
};

TEST_F(UpdateRoadTest, TheProgramHandsANewerReleaseToTheHelperWhichSwapsTheFolderAndStartsTheNewProgram) {
  ASSERT_TRUE(fs::exists(root_ / HelperExecutableName()));
  feed_.Publish(Manifest("2.0.0", kProbe), new_files_);

  EXPECT_EQ(RunProgramUpdate(), 0u) << Reported();
  EXPECT_EQ(testing::ReadFileText(root_ / "exit-handlers-ran"), "yes\n");
  EXPECT_EQ(testing::ReadFileText(root_ / "ran-1.0.0"), "--update|" + feed_.FolderUrl() + "| restarted=no\n");
  EXPECT_TRUE(fs::exists(root_ / "packages" / "tavlin-verify-2.0.0-full.zip"));

  // The new program, started by the helper without arguments, proves it ran.
  ASSERT_TRUE(testing::WaitUntil([&] { return fs::exists(root_ / "ran-2.0.0"); }, 90s)) << Log();
  EXPECT_EQ(testing::ReadFileText(root_ / "ran-2.0.0"), " restarted=1\n");
  EXPECT_EQ(ReadInstalledManifest(root_ / "current").Version.ToString(), "2.0.0");
  EXPECT_EQ(testing::ReadFileText(root_ / "current" / "added-in-2.txt"), "new file");
  EXPECT_FALSE(fs::exists(root_ / "current-old"));
  EXPECT_FALSE(fs::exists(root_ / "staging"));
  EXPECT_NE(Log().find("version 2.0.0 is in place"), std::string::npos) << Log();
  EXPECT_EQ(Reported(), "");
}

TEST_F(UpdateRoadTest, APackageThatFailsItsChecksumIsReportedAndNothingIsReplaced) {
  ReleaseAsset release = feed_.Publish(Manifest("2.0.0", kProbe), new_files_);
  release.SHA256 = tools::Sha256Hex("a package of someone else");
  feed_.SetFeed(tools::FeedJson({release}));
  const auto before = testing::FolderContents(root_ / "current");

  EXPECT_EQ(RunProgramUpdate(), 5u);
  EXPECT_EQ(Reported(), "The downloaded package's SHA-256 checksum does not match the update feed\n");
  EXPECT_EQ(testing::FolderContents(root_ / "current"), before);
  EXPECT_TRUE(fs::is_empty(root_ / "packages"));
  EXPECT_FALSE(fs::exists(root_ / "tavlin-update.log"));
  EXPECT_FALSE(fs::exists(root_ / "exit-handlers-ran"));
  EXPECT_FALSE(fs::exists(root_ / "ran-2.0.0"));
}

}  // namespace
}  // namespace tavlin::app
