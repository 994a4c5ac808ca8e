/*
 * Registers one test with an empty body, which passes whenever run.
 */
#include <gtest/gtest.h>
TEST(Win32Port, Placeholder) {}
