/*
 * Checks the recording of when software last injected a mouse button press, and the life of the
 * thread that owns the mouse hook. Some tests call the hook callback directly on the test thread
 * with a hand-built event; the others run the setup, which starts a thread that installs the hook
 * through a fake API and then loops on messages. That thread runs on its own schedule, so tests
 * wait for a condition before they read the counters and errors it leaves in the fixture.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/sdk_test.h"

namespace tavlin::testing {
namespace {

using namespace win32;

class VirtualMouseTest : public SdkTest {
 protected:
  // The record lives on this stack frame, so the pointer is good only during the call. No hook has
  // to be installed first.
  LRESULT Press(UINT message, DWORD flags, int code = HC_ACTION) {
    MSLLHOOKSTRUCT record{};
    record.flags = flags;
    return Verification::HookCallback(code, message, reinterpret_cast<LPARAM>(&record));
  }
  void WaitForHookThread() {
    ASSERT_TRUE(WaitUntil([&] { return hooks.hooks_installed_now() == 1; }));
  }
};

TEST_F(VirtualMouseTest, OnlyInjectedButtonPressesAreRecorded) {
  // LLMHF_INJECTED is 1 and LLMHF_LOWER_IL_INJECTED is 2: flags of 3 count and 2 alone does not,
  // so bit 0 decides, not a nonzero value.
  struct Case {
    const char* name;
    UINT message;
    DWORD flags;
    int code;
    bool recorded;
  } cases[] = {
      {"injected left press", WM_LBUTTONDOWN, LLMHF_INJECTED, HC_ACTION, true},
      {"injected right press", WM_RBUTTONDOWN, LLMHF_INJECTED, HC_ACTION, true},
      {"injected middle press", WM_MBUTTONDOWN, LLMHF_INJECTED, HC_ACTION, true},
      {"injected from a lower integrity level", WM_LBUTTONDOWN,
       LLMHF_INJECTED | LLMHF_LOWER_IL_INJECTED, HC_ACTION, true},
      {"physical left press", WM_LBUTTONDOWN, 0, HC_ACTION, false},
      {"lower-integrity flag alone", WM_LBUTTONDOWN, LLMHF_LOWER_IL_INJECTED, HC_ACTION, false},
      {"injected release", WM_LBUTTONUP, LLMHF_INJECTED, HC_ACTION, false},
      {"injected move", WM_MOUSEMOVE, LLMHF_INJECTED, HC_ACTION, false},
      {"injected wheel", WM_MOUSEWHEEL, LLMHF_INJECTED, HC_ACTION, false},
      {"injected X button", WM_XBUTTONDOWN, LLMHF_INJECTED, HC_ACTION, false},
      {"negative code", WM_LBUTTONDOWN, LLMHF_INJECTED, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset, the time left by the fourth case would make the fifth, which expects
    // none, fail.
    Verification::ResetForTesting();
    // The counter runs on across cases, so each one compares with its own starting value.
    const int passed_on = hooks.next_hook_calls();
    EXPECT_EQ(Press(c.message, c.flags, c.code), FakeHookApi::kNextHookResult);
    EXPECT_EQ(hooks.next_hook_calls(), passed_on + 1);
    const auto at = Verification::lastVirtualMouseInputAt();
    EXPECT_EQ(at.has_value(), c.recorded);
    if (at) {
      EXPECT_EQ(at->ticks, platform::UtcNowTicks());
    }
  }
}

TEST_F(VirtualMouseTest, TheTimeOfTheLatestInjectedPressIsKept) {
  EXPECT_FALSE(Verification::lastVirtualMouseInputAt().has_value());
  Press(WM_LBUTTONDOWN, LLMHF_INJECTED);
  const UtcTime first = *Verification::lastVirtualMouseInputAt();
  EXPECT_EQ(first.ticks, static_cast<std::int64_t>(FakeClock::kDefaultNow) +
                             platform::kTicksFrom0001To1601);
  clock.AdvanceSeconds(30);
  // A physical press 30 seconds later must not move the stored time; the injected one after it
  // does, at the same clock reading.
  Press(WM_LBUTTONDOWN, 0);
  EXPECT_EQ(*Verification::lastVirtualMouseInputAt(), first);
  Press(WM_RBUTTONDOWN, LLMHF_INJECTED);
  EXPECT_DOUBLE_EQ(Verification::lastVirtualMouseInputAt()->SecondsSince(first), 30.0);
}

TEST_F(VirtualMouseTest, AnEventWithoutItsRecordIsReportedAndStillPassedOn) {
  // An lParam of 0 gives the callback a null record pointer.
  EXPECT_EQ(Verification::HookCallback(HC_ACTION, WM_LBUTTONDOWN, 0), FakeHookApi::kNextHookResult);
  ASSERT_EQ(errors.Count(), 1u);
  EXPECT_EQ(errors.Messages()[0], "mouse hook event without its record");
  EXPECT_FALSE(Verification::lastVirtualMouseInputAt().has_value());
}

TEST_F(VirtualMouseTest, SetupInstallsTheHookOnItsOwnNamedThreadOnce) {
  SetupAndWait();
  WaitForHookThread();
  const auto installed = hooks.last_installed();
  EXPECT_EQ(installed.id_hook, WH_MOUSE_LL);
  EXPECT_EQ(installed.procedure, &Verification::HookCallback);
  EXPECT_EQ(installed.module, hooks.GetModuleHandleW());
  // Thread id 0 makes the hook global instead of tying it to one thread.
  EXPECT_EQ(installed.thread_id, 0u);
  // Linux keeps the first 15 bytes of a thread's name.
  EXPECT_TRUE(std::string("TavlinVerifyMouseHook").starts_with(installed.thread_name))
      << installed.thread_name;
  // An empty or short name would also pass the prefix check, so the length is checked too.
  EXPECT_GE(installed.thread_name.size(), 15u);

  SetupAndWait();
  EXPECT_EQ(threads.started(), 1);
  EXPECT_EQ(hooks.install_attempts(), 1);

  // Events now go on to the next hook with the installed handle.
  Press(WM_LBUTTONDOWN, 0);
  EXPECT_NE(hooks.last_next_hook(), nullptr);
}

TEST_F(VirtualMouseTest, ARefusedHookIsReportedAndTheNextSetupTriesAgain) {
  hooks.RefuseHooks(ERROR_HOOK_NEEDS_HMOD);
  SetupAndWait();
  ASSERT_TRUE(errors.WaitForCount(1));
  EXPECT_EQ(errors.Messages()[0], "SetWindowsHookEx failed: 1428");
  // The error can arrive before the thread has ended, and a setup made while it still runs may
  // start no new one.
  ASSERT_TRUE(WaitUntil([] { return !Verification::MouseHookThreadRunningForTesting(); }));
  EXPECT_FALSE(Verification::lastVirtualMouseInputAt().has_value());

  SetupAndWait();
  ASSERT_TRUE(errors.WaitForCount(2));
  EXPECT_EQ(errors.Messages()[1], "SetWindowsHookEx failed: 1428");
  ASSERT_TRUE(WaitUntil([] { return !Verification::MouseHookThreadRunningForTesting(); }));

  hooks.RefuseHooks(0);
  SetupAndWait();
  WaitForHookThread();
  // Two refused attempts plus the successful one make 3, each on a new thread.
  EXPECT_EQ(hooks.install_attempts(), 3);
  EXPECT_EQ(threads.started(), 3);
  EXPECT_EQ(errors.Count(), 2u);
}

TEST_F(VirtualMouseTest, TheLoopEndsOnQuitOrErrorAndRemovesTheHook) {
  SetupAndWait();
  WaitForHookThread();
  hooks.PostThreadMessageW(0, WM_QUIT, 0, 0);
  ASSERT_TRUE(WaitUntil([] { return !Verification::MouseHookThreadRunningForTesting(); }));
  EXPECT_EQ(hooks.unhooks(), 1);
  EXPECT_EQ(hooks.hooks_installed_now(), 0);

  // GetMessage reports failure as -1, which is not zero, so a loop that only tests for zero would
  // keep going.
  hooks.FailNextGetMessage();
  SetupAndWait();
  // The hook may come and go before this thread looks, so the wait is on the running total of
  // removals, not on an installed hook.
  ASSERT_TRUE(WaitUntil([&] { return hooks.unhooks() == 2; }));
  ASSERT_TRUE(WaitUntil([] { return !Verification::MouseHookThreadRunningForTesting(); }));
  EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(VirtualMouseTest, ALoopThatThrowsRemovesItsHookSoThatTheNextThreadInstallsTheOnlyOne) {
  hooks.ThrowFromNextGetMessage();
  SetupAndWait();
  ASSERT_TRUE(errors.WaitForCount(1));
  EXPECT_EQ(errors.Messages()[0], "message loop broke");
  ASSERT_TRUE(WaitUntil([] { return !Verification::MouseHookThreadRunningForTesting(); }));
  EXPECT_EQ(hooks.unhooks(), 1);
  // This must be 0 before the next setup, as a leftover hook would satisfy the wait for one
  // installed hook too early.
  EXPECT_EQ(hooks.hooks_installed_now(), 0);

  SetupAndWait();
  WaitForHookThread();
  EXPECT_EQ(threads.started(), 2);
  EXPECT_EQ(hooks.hooks_installed_now(), 1);
}

}  // namespace
}  // namespace tavlin::testing
