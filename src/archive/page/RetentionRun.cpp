/*
 * Turns the retention settings into a rule, the rule into a plan of call ids, and deletes those
 * calls from a local or a server archive. A plan is carried out only when its rule's key equals
 * the confirmed one or the user says yes. RecordRun writes the time of the run back to the
 * settings, where CheckNow reads it to tell whether the next run is due. Failed runs are not
 * recorded, so the timer tries them again at its next check.
 */
#include "archive/page/RetentionRun.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveFolder.h"
#include "archive/LocalCallStore.h"
#include "archive/server/ServerCallStore.h"
#include "Common/LogFile.h"
#include "platform/ResourceFormat.h"
#include "platform/Resources.h"
#include "ui/Seams.h"

#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace kp {
namespace {

// Another writer (an archiving run) finishes its batch within this.
constexpr int kLockTimeoutMs = 3000;

QString Format(int id, const QStringList& args)
{
    return FormatResString(LoadResString(id), args);
}

// Reads the settings afresh, so that a change made while the question was open is not overwritten
// by the caller's older copy. A null `confirmed` keeps the rule confirmed before; an empty but
// non-null one would replace it.
void RecordRun(const QDateTime& now, const QString& confirmed)
{
    CSettings* settings = CSettings::GetInstance();
    ArchiveRetentionSettings retention = settings->GetArchiveRetention();
    retention.lastRun = now;
    if (!confirmed.isNull())
        retention.confirmedRule = confirmed;
    settings->SetArchiveRetention(retention);
    settings->Save();
}

} // namespace

// An age that cannot be parsed falls back to a default rule; the two exceptions are still taken
// over.
archive::RetentionRule RuleFromSettings(const ArchiveRetentionSettings& settings)
{
    archive::RetentionRule rule = archive::ParseRetentionAge(settings.olderThan).value_or(archive::RetentionRule());
    rule.keepTag = settings.keepTag;
    rule.keepImportant = settings.keepImportant;
    return rule;
}

void RuleIntoSettings(const archive::RetentionRule& rule, ArchiveRetentionSettings* settings)
{
    settings->olderThan = archive::RetentionAgeText(rule);
    settings->keepTag = rule.keepTag;
    settings->keepImportant = rule.keepImportant;
}

QString RetentionAgeWords(const archive::RetentionRule& rule)
{
    const int id = rule.unit == archive::RetentionRule::Unit::Days ? ids::IDS_RETENTION_OLDER_DAYS
        : rule.unit == archive::RetentionRule::Unit::Months        ? ids::IDS_RETENTION_OLDER_MONTHS
                                                                   : ids::IDS_RETENTION_OLDER_YEARS;
    return Format(id, {QString::number(rule.amount)});
}

RetentionReport RunRetentionRule(QWidget* owner, const QString& archiveFolder, const QDateTime& now, bool announce)
{
    const QString folder = archiveFolder.isEmpty() ? archive::DefaultArchiveFolder() : archiveFolder;
    // Without a database file there is nothing to delete, so the run ends here, with no message
    // and no run recorded. A rule that is off goes on instead, to be reported as Off below.
    if (RuleFromSettings(CSettings::GetInstance()->GetArchiveRetention()).IsOn() &&
        !QFileInfo::exists(archive::DatabasePath(folder))) {
        RetentionReport report;
        report.outcome = RetentionReport::Outcome::NoArchive;
        return report;
    }
    archive::LocalCallStore store(folder);
    return RunRetentionRule(owner, store, now, announce);
}

RetentionReport RunRetentionRule(QWidget* owner, archive::CallStore& store, const QDateTime& now, bool announce)
{
    RetentionReport report;
    const ArchiveRetentionSettings settings = CSettings::GetInstance()->GetArchiveRetention();
    const archive::RetentionRule rule = RuleFromSettings(settings);
    // Ends a run: stores the outcome, logs it, and shows a message when asked to, on failure, or
    // when calls were deleted. Set report.deleted before calling it, or an unannounced run that
    // deleted calls says nothing.
    auto finish = [&](RetentionReport::Outcome outcome, const QString& text) {
        report.outcome = outcome;
        report.text = text;
        LOG_TRACE("Retention: %s", text);
        const bool failed = outcome == RetentionReport::Outcome::Failed;
        if (announce || failed || report.deleted > 0)
            Seams().ShowMessage(owner, LoadResString(ids::IDS_PRODUCT_NAME), text,
                                failed ? QMessageBox::Warning : QMessageBox::Information, QMessageBox::Ok);
        return report;
    };
    if (!rule.IsOn())
        return finish(RetentionReport::Outcome::Off, LoadResString(ids::IDS_RETENTION_OFF));
    // On a server the run deletes calls: a supervisor's right.
    if (store.IsServer()) {
        const archive::StoreRights rights = store.Rights();
        if (!rights.remove)
            return finish(RetentionReport::Outcome::Failed, Format(ids::IDS_RETENTION_FAILED, {rights.whyNotRemove}));
    }
    archive::RetentionPlan plan;
    {
        QString error;
        QSqlDatabase* db = store.Database(&error);
        if (!db || !archive::PlanRetention(*db, rule, now, &plan, &error))
            return finish(RetentionReport::Outcome::Failed, Format(ids::IDS_RETENTION_FAILED, {error}));
        // The deletion gives the local archive's space back: no reader left open.
        if (!store.IsServer())
            static_cast<archive::LocalCallStore&>(store).Reader().Close();
    }
    const QString age = RetentionAgeWords(rule);
    if (plan.ids.isEmpty()) {
        // Recorded without a key: the user has confirmed nothing yet, so an unconfirmed rule still
        // asks on the first run that finds old calls.
        RecordRun(now, QString());
        report.outcome = RetentionReport::Outcome::NothingOld;
        report.text = Format(ids::IDS_RETENTION_NOTHING, {age});
        LOG_TRACE("Retention: %s", report.text);
        if (announce)
            Seams().ShowMessage(owner, LoadResString(ids::IDS_PRODUCT_NAME), report.text, QMessageBox::Information,
                                QMessageBox::Ok);
        return report;
    }

    const QString key = archive::RetentionRuleKey(rule);
    // The key stands for the rule as confirmed. When it differs, the user is asked with the number
    // of calls and the plan's oldest and newest, and No is the default button.
    if (key != settings.confirmedRule) {
        const QString question =
            Format(ids::IDS_RETENTION_QUESTION, {age, QString::number(plan.ids.size()), plan.oldest, plan.newest});
        if (Seams().AskQuestion(owner, LoadResString(ids::IDS_PRODUCT_NAME), question, QMessageBox::Question,
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
            RecordRun(now, QString()); // asked again tomorrow, or when run by hand
            report.outcome = RetentionReport::Outcome::Declined;
            report.text = LoadResString(ids::IDS_RETENTION_DECLINED);
            LOG_TRACE("Retention: %s", report.text);
            return report;
        }
    }

    archive::DeletionOptions options;
    options.protectedCalls = archive::DeletionOptions::ProtectedCalls::Skip;
    options.reclaimSpace = true;
    // Deletes exactly the ids of the plan the question was about. Calls protected in the meantime
    // are skipped and come back in protectedIds.
    const archive::DeletionResult result = store.Delete(plan.ids, kLockTimeoutMs, options);
    using Outcome = archive::DeletionResult::Outcome;
    // Protected counts as a finished run, since skipped calls are expected here. The other
    // outcomes return before RecordRun, so neither the time nor the confirmation is kept.
    switch (result.outcome) {
    case Outcome::Done:
    case Outcome::Protected:
        break;
    case Outcome::Busy:
        return finish(RetentionReport::Outcome::Failed,
                      Format(ids::IDS_RETENTION_FAILED, {LoadResString(ids::IDS_ARCHIVE_BUSY)}));
    case Outcome::TooNew:
        return finish(RetentionReport::Outcome::Failed,
                      Format(ids::IDS_RETENTION_FAILED, {Format(ids::IDS_ARCHIVE_TOO_NEW, {store.Where()})}));
    case Outcome::Failed:
    case Outcome::NotAllowed:
        return finish(RetentionReport::Outcome::Failed, Format(ids::IDS_RETENTION_FAILED, {result.error}));
    }
    // Only now is the key kept as confirmed, so a first run that fails after a yes asks again.
    RecordRun(now, key);
    report.deleted = result.callsDeleted;
    report.recordingsRemoved = result.recordingsRemoved;
    report.protectedKept = int(result.protectedIds.size());
    QString text = Format(ids::IDS_RETENTION_DONE,
                          {QString::number(report.deleted), age, QString::number(report.recordingsRemoved)});
    if (report.protectedKept > 0)
        text +=
            QLatin1Char(' ') + Format(ids::IDS_RETENTION_PROTECTED_KEPT_NOW, {QString::number(report.protectedKept)});
    return finish(RetentionReport::Outcome::Done, text);
}

RetentionSchedule::RetentionSchedule(QWidget* owner, QObject* parent)
    : QObject(parent)
    , m_owner(owner)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kFirstCheckMs);
    // The timer is single-shot and restarted after CheckNow returns, so the hour counts from the
    // end of a check: a question left open from 12:02 to 12:40 puts the next check at 13:40.
    connect(m_timer, &QTimer::timeout, this, [this] {
        CheckNow();
        m_timer->start(kCheckEveryMs);
    });
    m_timer->start();
}

bool RetentionSchedule::CheckNow()
{
    // A run can wait on its question for long; a second call in that time must not start another.
    if (m_running)
        return false;
    const ArchiveRetentionSettings settings = CSettings::GetInstance()->GetArchiveRetention();
    if (!RuleFromSettings(settings).IsOn())
        return false;
    // A last run at 10:00 on Monday gives 84600 seconds at 9:30 on Tuesday, less than 86400, so it
    // waits; at 10:30 it runs. With no valid last run it runs at once.
    const QDateTime now = m_clock();
    // A clock set back counts as a day passed, so the rule is not stuck.
    if (settings.lastRun.isValid() && settings.lastRun <= now && settings.lastRun.secsTo(now) < 24 * 60 * 60)
        return false;
    m_running = true;
    RetentionReport report;
    const QString server = CSettings::GetInstance()->GetArchiveServer();
    // A folder set through SetArchiveFolder wins over the server setting.
    if (server.isEmpty() || !m_archiveFolder.isEmpty()) {
        report = RunRetentionRule(m_owner, m_archiveFolder, now, false);
    } else {
        // The office's archive: run by a supervisor's desk only (others
        // may not delete), connected through libpq's own secrets (no
        // question from a timer).
        archive::ServerCallStore store;
        QString error;
        // Gives up quietly: no message, no `ran` signal and no run recorded, so the next check
        // tries again. m_running must be cleared on this path too, or no later check would run.
        if (!store.Open(server, &error) || !store.Rights().remove) {
            m_running = false;
            return false;
        }
        report = RunRetentionRule(m_owner, store, now, false);
    }
    // Cleared before the signal, so that a slot connected to `ran` may call CheckNow again.
    m_running = false;
    emit ran(report);
    return true;
}

} // namespace kp
