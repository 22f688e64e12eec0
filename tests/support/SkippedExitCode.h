#pragma once
// A test program whose every test that ran was skipped (no right to mount,
// say) ends with KP_TEST_SKIPPED_EXIT_CODE, which CTest reports as skipped
// rather than passed. One that ran nothing at all still ends with 0.

#include <gtest/gtest.h>

namespace kptest {

inline int ExitCode(int runAllTestsResult)
{
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (runAllTestsResult == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0)
        return KP_TEST_SKIPPED_EXIT_CODE;
    return runAllTestsResult;
}

} // namespace kptest
