#include "platform/expand_environment.h"

#include <gtest/gtest.h>

namespace tavlin::platform {
namespace {

TEST(ExpandEnvironmentTest, ReplacesDefinedReferencesAndKeepsTheRest) {
  const auto lookup = [](std::string_view name) -> std::optional<std::string> {
    if (name == "ProgramFiles") return std::string("C:\\Program Files");
    if (name == "EMPTY") return std::string();
    return std::nullopt;
  };
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%ProgramFiles%\\Browser\\b.exe", "C:\\Program Files\\Browser\\b.exe"},
      {"\"%ProgramFiles%\\x.exe\" %1", "\"C:\\Program Files\\x.exe\" %1"},
      {"%UNDEFINED%\\x", "%UNDEFINED%\\x"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"a%EMPTY%b", "ab"},
      {"%ProgramFiles%%ProgramFiles%", "C:\\Program FilesC:\\Program Files"},
      {"no references", "no references"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandPercentReferences(c.in, lookup), c.out) << c.in;
}

}  // namespace
}  // namespace tavlin::platform
