#pragma once
// The retention rule as the user meets it: set on the Archive page (kept in
// config.xml), run on request and once a day while the program runs. The
// first run after the rule is set or changed shows what it would delete
// (how many calls, the oldest and the newest) and asks; every run reports
// what it deleted.

#include "archive/ArchiveRetention.h"
#include "archive/CallStore.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class QWidget;

namespace kp {

// The rule that `settings` hold; off when their age cannot be read.
archive::RetentionRule RuleFromSettings(const ArchiveRetentionSettings& settings);
// `rule` into `settings`, leaving what the user confirmed and the last run.
void RuleIntoSettings(const archive::RetentionRule& rule, ArchiveRetentionSettings* settings);
// "older than 1 year" for the texts.
QString RetentionAgeWords(const archive::RetentionRule& rule);

struct RetentionReport {
    enum class Outcome { Off, NoArchive, NothingOld, Declined, Done, Failed };
    Outcome outcome = Outcome::Off;
    int deleted = 0;
    int recordingsRemoved = 0;
    int protectedKept = 0; // protected since the plan was made
    QString text;          // for the user (the status line, a message box)
};

// Runs the rule of the settings (CSettings) over the archive in
// `archiveFolder` at `now`: asks first when the rule is not yet confirmed,
// deletes, and records the run in the settings. The question and, when
// `announce`, the report are shown through the seams, owned by `owner`.
RetentionReport RunRetentionRule(QWidget* owner, const QString& archiveFolder, const QDateTime& now, bool announce);
// The same over `store` (the page's server archive; on a server only a
// supervisor may run it).
RetentionReport RunRetentionRule(QWidget* owner, archive::CallStore& store, const QDateTime& now, bool announce);

// Once a day while the program runs: looks every hour (and shortly after
// start) whether a day has passed since the last run, and runs the rule.
class RetentionSchedule : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstCheckMs = 2 * 60 * 1000;
    static constexpr int kCheckEveryMs = 60 * 60 * 1000;

    RetentionSchedule(QWidget* owner, QObject* parent = nullptr);

    // Tests: the archive folder (default: this user's, or the server of
    // the ArchiveServer setting) and the clock.
    void SetArchiveFolder(const QString& folder) { m_archiveFolder = folder; }
    void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Runs the rule when it is on and a day has passed since its last run.
    // True when it ran.
    bool CheckNow();

signals:
    void ran(const kp::RetentionReport& report);

private:
    QWidget* m_owner;
    QString m_archiveFolder;
    std::function<QDateTime()> m_clock;
    QTimer* m_timer = nullptr;
    bool m_running = false;
};

} // namespace kp
