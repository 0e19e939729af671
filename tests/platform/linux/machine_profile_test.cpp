/*
 * Feeds ParseMachineProfile texts that it must accept or refuse and checks the error messages.
 * Each checked message starts with the profile's origin, here "p.json", followed by the kind of
 * fault. Content of the profile must stay out of the syntax error, since a profile can hold
 * network names.
 */
#include "platform/linux/machine_profile.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlin::platform::linux_standin {
namespace {

TEST(MachineProfileTest, AProfileThatIsNotAJsonObjectIsRefusedWithItsOrigin) {
  EXPECT_NO_THROW(ParseMachineProfile("{}", "p.json"));
  try {
    ParseMachineProfile("[1]", "p.json");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "machine profile p.json: the top level must be an object");
  }
  // The text breaks off after a colon, so it is a syntax error rather than a wrong top level.
  EXPECT_THROW(ParseMachineProfile("{\"location\": ", "p.json"), std::runtime_error);
}

TEST(MachineProfileTest, ErrorsSayWhereAndWhatKindWithoutQuotingTheProfile) {
  try {
    // The stray x comes right after the network name, where a message that quoted the nearby text
    // would reveal it.
    ParseMachineProfile(R"({"wifi": {"interfaces": [{"ssid": "MySecretNet" x}]}})", "p.json");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("machine profile p.json: not valid JSON at byte ", 0), 0u) << e.what();
    EXPECT_EQ(std::string(e.what()).find("MySecret"), std::string::npos) << e.what();
  }
}

TEST(MachineProfileTest, AProfileNestedDeeperThanItsSectionsNeedIsRefused) {
  // Its sections nest six levels; copies of a far deeper tree would
  // exhaust the stack.
  EXPECT_NO_THROW(ParseMachineProfile(
      R"({"wifi": {"interfaces": [{"networks": [{"bssid": "00:11:22:33:44:55"}]}]}})", "p.json"));
  // The brackets are balanced and the text is valid JSON, so the depth limit alone can refuse it.
  const std::string deep = "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  try {
    ParseMachineProfile(deep, "p.json");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "machine profile p.json: nested deeper than " + std::to_string(kMaxProfileDepth) + " levels");
  }
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
