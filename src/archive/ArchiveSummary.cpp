/*
 * Puts the outcome of an archiving run into words for the user: the inner Text chooses the message
 * by outcome, and SummaryText adds to it what can happen beside any outcome, repaired recordings
 * and a failed backup.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveSummary.h"

#include "platform/ResourceFormat.h"
#include "platform/Resources.h"

namespace kp::archive {

namespace {

QString Text(const ArchiveSummary& s);

} // namespace

QString SummaryText(const ArchiveSummary& s)
{
    QString text = Text(s);
    if (s.recordingsRepaired > 0)
        text += QLatin1Char(' ') +
            FormatResString(LoadResString(ids::IDS_ARCHIVE_REPAIRED), {QString::number(s.recordingsRepaired)});
    // The backup is judged apart from the run: a run that ended well still gets a second paragraph
    // when backupError is set, and backupFolder appears only there.
    if (s.backupError.isEmpty())
        return text;
    return text + QStringLiteral("\n\n") +
        FormatResString(LoadResString(ids::IDS_ARCHIVE_BACKUP_FAILED), {s.backupFolder, s.backupError});
}

namespace {

QString Text(const ArchiveSummary& s)
{
    using Outcome = ArchiveSummary::Outcome;
    if (s.outcome == Outcome::Busy)
        return LoadResString(ids::IDS_ARCHIVE_BUSY);
    if (s.outcome == Outcome::TooNew)
        return FormatResString(LoadResString(ids::IDS_ARCHIVE_TOO_NEW), {s.archiveFolder});
    // Built after Busy and TooNew have returned, as their messages carry no figures. A cancelled
    // or failed run shows it below its own paragraph.
    const QString counts = FormatResString(LoadResString(ids::IDS_ARCHIVE_SUMMARY),
                                           {QString::number(s.added), QString::number(s.alreadyArchived),
                                            QString::number(s.recordingsMissing + s.recordingsUnsafe)});
    if (s.outcome == Outcome::Cancelled)
        return LoadResString(ids::IDS_ARCHIVE_CANCELLED) + QStringLiteral("\n\n") + counts;
    if (s.outcome == Outcome::Failed || s.outcome == Outcome::NotAllowed)
        return FormatResString(LoadResString(ids::IDS_ARCHIVE_FAILED), {s.archiveFolder, s.error}) +
            QStringLiteral("\n\n") + counts;
    return counts;
}

} // namespace

} // namespace kp::archive
