#include "TavlinVerify.App/program/single_instance.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "fakes/fake_processes.h"
#include "fakes/simple_fakes.h"
#include "platform/seam.h"

namespace tavlin::app {
namespace {

using testing::FakeProcessApi;
using Process = FakeProcessApi::Process;

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() {
    environment.SetProcessId(4242);
    environment.SetModuleFileName("C:\\Program Files\\Tavlin\\tavlin-verify.exe");
  }

  static Process Named(win32::DWORD id, std::string exe_file) {
    Process p;
    p.id = id;
    p.exe_file = std::move(exe_file);
    p.image_path = "C:\\Program Files\\Tavlin\\" + p.exe_file;
    return p;
  }

  testing::FakeEnvironment environment;
  FakeProcessApi processes;

 private:
  platform::ScopedOverride<platform::Environment> use_environment_{environment};
  platform::ScopedOverride<platform::ProcessApi> use_processes_{processes};
};

TEST_F(SingleInstanceTest, TheCurrentProcessIsNamedByItsExecutableWithoutTheExtension) {
  const ProcessIdentity current = CurrentProcessIdentity();
  EXPECT_EQ(current.id, 4242u);
  EXPECT_EQ(current.name, "tavlin-verify");
  EXPECT_TRUE(IsOtherInstance(RunningProcess{17, "tavlin-verify"}, current));
  EXPECT_FALSE(IsOtherInstance(RunningProcess{4242, "tavlin-verify"}, current));
}

TEST_F(SingleInstanceTest, EndsEachOlderInstanceInListOrderAndReleasesItBeforeTheNext) {
  processes.Add(Named(30, "TAVLIN-VERIFY.EXE"));
  processes.Add(Named(4242, "tavlin-verify.exe"));
  processes.Add(Named(8, "Tavlin-Verify.exe"));
  processes.Add(Named(50, "tavlin-verify-copy.exe"));  // a copy under another name
  processes.Add(Named(51, "verify.exe"));
  processes.Add(Named(52, "tavlin-verify.exe.bak"));

  EndOlderInstances();

  EXPECT_EQ(processes.ending_calls(), (std::vector<std::string>{
                                          "OpenProcess 30", "TerminateProcess 30 1",
                                          "WaitForSingleObject 30 5000", "CloseHandle 30",
                                          "OpenProcess 8", "TerminateProcess 8 1",
                                          "WaitForSingleObject 8 5000", "CloseHandle 8",
                                      }));
  EXPECT_FALSE(processes.running(30));
  EXPECT_FALSE(processes.running(8));
  for (win32::DWORD untouched : {4242u, 50u, 51u, 52u}) {
    EXPECT_EQ(processes.opens_of(untouched), 0) << untouched;
    EXPECT_TRUE(processes.running(untouched)) << untouched;
  }
  EXPECT_EQ(processes.open_handles(), 0);
}

TEST_F(SingleInstanceTest, AnInstanceThatCannotBeEndedIsLeftAloneAndTheLoopGoesOn) {
  Process gone = Named(10, "tavlin-verify.exe");
  gone.end_open_error = win32::ERROR_INVALID_PARAMETER;
  Process other_users = Named(11, "tavlin-verify.exe");
  other_users.end_open_error = win32::ERROR_ACCESS_DENIED;
  Process refuses = Named(12, "tavlin-verify.exe");
  refuses.terminate_error = win32::ERROR_ACCESS_DENIED;
  Process lingers = Named(13, "tavlin-verify.exe");
  lingers.exits_when_terminated = false;
  Process unwaitable = Named(14, "tavlin-verify.exe");
  unwaitable.exits_when_terminated = false;
  unwaitable.wait_error = win32::ERROR_INVALID_HANDLE;
  for (const Process& p : {gone, other_users, refuses, lingers, unwaitable, Named(15, "tavlin-verify.exe")}) {
    processes.Add(p);
  }

  EXPECT_NO_THROW(EndOlderInstances());

  EXPECT_EQ(processes.ending_calls(),
            (std::vector<std::string>{
                "OpenProcess 10",
                "OpenProcess 11",
                "OpenProcess 12", "TerminateProcess 12 1", "CloseHandle 12",  // not waited for
                "OpenProcess 13", "TerminateProcess 13 1", "WaitForSingleObject 13 5000", "CloseHandle 13",
                "OpenProcess 14", "TerminateProcess 14 1", "WaitForSingleObject 14 5000", "CloseHandle 14",
                "OpenProcess 15", "TerminateProcess 15 1", "WaitForSingleObject 15 5000", "CloseHandle 15",
            }));
  EXPECT_TRUE(processes.running(12));
  EXPECT_TRUE(processes.running(13));
  EXPECT_FALSE(processes.running(15));
  EXPECT_EQ(processes.open_handles(), 0);
}

TEST_F(SingleInstanceTest, NamesAreComparedWithoutRegardToCaseBeyondAscii) {
  environment.SetModuleFileName("C:\\Apps\\\xC3\x84pp.exe");  // Äpp.exe
  processes.Add(Named(20, "\xC3\xA4PP.EXE"));                 // äPP.EXE
  processes.Add(Named(21, "App.exe"));
  EndOlderInstances();
  EXPECT_FALSE(processes.running(20));
  EXPECT_TRUE(processes.running(21));
}

TEST_F(SingleInstanceTest, AProcessListThatCannotBeReadIsAFailureOfTheCaller) {
  processes.FailSnapshot(win32::ERROR_ACCESS_DENIED);
  EXPECT_THROW(EndOlderInstances(), Win32Error);
  EXPECT_TRUE(processes.ending_calls().empty());
}

}  // namespace
}  // namespace tavlin::app
