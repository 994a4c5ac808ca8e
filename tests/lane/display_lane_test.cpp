#include <gtest/gtest.h>
TEST(DisplayOnRealLine, Placeholder) {}
