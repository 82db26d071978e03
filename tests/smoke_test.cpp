/*
 * Calls two exports with zero arguments, expecting 1 from both and a cleared output value from
 * ZAMPREUNSEG.
 */
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/wpdoc.h"
#include "zamwp/zamwp.h"

namespace {

using EntryPointTest = zt::HostTest;

TEST_F(EntryPointTest, NoOpExportsReportSuccessAndClearTheirValue) {
  EXPECT_EQ(ZAMPOSTSEG(0, 0, 0, 0, 0, 0), 1);
  // Starts nonzero so that the zero must come from the call.
  std::uint16_t value = 7;
  EXPECT_EQ(ZAMPREUNSEG(0, 0, 0, 0, 0, 0, &value), 1);
  EXPECT_EQ(value, 0);
}

}  // namespace
