/*
 * Drives an in-memory registry through calls shaped like the Win32 ones. A test first fills keys
 * by full path, then opens a handle and reads, lists or writes through it. The fixture builds a
 * new registry for each test, so keys and handles don't carry over from one to the next.
 */
#include "platform/memory_registry.h"

#include <gtest/gtest.h>

namespace tavlin::platform {
namespace {

using namespace win32;

class MemoryRegistryTest : public ::testing::Test {
 protected:
  // Gives null on failure, with the reason in status if the caller asks for it. A key it returns
  // belongs to the caller, who closes it.
  HKEY Open(HKEY root, std::string_view path, REGSAM access, LSTATUS* status = nullptr) {
    HKEY key = nullptr;
    const LSTATUS s = registry.RegOpenKeyExW(root, path, 0, access, &key);
    if (status) *status = s;
    return s == ERROR_SUCCESS ? key : nullptr;
  }
  MemoryRegistry registry;
};

TEST_F(MemoryRegistryTest, NamesIgnoreCaseAndSubkeysComeInNameOrder) {
  registry.PutString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\zeta", "", "z");
  registry.PutString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\Alpha", "", "a");
  registry.PutString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\beta", "", "b");
  HKEY key = Open(HKEY_LOCAL_MACHINE(), "software\\CLIENTS\\startmenuinternet", KEY_READ);
  ASSERT_NE(key, nullptr);
  std::vector<std::string> names;
  std::string name;
  // The index runs from 0 until a call fails, which is how the end of the list is found without
  // knowing its length.
  for (DWORD i = 0; registry.RegEnumKeyExW(key, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  EXPECT_EQ(registry.RegEnumKeyExW(key, 3, &name), static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(registry.RegCloseKey(key), ERROR_SUCCESS);
  // Counts handles still open, so a close that reported success without releasing its handle would
  // show here.
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
}

TEST_F(MemoryRegistryTest, The32BitViewOfMachineSoftwareIsRedirected) {
  registry.PutString("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor", "Which", "32-bit");
  registry.PutString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", "Which", "64-bit");
  registry.PutString("HKEY_CURRENT_USER\\Software\\Vendor", "Which", "user");
  // Reads the value "Which" and returns its first byte, enough to tell "32-bit", "64-bit" and
  // "user" apart whatever the character width.
  const auto read = [&](HKEY root, const char* path, REGSAM view) {
    HKEY key = Open(root, path, KEY_READ | view);
    if (key == nullptr) return std::string("(missing)");
    BYTE data[64];
    DWORD size = sizeof data, type = 0;
    registry.RegQueryValueExW(key, "Which", &type, data, &size);
    registry.RegCloseKey(key);
    return std::string(reinterpret_cast<char*>(data), size).substr(0, 1);
  };
  // The 32-bit view turns SOFTWARE\Vendor into SOFTWARE\WOW6432Node\Vendor. Without a view flag
  // the 64-bit key is used, and the user's key is the same in both views.
  EXPECT_EQ(read(HKEY_LOCAL_MACHINE(), "SOFTWARE\\Vendor", KEY_WOW64_32KEY), "3");
  EXPECT_EQ(read(HKEY_LOCAL_MACHINE(), "SOFTWARE\\Vendor", KEY_WOW64_64KEY), "6");
  EXPECT_EQ(read(HKEY_LOCAL_MACHINE(), "SOFTWARE\\Vendor", 0), "6");
  EXPECT_EQ(read(HKEY_CURRENT_USER(), "Software\\Vendor", KEY_WOW64_32KEY), "u");
}

TEST_F(MemoryRegistryTest, AccessRightsOfTheHandleAreChecked) {
  registry.PutKey("HKEY_CURRENT_USER\\Software\\App");
  HKEY read_only = Open(HKEY_CURRENT_USER(), "Software\\App", KEY_READ);
  const BYTE data[] = {1, 0, 0, 0};
  // The right to write belongs to the handle: the same key takes the same bytes below through a
  // handle opened with KEY_WRITE.
  EXPECT_EQ(registry.RegSetValueExW(read_only, "V", REG_DWORD, data, 4),
            static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  HKEY writable = Open(HKEY_CURRENT_USER(), "Software\\App", KEY_READ | KEY_WRITE);
  EXPECT_EQ(registry.RegSetValueExW(writable, "V", REG_DWORD, data, 4), ERROR_SUCCESS);
  registry.RegCloseKey(read_only);
  registry.RegCloseKey(writable);
}

TEST_F(MemoryRegistryTest, QueryFollowsTheBufferProtocol) {
  registry.PutString("HKEY_CURRENT_USER\\Software\\App", "Id", "abc");  // 8 bytes with NUL
  HKEY key = Open(HKEY_CURRENT_USER(), "Software\\App", KEY_READ);
  DWORD type = 0, size = 0;
  // Without a buffer the call succeeds and just reports the size: three letters and the terminator
  // at two bytes each make 8.
  EXPECT_EQ(registry.RegQueryValueExW(key, "Id", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 8u);
  BYTE small[4];
  // Set again because the last call left 8 in it, which would overstate the room in small.
  size = sizeof small;
  EXPECT_EQ(registry.RegQueryValueExW(key, "Id", &type, small, &size),
            static_cast<LSTATUS>(ERROR_MORE_DATA));
  // The needed size is reported on failure too, so a caller can enlarge its buffer and retry.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(registry.RegQueryValueExW(key, "missing", &type, nullptr, &size),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  registry.RegCloseKey(key);
}

TEST_F(MemoryRegistryTest, CreateMakesEveryMissingParentAndReportsTheDisposition) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(registry.RegCreateKeyExW(HKEY_CURRENT_USER(), "Software\\A\\B\\C", KEY_WRITE, &key,
                                     &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  registry.RegCloseKey(key);
  // The lower-case path finds the key just made, so nothing new is created and the disposition
  // says so.
  ASSERT_EQ(registry.RegCreateKeyExW(HKEY_CURRENT_USER(), "software\\a\\b\\c", KEY_WRITE, &key,
                                     &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  registry.RegCloseKey(key);
  LSTATUS status;
  EXPECT_EQ(Open(HKEY_CURRENT_USER(), "Software\\A\\missing", KEY_READ, &status), nullptr);
  EXPECT_EQ(status, static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  // 77 isn't a handle obtained from this registry, so closing it is an error.
  EXPECT_EQ(registry.RegCloseKey(reinterpret_cast<HKEY>(std::uintptr_t{77})),
            static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace tavlin::platform
