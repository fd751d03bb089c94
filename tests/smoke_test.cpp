/*
 * Pins down the bare run: exact output, nothing on standard error, success.
 */
#include <gtest/gtest.h>

#include "support/Run.h"

TEST(Driver, NoArgumentPrintsOnlyTheBanner) {
    RunResult run = runBrelmox({});
    EXPECT_EQ(run.out, "c Brelmox 0.1\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}
