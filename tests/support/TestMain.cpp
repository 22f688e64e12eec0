// One main for every test program: a QApplication on the offscreen platform
// (set by CTest) so that core and widget tests alike can use event loops,
// timers and widgets.
#include "support/SkippedExitCode.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A build that cannot run this test says why and counts it as skipped.
    if (kptest::SkipRequested())
        return KP_TEST_SKIPPED_EXIT_CODE;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return kptest::ExitCode(RUN_ALL_TESTS());
}
