/*
 * Stores 5 under a relative path and reads it back through the matching absolute path.
 */
#include <gtest/gtest.h>

#include "framework/values/tests/values_fixture.h"

namespace tuvo {
TEST(Smoke, Builds) {
  test::EnsureValuesSetup();
  UtilValues tree(0, kValuesTree, kMakeOwning);
  EXPECT_TRUE(tree.PutValue("x/y/z", UtilTypedValue(5, 0, kMakeOwning)));
  EXPECT_EQ(tree.GetLong("/x/y/z"), 5);
}
}  // namespace tuvo
