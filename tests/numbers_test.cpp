#include "display/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using numbers::Extended;
using numbers::Real48;

TEST(Placeholder, Builds) { EXPECT_EQ(Real48::FromExtended(1.0L).ToExtended(), 1.0L); }

}  // namespace
