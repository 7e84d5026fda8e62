/*
 * Holds one test that passes whenever the test program builds and runs.
 */
#include <gtest/gtest.h>
TEST(Build, Compiles) { EXPECT_TRUE(true); }
