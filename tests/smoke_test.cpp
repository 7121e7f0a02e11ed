/*
 * Expects 41 from the first crt::rand() call, before any seeding.
 */
#include <gtest/gtest.h>

#include "afx.h"

TEST(Platform, RandStartsUnseeded) { EXPECT_EQ(crt::rand(), 41); }
