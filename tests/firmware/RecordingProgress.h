#pragma once
// A progress display for the firmware update that records what it is told.

#include "platform/Progress.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace kptest {

class RecordingProgress : public kp::Progress {
public:
    void SetPos(int position) override
    {
        positions.push_back(position);
        if (onPos)
            onPos(position);
    }
    void PumpPendingMessages() override
    {
        ++pumps;
        if (onPump)
            onPump();
    }
    void SetStatusText(const QString& text) override { statuses << text; }
    bool IsCancelled() const override { return cancelled; }
    void EnableCancel(bool enabled) override { cancelOffered.push_back(enabled); }

    std::vector<int> positions;
    QStringList statuses;
    int pumps = 0;
    bool cancelled = false;
    std::vector<bool> cancelOffered; // each EnableCancel, in order
    // Run inside the update, as a pump would: at each new position, and at
    // each pump.
    std::function<void(int)> onPos;
    std::function<void()> onPump;
};

} // namespace kptest
