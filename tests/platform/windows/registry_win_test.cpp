// The registry facility against the real registry: views, value kinds and
// expansion, subkey listing and errors as the platform gives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/registry_key.h"
#include "platform/windows/wide_text.h"
#include "scratch_keys.h"

namespace tavlin::testing {
namespace {

using platform::RegistryKey;
using platform::RegistryView;
using platform::windows::Widen;

// `keys` clears the scratch keys when it is built and again when it is destroyed. Every test of
// the process uses the same key name, so this is what keeps one test's values from being seen by
// the next.
class RegistryWinTest : public ::testing::Test {
 protected:
  // The seam's numbers of the two roots; after <windows.h> the seam's names
  // of them are the platform's macros.
  static RegistryKey Machine(RegistryView view) {
    return RegistryKey::OpenBaseKey(win32::PredefinedKey(0x80000002u), view);
  }
  static RegistryKey User(RegistryView view) {
    return RegistryKey::OpenBaseKey(win32::PredefinedKey(0x80000001u), view);
  }

  ScratchKeys keys;
};

// This test creates keys under HKEY_LOCAL_MACHINE, which on Windows needs administrator rights;
// the other tests of the fixture write under the current user only.
TEST_F(RegistryWinTest, TheThirtyTwoBitViewOfTheMachineSoftwareKeyIsSeparate) {
  const std::string path = "SOFTWARE\\" + keys.name();
  // The path is the same and only the view differs. If both views led to one key, the second write
  // would replace the first and the 32-bit read would give "64-bit view".
  Machine(RegistryView::Registry32).CreateSubKey(path).SetStringValue("Where", "32-bit view");
  Machine(RegistryView::Registry64).CreateSubKey(path).SetStringValue("Where", "64-bit view");

  for (const auto& [view, expected] : {std::pair{RegistryView::Registry32, "32-bit view"},
                                       std::pair{RegistryView::Registry64, "64-bit view"},
                                       // A 64-bit process sees the 64-bit view by default.
                                       std::pair{RegistryView::Default, "64-bit view"}}) {
    const auto key = Machine(view).OpenSubKey(path);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->GetValue("Where")->AsString(), expected);
  }
  // The platform keeps the 32-bit view under WOW6432Node.
  EXPECT_EQ(ReadStringDirect(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\" + keys.name(), L"Where",
                             RRF_SUBKEY_WOW6464KEY),
            L"32-bit view");
  // With the same flag, the plain path gives the other text, so the two values really lie in two
  // places and the facility's views agree with the platform's own call.
  EXPECT_EQ(ReadStringDirect(HKEY_LOCAL_MACHINE, path, L"Where", RRF_SUBKEY_WOW6464KEY),
            L"64-bit view");
}

TEST_F(RegistryWinTest, ValuesKeepTheirKindAndBytes) {
  const RegistryKey key = User(RegistryView::Default).CreateSubKey("Software\\" + keys.name());
  // The four UTF-8 bytes are U+1F30D, which UTF-16 stores as the surrogate pair D83C DF0D. A
  // conversion that handled code units one at a time would not bring them back.
  key.SetStringValue("Text", "Zürich \xF0\x9F\x8C\x8D");  // beyond the Basic Multilingual Plane
  key.SetStringValue("", "default value");
  // Four different bytes reveal a wrong byte order: the registry holds 04 03 02 01, and a reversed
  // reading would give 0x04030201.
  const DWORD number = 0x01020304;
  ASSERT_EQ(::RegSetValueExW(reinterpret_cast<HKEY>(key.handle()), L"Number", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_SUCCESS);

  EXPECT_EQ(key.GetValue("Text")->AsString(), "Zürich \xF0\x9F\x8C\x8D");
  EXPECT_EQ(key.GetValue("Text")->type, static_cast<win32::DWORD>(REG_SZ));
  EXPECT_EQ(key.GetValue("")->AsString(), "default value");
  EXPECT_EQ(key.GetValue("Number")->AsInteger(), 0x01020304);
  EXPECT_EQ(key.GetValue("Number")->type, static_cast<win32::DWORD>(REG_DWORD));
  // A missing value and, below, a missing subkey are ordinary answers, given as an empty optional
  // and not as an exception.
  EXPECT_FALSE(key.GetValue("Missing").has_value());
  EXPECT_FALSE(User(RegistryView::Default).OpenSubKey("Software\\" + keys.name() + "\\Missing"));
}

TEST_F(RegistryWinTest, AnExpandableStringIsExpandedWithTheProcessEnvironment) {
  // The variable has to be set before GetValue, because the expansion takes place when the value
  // is read and not when it is written.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLIN_WIN_TEST_PLACE", L"C:\\Place"));
  const RegistryKey key = User(RegistryView::Default).CreateSubKey("Software\\" + keys.name());
  const std::wstring text = L"%TAVLIN_WIN_TEST_PLACE%\\sub;%TAVLIN_WIN_TEST_UNDEFINED%";
  // The size is in bytes and includes the terminating null: the text has 55 characters, so (55 +
  // 1) * 2 = 112 bytes are written.
  ASSERT_EQ(::RegSetValueExW(reinterpret_cast<HKEY>(key.handle()), L"Path", 0, REG_EXPAND_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);

  const auto value = key.GetValue("Path");
  // The kind stays REG_EXPAND_SZ although the text comes back expanded. A name the environment
  // does not define is left standing with its percent signs.
  EXPECT_EQ(value->type, static_cast<win32::DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(value->AsString(), "C:\\Place\\sub;%TAVLIN_WIN_TEST_UNDEFINED%");
  ::SetEnvironmentVariableW(L"TAVLIN_WIN_TEST_PLACE", nullptr);
}

TEST_F(RegistryWinTest, SubkeysAreListedByName) {
  const RegistryKey key = User(RegistryView::Default).CreateSubKey("Software\\" + keys.name());
  for (const char* name : {"Beta", "alpha", "Gamma"}) key.CreateSubKey(name);
  auto names = key.GetSubKeyNames();
  // Sorting makes the check independent of the order of enumeration. The comparison is by
  // character code, so the capitals B and G come before the small a.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Gamma", "alpha"}));
}

TEST_F(RegistryWinTest, FailuresCarryThePlatformsCode) {
  // A value under a key opened for reading only cannot be written.
  User(RegistryView::Default).CreateSubKey("Software\\" + keys.name());
  // The refusal comes from the access rights of this handle, not from those of the user, so the
  // test gives the same result for an administrator.
  const auto read_only = User(RegistryView::Default).OpenSubKey("Software\\" + keys.name());
  ASSERT_TRUE(read_only.has_value());
  // FAIL leaves the test by returning, not by throwing, so the handler below sees only what
  // SetStringValue threw. An exception of another type passes it and fails the test.
  try {
    read_only->SetStringValue("Denied", "x");
    FAIL() << "writing through a read-only handle succeeded";
  } catch (const Win32Error& e) {
    // ERROR_ACCESS_DENIED is 5, the number that the message must end with.
    EXPECT_EQ(e.code(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_STREQ(e.what(), "RegSetValueExW failed with code 5");
  }
}

}  // namespace
}  // namespace tavlin::testing
