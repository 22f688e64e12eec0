#pragma once
// A test program whose every test that ran was skipped (no right to mount,
// say) ends with KP_TEST_SKIPPED_EXIT_CODE, which CTest reports as skipped
// rather than passed. One that ran nothing at all still ends with 0.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace kptest {

// True (after saying why) when the build cannot run this test program: the
// test's environment names the reason in KP_TEST_SKIP. The program then
// ends with KP_TEST_SKIPPED_EXIT_CODE.
inline bool SkipRequested()
{
    const char* reason = std::getenv("KP_TEST_SKIP");
    if (!reason || !*reason)
        return false;
    std::printf("[  SKIPPED ] %s\n", reason);
    return true;
}

inline int ExitCode(int runAllTestsResult)
{
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (runAllTestsResult == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0)
        return KP_TEST_SKIPPED_EXIT_CODE;
    return runAllTestsResult;
}

} // namespace kptest
