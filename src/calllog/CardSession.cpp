/*
 * Keeps the drive root and the loaded calls as separate states, since either can change without
 * the other. The changing methods store first and signal afterwards, so a listener already reads
 * the new state.
 */
#include "calllog/CardSession.h"

#include "calllog/CallFileOps.h"

namespace kp {

CardSession::CardSession(QObject* parent) : QObject(parent) { }

CardSession::~CardSession() = default;

void CardSession::SetDriveRoot(const QString& root)
{
    if (root == m_driveRoot)
        return;
    m_driveRoot = root;
    emit driveRootChanged(m_driveRoot);
}

bool CardSession::LoadLog(const QString& path)
{
    if (!m_calls.Load(path))
        return false;
    emit logChanged();
    return true;
}

void CardSession::ForgetLog()
{
    m_calls.Clear();
    emit logChanged();
}

QString CardSession::RecordingsRoot() const
{
    if (m_driveRoot.isEmpty())
        return {};
    return CallFileOps::LogFolder(m_calls.LoadedPath());
}

bool CardSession::HasDriveRootLog() const
{
    // The folders are compared as text, so both must be spelled alike.
    return !m_driveRoot.isEmpty() && CallFileOps::LogFolder(m_calls.LoadedPath()) == m_driveRoot;
}

} // namespace kp
