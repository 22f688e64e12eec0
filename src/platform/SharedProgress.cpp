/*
 * Carries progress from a working thread to the thread of a display. Numbers and the cancel flag
 * travel as atomics; the text and the cancel offer share a mutex with their changed flags. Only
 * the latest value is kept between two ShowOn calls.
 */
#include "platform/SharedProgress.h"

#include <optional>

namespace kp {

void SharedProgress::SetSteps(qint64 done, qint64 total)
{
    m_done.store(done);
    // Whole percent, rounded down: 3 of 8 gives 300 / 8 = 37.
    m_position.store(total > 0 ? int(done * 100 / total) : 0);
}

void SharedProgress::SetStatusText(const QString& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_statusText = text;
    m_statusChanged = true;
}

void SharedProgress::EnableCancel(bool enabled)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelOffered = enabled;
    m_cancelChanged = true;
}

void SharedProgress::ShowOn(Progress& display)
{
    if (display.IsCancelled()) {
        Cancel();
        return;
    }
    // Taken out first: the display is not called under the lock the work
    // waits for.
    std::optional<QString> status;
    std::optional<bool> cancelOffered;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_statusChanged)
            status = m_statusText;
        if (m_cancelChanged)
            cancelOffered = m_cancelOffered;
        // Cleared under the lock that covered the copying, so a later report sets its flag again
        // for the next call.
        m_statusChanged = m_cancelChanged = false;
    }
    if (status)
        display.SetStatusText(*status);
    if (cancelOffered)
        display.EnableCancel(*cancelOffered);
    display.SetPos(m_position.load());
}

} // namespace kp
