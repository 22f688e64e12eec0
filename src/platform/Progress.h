#pragma once
// What long work reports its progress to: the firmware update, archiving and
// the export (and new long work too: docs/CONVENTIONS.md). The window that
// shows it lives in the user interface (ui/ModalProgress); the work sees only
// this, so that it runs without widgets in tests and tools. Work on another
// thread reports to a SharedProgress (platform/SharedProgress.h), which the
// window's thread hands on.

#include <QString>
#include <QtGlobal>

namespace kp {

class Progress {
public:
    virtual ~Progress() = default;

    // Position of the bar, 0 to 100.
    virtual void SetPos(int position) = 0;
    // Work of counted steps (calls archived) reports `done` of `total`; the
    // display shows the share.
    virtual void SetSteps(qint64 done, qint64 total) { SetPos(total > 0 ? int(done * 100 / total) : 0); }
    // Lets the user interface repaint and see input while the work blocks
    // its thread.
    virtual void PumpPendingMessages() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    // The user cancelled; the work decides what it can still stop.
    virtual bool IsCancelled() const = 0;
    // Whether the display offers the user a way to cancel now.
    virtual void EnableCancel(bool enabled) = 0;
};

// A stretch of another display's bar: 0 to 100 here is `from` to `from` +
// `span` there (the second half of a two-part job). The rest goes through.
class ProgressPart final : public Progress {
public:
    ProgressPart(Progress& whole, int from, int span) : m_whole(whole), m_from(from), m_span(span) { }

    void SetPos(int position) override { m_whole.SetPos(m_from + position * m_span / 100); }
    void PumpPendingMessages() override { m_whole.PumpPendingMessages(); }
    void SetStatusText(const QString& text) override { m_whole.SetStatusText(text); }
    bool IsCancelled() const override { return m_whole.IsCancelled(); }
    void EnableCancel(bool enabled) override { m_whole.EnableCancel(enabled); }

private:
    Progress& m_whole;
    int m_from;
    int m_span;
};

} // namespace kp
