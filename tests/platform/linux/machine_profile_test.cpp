#include "platform/linux/machine_profile.h"

#include <gtest/gtest.h>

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
  EXPECT_THROW(ParseMachineProfile("{\"location\": ", "p.json"), std::runtime_error);
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
