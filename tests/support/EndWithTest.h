#pragma once
// Every program a test starts ends with the test, whatever the outcome: a
// QProcess kills its program when it goes, and this has the kernel kill it
// when the test program itself dies (a crash, CTest's time-out), which no
// destructor sees.

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>

namespace kptest {

// Call before `process` starts.
inline void EndWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace kptest
