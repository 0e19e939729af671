#include "platform/linux/file_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/registry_json.h"
#include "platform/registry_key.h"

namespace tavlin::platform::linux_standin {
namespace {

using namespace win32;
namespace fs = std::filesystem;

class FileRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavlin-registry-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    machine_id_ = dir_ / "machine-id";
    std::ofstream(machine_id_) << "3D1219C7C4C5404AAA1F6D2A48ADFDA4\n";
    file_ = dir_ / "data" / "registry.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string ReadFile() const {
    std::ifstream in(file_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Writes through the RAII helpers, as the SDK does.
  static void WriteString(Registry& registry, const char* path, const char* name, const char* text) {
    ScopedOverride<Registry> use(registry);
    RegistryKey::OpenBaseKey(HKEY_CURRENT_USER(), RegistryView::Default)
        .CreateSubKey(path)
        .SetStringValue(name, text);
  }
  static std::optional<std::string> ReadString(Registry& registry, HKEY root, const char* path,
                                               const char* name) {
    ScopedOverride<Registry> use(registry);
    const auto key = RegistryKey::OpenBaseKey(root, RegistryView::Registry64).OpenSubKey(path);
    if (!key) return std::nullopt;
    const auto value = key->GetValue(name);
    return value ? value->AsString() : std::nullopt;
  }

  fs::path dir_, machine_id_, file_;
};

TEST_F(FileRegistryTest, ValuesSurviveANewInstanceAsAfterARestart) {
  {
    FileRegistry first(file_, machine_id_);
    WriteString(first, "Software\\TavlinVerify", "InstallId", "0f8fad5b-d9cb-469f-a165-70867728950e");
  }
  FileRegistry second(file_, machine_id_);
  EXPECT_EQ(ReadString(second, HKEY_CURRENT_USER(), "Software\\TavlinVerify", "InstallId"),
            "0f8fad5b-d9cb-469f-a165-70867728950e");
  // Only the final file is left behind: no temporary file survives a write.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"registry.json", "registry.json.lock"}));
}

TEST_F(FileRegistryTest, AChangeByAnotherProcessIsSeenAtOnce) {
  FileRegistry reader(file_, machine_id_);
  EXPECT_FALSE(ReadString(reader, HKEY_CURRENT_USER(), "Software\\A", "V").has_value());
  FileRegistry writer(file_, machine_id_);
  WriteString(writer, "Software\\A", "V", "new");
  EXPECT_EQ(ReadString(reader, HKEY_CURRENT_USER(), "Software\\A", "V"), "new");
}

// "v" + std::to_string(i) trips a false -Wrestrict of GCC 12 at -O3.
std::string ValueName(int i) {
  std::string name = std::to_string(i);
  name.insert(name.begin(), 'v');
  return name;
}

TEST_F(FileRegistryTest, ConcurrentWritersLoseNothing) {
  // Two instances stand for two processes; they share only the file.
  FileRegistry one(file_, machine_id_);
  FileRegistry two(file_, machine_id_);
  const auto write_many = [](FileRegistry& registry, const char* path, char digit) {
    HKEY key = nullptr;
    ASSERT_EQ(registry.RegCreateKeyExW(HKEY_CURRENT_USER(), path, KEY_WRITE, &key, nullptr),
              ERROR_SUCCESS);
    const BYTE data[] = {static_cast<BYTE>(digit), 0, 0, 0};
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(registry.RegSetValueExW(key, ValueName(i), REG_SZ, data, sizeof data),
                ERROR_SUCCESS);
    }
    registry.RegCloseKey(key);
  };
  std::thread a([&] { write_many(one, "Software\\One", '1'); });
  std::thread b([&] { write_many(two, "Software\\Two", '2'); });
  a.join();
  b.join();
  FileRegistry check(file_, machine_id_);
  for (int i = 0; i < 20; ++i) {
    const std::string name = ValueName(i);
    EXPECT_EQ(ReadString(check, HKEY_CURRENT_USER(), "Software\\One", name.c_str()), "1");
    EXPECT_EQ(ReadString(check, HKEY_CURRENT_USER(), "Software\\Two", name.c_str()), "2");
  }
}

TEST_F(FileRegistryTest, AFileThatCannotBeReadIsNeverOverwritten) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "{\"format\": \"tavlin-verify registry stand-in\", \"version\": 1, \"roots\": {";
  const std::string before = ReadFile();
  FileRegistry registry(file_, machine_id_);
  HKEY key = nullptr;
  EXPECT_EQ(registry.RegCreateKeyExW(HKEY_CURRENT_USER(), "Software\\X", KEY_WRITE, &key, nullptr),
            1009);  // ERROR_BADDB
  EXPECT_EQ(registry.RegOpenKeyExW(HKEY_CURRENT_USER(), "Software", 0, KEY_READ, &key), 1009);
  EXPECT_EQ(ReadFile(), before);
}

TEST_F(FileRegistryTest, TheMachineHiveHoldsTheMachineGuidAndIsReadOnly) {
  FileRegistry registry(file_, machine_id_);
  EXPECT_EQ(ReadString(registry, HKEY_LOCAL_MACHINE(), "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid"),
            "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4");
  HKEY key = nullptr;
  EXPECT_EQ(registry.RegCreateKeyExW(HKEY_LOCAL_MACHINE(), "SOFTWARE\\Vendor", KEY_WRITE, &key, nullptr),
            static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(registry.RegOpenKeyExW(HKEY_LOCAL_MACHINE(), "SOFTWARE\\Microsoft\\Cryptography", 0,
                                   KEY_READ | KEY_WRITE, &key),
            static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(FileRegistryTest, MachineIdsBecomeGuids) {
  struct Case {
    const char* machine_id;
    std::optional<std::string> guid;
  } cases[] = {
      {"3d1219c7c4c5404aaa1f6d2a48adfda4", "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4"},
      {"3D1219C7C4C5404AAA1F6D2A48ADFDA4\n", "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4"},
      {"", std::nullopt},
      {"3d1219c7c4c5404aaa1f6d2a48adfda", std::nullopt},
      {"3d1219c7c4c5404aaa1f6d2a48adfdag", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileRegistry::MachineGuidFromMachineId(c.machine_id), c.guid) << c.machine_id;
  }
}

TEST_F(FileRegistryTest, EveryValueKindRoundTripsThroughTheFile) {
  {
    FileRegistry registry(file_, machine_id_);
    HKEY key = nullptr;
    ASSERT_EQ(registry.RegCreateKeyExW(HKEY_CURRENT_USER(), "Software\\Kinds", KEY_WRITE, &key, nullptr),
              ERROR_SUCCESS);
    const BYTE dword[] = {1, 0, 0, 0};
    const BYTE odd_string[] = {'a', 0, 'b'};
    const BYTE binary[] = {0xDE, 0xAD};
    registry.RegSetValueExW(key, "D", REG_DWORD, dword, sizeof dword);
    registry.RegSetValueExW(key, "S", REG_SZ, odd_string, sizeof odd_string);
    registry.RegSetValueExW(key, "B", REG_BINARY, binary, sizeof binary);
    registry.RegCloseKey(key);
  }
  FileRegistry again(file_, machine_id_);
  HKEY key = nullptr;
  ASSERT_EQ(again.RegOpenKeyExW(HKEY_CURRENT_USER(), "Software\\Kinds", 0, KEY_READ, &key), ERROR_SUCCESS);
  const auto read = [&](const char* name) {
    BYTE data[16];
    DWORD size = sizeof data, type = 0;
    EXPECT_EQ(again.RegQueryValueExW(key, name, &type, data, &size), ERROR_SUCCESS);
    return std::make_pair(type, std::vector<BYTE>(data, data + size));
  };
  EXPECT_EQ(read("D"), std::make_pair(REG_DWORD, std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(read("S"), std::make_pair(REG_SZ, std::vector<BYTE>{'a', 0, 'b'}));
  EXPECT_EQ(read("B"), std::make_pair(REG_BINARY, std::vector<BYTE>{0xDE, 0xAD}));
  again.RegCloseKey(key);
}


constexpr LSTATUS kBadDb = 1009;   // ERROR_BADDB
constexpr LSTATUS kBadKey = 1010;  // ERROR_BADKEY

// A registry file whose HKEY_CURRENT_USER holds `root_key` (a key's JSON).
std::string FileWith(const std::string& root_key) {
  return R"({"format": "tavlin-verify registry stand-in", "version": 1, "roots": {"HKEY_CURRENT_USER": )" +
         root_key + "}}";
}

// The JSON of a chain of `depth` subkeys named "k".
std::string ChainOfKeys(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"keys": {"k": )";
  text += "{}";
  for (std::size_t i = 0; i < depth; ++i) text += "}}";
  return text;
}

std::string ChainPath(std::size_t depth) {
  std::string path;
  for (std::size_t i = 0; i < depth; ++i) path += i == 0 ? "k" : "\\k";
  return path;
}

TEST_F(FileRegistryTest, NumbersOutOfRangeOrWithAFractionMakeTheFileUnreadable) {
  const std::string cases[] = {
      R"({"format": "tavlin-verify registry stand-in", "version": 4294967297, "roots": {}})",
      R"({"format": "tavlin-verify registry stand-in", "version": 1.9, "roots": {}})",
      R"({"format": "tavlin-verify registry stand-in", "version": 1e300, "roots": {}})",
      FileWith(R"({"values": {"D": {"type": "REG_DWORD", "number": 4294967296}}})"),
      FileWith(R"({"values": {"D": {"type": "REG_DWORD", "number": -2147483649}}})"),
      FileWith(R"({"values": {"D": {"type": "REG_DWORD", "number": 1.5}}})"),
      FileWith(R"({"values": {"Q": {"type": "REG_QWORD", "number": 18446744073709551616}}})"),
      FileWith(R"({"values": {"Q": {"type": "REG_QWORD", "number": 1e300}}})"),
      FileWith(R"({"values": {"T": {"type": 4294967297, "hex": ""}}})"),
  };
  fs::create_directories(file_.parent_path());
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::ofstream(file_, std::ios::trunc) << text;
    FileRegistry registry(file_, machine_id_);
    HKEY key = nullptr;
    EXPECT_EQ(registry.RegOpenKeyExW(HKEY_CURRENT_USER(), "", 0, KEY_READ, &key), kBadDb);
    EXPECT_EQ(registry.RegCreateKeyExW(HKEY_CURRENT_USER(), "Software\\X", KEY_WRITE, &key, nullptr),
              kBadDb);
    EXPECT_EQ(ReadFile(), text);
  }
}

TEST_F(FileRegistryTest, NumbersWithinRangeAreReadInEitherSignedForm) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << FileWith(R"({"values": {
      "D": {"type": "REG_DWORD", "number": -1},
      "E": {"type": 4, "number": 4294967295},
      "Q": {"type": "REG_QWORD", "number": 18446744073709551615},
      "R": {"type": "REG_QWORD", "number": -2}}})");
  FileRegistry registry(file_, machine_id_);
  const auto read = [&](const char* name) {
    BYTE data[8] = {};
    DWORD size = sizeof data, type = 0;
    EXPECT_EQ(registry.RegQueryValueExW(HKEY_CURRENT_USER(), name, &type, data, &size), ERROR_SUCCESS);
    return std::make_pair(type, std::vector<BYTE>(data, data + size));
  };
  EXPECT_EQ(read("D"), std::make_pair(REG_DWORD, std::vector<BYTE>(4, 0xFF)));
  EXPECT_EQ(read("E"), std::make_pair(REG_DWORD, std::vector<BYTE>(4, 0xFF)));
  EXPECT_EQ(read("Q"), std::make_pair(REG_QWORD, std::vector<BYTE>(8, 0xFF)));
  EXPECT_EQ(read("R"), std::make_pair(REG_QWORD, std::vector<BYTE>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(FileRegistryTest, KeysNestedTooDeepMakeTheFileUnreadableAndLeaveItUntouched) {
  fs::create_directories(file_.parent_path());
  // 5,000 levels used to be rewritten as hundreds of megabytes; 40,000
  // overflowed the stack while they were read.
  for (std::size_t depth : {kMaxKeyDepth + 1, std::size_t{5000}, std::size_t{40000}}) {
    SCOPED_TRACE(depth);
    const std::string text = FileWith(ChainOfKeys(depth));
    std::ofstream(file_, std::ios::trunc) << text;
    FileRegistry registry(file_, machine_id_);
    HKEY key = nullptr;
    EXPECT_EQ(registry.RegOpenKeyExW(HKEY_CURRENT_USER(), "k", 0, KEY_READ, &key), kBadDb);
    EXPECT_EQ(registry.RegCreateKeyExW(HKEY_CURRENT_USER(), "Software", KEY_WRITE, &key, nullptr), kBadDb);
    EXPECT_EQ(ReadFile(), text);
  }
}

TEST_F(FileRegistryTest, KeysAsDeepAsTheLimitAreKeptAndTheFileGrowsOnlyWithThem) {
  FileRegistry registry(file_, machine_id_);
  HKEY key = nullptr;
  ASSERT_EQ(registry.RegCreateKeyExW(HKEY_CURRENT_USER(), ChainPath(kMaxKeyDepth), KEY_WRITE, &key, nullptr),
            ERROR_SUCCESS);
  const BYTE data[] = {7, 0, 0, 0};
  ASSERT_EQ(registry.RegSetValueExW(key, "Deepest", REG_DWORD, data, sizeof data), ERROR_SUCCESS);
  registry.RegCloseKey(key);
  // About 15 bytes a level; an indented file would hold 2 spaces a level on
  // every line, over a megabyte here.
  EXPECT_LT(fs::file_size(file_), 20 * kMaxKeyDepth);

  FileRegistry again(file_, machine_id_);
  ASSERT_EQ(again.RegOpenKeyExW(HKEY_CURRENT_USER(), ChainPath(kMaxKeyDepth), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  EXPECT_EQ(again.RegQueryValueExW(key, "Deepest", &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
  again.RegCloseKey(key);
}

TEST_F(FileRegistryTest, AKeyDeeperThanTheLimitIsRefusedAndNothingOfItRemains) {
  FileRegistry registry(file_, machine_id_);
  WriteString(registry, "Software\\TavlinVerify", "InstallId", "kept");
  const std::string before = ReadFile();
  const std::size_t handles = registry.OpenHandleCount();
  HKEY key = nullptr;
  EXPECT_EQ(registry.RegCreateKeyExW(HKEY_CURRENT_USER(), ChainPath(kMaxKeyDepth + 1), KEY_WRITE, &key,
                                     nullptr),
            kBadKey);
  EXPECT_EQ(registry.OpenHandleCount(), handles);
  EXPECT_EQ(ReadFile(), before);
  EXPECT_EQ(registry.RegOpenKeyExW(HKEY_CURRENT_USER(), "k", 0, KEY_READ, &key),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ReadString(registry, HKEY_CURRENT_USER(), "Software\\TavlinVerify", "InstallId"), "kept");
}

TEST(RegistryFileTest, AFileWrittenWithIndentationIsReadAsWell) {
  const auto trees = ReadRegistryFile(R"({
  "format": "tavlin-verify registry stand-in",
  "version": 1,
  "roots": {
    "HKEY_CURRENT_USER": {
      "keys": {
        "Software": {
          "values": {
            "V": {
              "type": "REG_SZ",
              "string": "text"
            }
          }
        }
      }
    }
  }
}
)",
                                      {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"});
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_TRUE(trees[0]->subkeys.empty());
  const auto* software = trees[1]->FindSubkey("software");
  ASSERT_NE(software, nullptr);
  ASSERT_NE(software->FindValue("V"), nullptr);
  EXPECT_EQ(software->FindValue("V")->type, REG_SZ);
}

TEST(RegistryFileTest, TheFileHasOneLinePerKeyAndValueAndReadsBackTheSame) {
  MemoryRegistry::Key root;
  MemoryRegistry::Key& software = root.EnsureSubkey("Software");
  software.EnsureSubkey("A \"quoted\" name").SetValue("S", {REG_SZ, EncodeRegSz("x")});
  software.EnsureSubkey("B").SetValue("D", {REG_DWORD, {1, 0, 0, 0}});
  software.SetValue("Q", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}});
  const MemoryRegistry::Key empty;
  const std::string text = WriteRegistryFile({{"HKEY_CURRENT_USER", &root}, {"HKEY_USERS", &empty}});
  EXPECT_EQ(text,
            "{\"format\":\"tavlin-verify registry stand-in\",\"version\":1,\"roots\":{\n"
            "\"HKEY_CURRENT_USER\":{\"keys\":{\n"
            "\"Software\":{\"keys\":{\n"
            "\"A \\\"quoted\\\" name\":{\"values\":{\n"
            "\"S\":{\"type\":\"REG_SZ\",\"string\":\"x\"}}},\n"
            "\"B\":{\"values\":{\n"
            "\"D\":{\"type\":\"REG_DWORD\",\"number\":1}}}},\"values\":{\n"
            "\"Q\":{\"type\":\"REG_QWORD\",\"number\":578437695752307201}}}}}}}\n");
  const auto trees = ReadRegistryFile(text, {"HKEY_CURRENT_USER"});
  EXPECT_EQ(KeyToJson(*trees[0]), KeyToJson(root));
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
