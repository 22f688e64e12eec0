/*
 * Lets one modal progress run go at a time: the constructor claims g_running and opens the window,
 * and the destructor of that same object gives the flag back.
 */
#include "ui/ModalProgress.h"

#include "platform/Resources.h"

namespace kp {
namespace {

bool g_running = false;

} // namespace

ModalProgress::ModalProgress(const QString& status, bool cancelOffered)
{
    if (g_running)
        return;
    g_running = true;
    m_window.emplace(LoadResString(ids::IDS_TASK_IN_PROGRESS));
    m_window->EnableCancelButton(cancelOffered);
    m_window->SetProgressRange(0, 100, 1);
    m_window->SetStatusText(status);
    m_window->PumpPendingMessages();
    m_window->BeginModal();
}

ModalProgress::~ModalProgress()
{
    // A refused run has no window and must leave the flag to its holder.
    if (!m_window)
        return;
    End();
    g_running = false;
}

void ModalProgress::End()
{
    if (m_window)
        m_window->DestroyWindow(); // enables the main window again
}

} // namespace kp
