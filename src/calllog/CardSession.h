#pragma once
// The card in use as the program knows it: its drive root (the folder where
// the calls' recordings are looked for) and the call log loaded from it. The
// main window owns the one session and hands it to the pages and commands,
// which hear of its changes instead of reading the root back from the
// settings.

#include "calllog/CallList.h"

#include <QObject>
#include <QString>

namespace kp {

class CardSession : public QObject {
    Q_OBJECT
public:
    explicit CardSession(QObject* parent = nullptr);
    ~CardSession() override;

    // The card's root folder, ending in '/'; empty while there is no card.
    QString DriveRoot() const { return m_driveRoot; }
    // Emits driveRootChanged when `root` differs from the root kept.
    void SetDriveRoot(const QString& root);

    // The calls of the log loaded last; none once it was forgotten.
    CCallList& Calls() { return m_calls; }
    const CCallList& Calls() const { return m_calls; }
    // Reads the log at `path` in place of the calls. On failure the calls
    // stay as they were and Calls().LastError() says why.
    bool LoadLog(const QString& path);
    // Forgets the calls and the log they came from (the card went away).
    void ForgetLog();

    // The folder below which the loaded calls' recordings lie, or empty when
    // they must not be touched: without a drive root, names without their
    // folder are never acted on. With one, the recordings lie beside the log
    // that was loaded (after an Import that could not be read, the calls are
    // still the previous log's, whose recordings are not in the new folder).
    QString RecordingsRoot() const;
    // The calls are the drive root's own log: a card (or an imported folder)
    // is loaded. A card pulled has emptied the root; a newer card whose log
    // could not be read is not the log loaded.
    bool HasDriveRootLog() const;

signals:
    void driveRootChanged(const QString& driveRoot);
    // A log was loaded, or the calls were forgotten.
    void logChanged();

private:
    QString m_driveRoot;
    CCallList m_calls;
};

} // namespace kp
