#pragma once
// kp::Progress for work on a thread of its own: the work reports to it from
// there, and the thread of the display hands what was reported on to the
// display (ShowOn), and the display's cancel back to the work.

#include "platform/Progress.h"

#include <QString>

#include <atomic>
#include <mutex>

namespace kp {

class SharedProgress final : public Progress {
public:
    // The work's side, from its thread.
    void SetPos(int position) override { m_position.store(position); }
    void SetSteps(qint64 done, qint64 total) override;
    void PumpPendingMessages() override { } // nothing to paint on the work's thread
    void SetStatusText(const QString& text) override;
    bool IsCancelled() const override { return m_cancelled.load(); }
    void EnableCancel(bool enabled) override;

    // From any thread.
    void Cancel() { m_cancelled.store(true); }
    // The steps done so far (SetSteps).
    qint64 Done() const { return m_done.load(); }

    // From the display's thread: a cancelled display cancels the work and is
    // left alone; otherwise it gets the status text and whether a cancel is
    // offered when the work changed them since the last call, and the
    // position.
    void ShowOn(Progress& display);

private:
    std::atomic<int> m_position{0};
    std::atomic<qint64> m_done{0};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex; // guards what follows
    QString m_statusText;
    bool m_statusChanged = false;
    bool m_cancelOffered = true;
    bool m_cancelChanged = false;
};

} // namespace kp
