// The environment, the clock and thread names through kernel32.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/threads.h"
#include "platform/windows/wide_text.h"
#include "base/errors.h"

#include "platform/windows/win32_api.h"

namespace tavlin::testing {
namespace {

using platform::windows::Narrow;

platform::Environment& Environment() { return platform::Get<platform::Environment>(); }

// The tests below change the real environment of the test process, so what one of them sets would
// be visible to later tests.
class EnvironmentWinTest : public ::testing::Test {
 protected:
  // A null value removes the variable, and removing one that was not set does no harm, so the same
  // three names serve each test. TearDown also runs after a failed ASSERT.
  void TearDown() override {
    for (const wchar_t* name :
         {L"TAVLIN_WIN_TEST_A", L"TAVLIN_WIN_TEST_EMPTY", L"TAVLIN_WIN_TEST_LONG"}) {
      ::SetEnvironmentVariableW(name, nullptr);
    }
  }
};

TEST(ProgramAndLocaleWinTest, AreTheSystems) {
  wchar_t path[MAX_PATH];
  // A null module asks for the running executable. The count returned leaves out the terminator,
  // so it serves directly as the length of the view below.
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(Environment().GetModuleFileNameW(), Narrow(std::wstring_view(path, n)));

  wchar_t sign[16];
  // Unlike the call above, this count includes the terminator: a sign of "-" gives 2, and got - 1
  // leaves the one character to compare.
  const int got = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SNEGATIVESIGN, sign, 16);
  ASSERT_GT(got, 0);
  EXPECT_EQ(Environment().GetLocaleInfoEx(LOCALE_SNEGATIVESIGN), Narrow(std::wstring_view(sign, got - 1)));
  // A refused request must surface as an exception, not as an empty text.
  EXPECT_THROW(Environment().GetLocaleInfoEx(0x7FFF), Win32Error);
}

TEST_F(EnvironmentWinTest, VariablesAreReadAsTheProcessHasThem) {
  // The values are set directly through kernel32, so that only the platform's reading is under
  // test here.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLIN_WIN_TEST_A", L"Gr\u00FC\u00DFe"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLIN_WIN_TEST_EMPTY", L""));
  const std::wstring long_value(5000, L'x');  // more than a first guess of the size
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLIN_WIN_TEST_LONG", long_value.c_str()));

  EXPECT_EQ(Environment().GetEnvironmentVariableW("TAVLIN_WIN_TEST_A"), "Grüße");
  EXPECT_EQ(Environment().GetEnvironmentVariableW("tavlin_win_test_a"), "Grüße")
      << "names ignore case";
  // Set but empty and not set at all must stay apart: "" here, nullopt for the undefined name
  // below. kernel32 returns a length of 0 for both, and only the last error tells them apart.
  EXPECT_EQ(Environment().GetEnvironmentVariableW("TAVLIN_WIN_TEST_EMPTY"), "");
  EXPECT_EQ(Environment().GetEnvironmentVariableW("TAVLIN_WIN_TEST_LONG"), std::string(5000, 'x'));
  EXPECT_EQ(Environment().GetEnvironmentVariableW("TAVLIN_WIN_TEST_UNDEFINED"), std::nullopt);
}

TEST_F(EnvironmentWinTest, VariablesAreSetAndRemovedThroughThePlatform) {
  Environment().SetEnvironmentVariableW("TAVLIN_WIN_TEST_A", "Gr\u00FC\u00DFe");
  wchar_t value[16] = {};
  // The length is counted in UTF-16 units without the terminator: 5 here, though the UTF-8 text
  // passed in has 7 bytes.
  ASSERT_EQ(::GetEnvironmentVariableW(L"TAVLIN_WIN_TEST_A", value, 16), 5u);
  EXPECT_EQ(std::wstring_view(value), L"Gr\u00FC\u00DFe");
  Environment().SetEnvironmentVariableW("TAVLIN_WIN_TEST_A", std::nullopt);
  // A length of 0 would also fit an empty value, so the last error has to confirm that the
  // variable is gone.
  EXPECT_EQ(::GetEnvironmentVariableW(L"TAVLIN_WIN_TEST_A", value, 16), 0u);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST_F(EnvironmentWinTest, ReferencesAreExpandedByThePlatform) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLIN_WIN_TEST_A", L"value"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLIN_WIN_TEST_LONG", std::wstring(3000, L'y').c_str()));
  // A defined reference is replaced, while an undefined one and a lone percent sign stay as
  // written.
  EXPECT_EQ(
      Environment().ExpandEnvironmentStringsW("[%TAVLIN_WIN_TEST_A%] %UNDEFINED_TAVLIN% 100%"),
      "[value] %UNDEFINED_TAVLIN% 100%");
  // The 23 characters passed in grow to 3001, so a result buffer sized by the input would not do.
  EXPECT_EQ(Environment().ExpandEnvironmentStringsW("%TAVLIN_WIN_TEST_LONG%!"),
            std::string(3000, 'y') + "!");
  EXPECT_EQ(Environment().ExpandEnvironmentStringsW(""), "");
}

TEST(ProcessWinTest, TheProcessIdIsThePlatformsOwn) {
  EXPECT_EQ(Environment().GetCurrentProcessId(), ::GetCurrentProcessId());
}

TEST(ClockWinTest, NowIsTheSystemTimeInFileTimeTicks) {
  FILETIME before{};
  ::GetSystemTimeAsFileTime(&before);
  const win32::FILETIME_TICKS now =
      platform::Get<platform::Clock>().GetSystemTimePreciseAsFileTime();
  FILETIME after{};
  ::GetSystemTimeAsFileTime(&after);
  // FILETIME splits a 64-bit count of 100 ns units into two halves. The high one is widened before
  // the shift, as shifting a 32-bit value by 32 is undefined.
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<win32::FILETIME_TICKS>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // The coarse clock may lag the precise one by up to one of its own ticks.
  constexpr win32::FILETIME_TICKS kCoarseTick = 200000;  // 20 ms
  // The precise reading must lie between the two coarse ones, with one coarse tick of tolerance on
  // either side.
  EXPECT_GE(now + kCoarseTick, ticks(before));
  EXPECT_LE(now, ticks(after) + kCoarseTick);
}

TEST(ThreadNamesWinTest, ANameIsSetAndReadBackAsTheThreadsDescription) {
  std::string seen;
  std::thread([&] {
    platform::SetCurrentThreadName("TavlinVerifyMouseHook");
    seen = platform::GetCurrentThreadName();
  }).join();
  // Windows keeps the whole name, unlike Linux's 15 bytes.
  EXPECT_EQ(seen, "TavlinVerifyMouseHook");

  platform::Threads& threads = platform::Get<platform::Threads>();
  // The name must already be in place when the body runs, as the body itself reads it. The letters
  // outside ASCII check the way to UTF-16 and back.
  std::thread named = threads.StartNamedThread("Tavlin Ünïcode name",
                                               [&] { seen = platform::GetCurrentThreadName(); });
  // Joining comes before the read of seen, which the thread writes through a reference.
  named.join();
  EXPECT_EQ(seen, "Tavlin Ünïcode name");
}

}  // namespace
}  // namespace tavlin::testing
