/*
 * Checks that NoDestructor passes its arguments on to the object it holds and that leaving the
 * scope does not destroy that object.
 */
#include "base/no_destructor.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlin {
namespace {

struct Counted {
  explicit Counted(int* destroyed, std::string text = "built") : destroyed_(destroyed), text_(std::move(text)) {}
  // Counts through a pointer, so the tally outlives the object.
  ~Counted() { ++*destroyed_; }
  int* destroyed_;
  std::string text_;
};

TEST(NoDestructor, BuildsItsObjectOnceAndNeverDestroysIt) {
  int destroyed = 0;
  {
    NoDestructor<Counted> kept(&destroyed, "given");
    EXPECT_EQ(kept->text_, "given");
    EXPECT_EQ((*kept).destroyed_, &destroyed);
  }
  EXPECT_EQ(destroyed, 0);
  static_assert(std::is_trivially_destructible_v<NoDestructor<Counted>>);
}

}  // namespace
}  // namespace tavlin
