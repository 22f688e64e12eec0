#pragma once
// The main window's volumes for tests: a mountinfo file the test writes, read
// by the startup scan and watched for changes, and arrival workers that probe
// twice without sleeping.

#include "app/KovSDRecorderDlg.h"
#include "platform/MountWatcher.h"

#include <memory>

namespace apptest {

inline CKovSDRecorderDlg::CardSources FakeCardSources(const QString& mountInfoPath)
{
    CKovSDRecorderDlg::CardSources sources;
    sources.volumes = std::make_shared<kp::MountInfoVolumeSource>(mountInfoPath);
    sources.mountInfoPath = mountInfoPath;
    kp::ArrivalTiming timing;
    timing.maxProbes = 2;
    timing.sleep = [](std::chrono::milliseconds) {};
    sources.arrivalTiming = timing;
    return sources;
}

} // namespace apptest
