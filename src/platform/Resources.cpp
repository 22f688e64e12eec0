/*
 * Supplies the program's texts and pictures, asking a loaded branding library first. Load keeps
 * the library's handle and the addresses of its exported functions in one shared record; String,
 * DialogText and Picture call through that record and report a miss when the function is absent or
 * returns null. On a miss LoadResString falls back on the built-in table and LoadDialogText on its
 * caller's text, while Picture gives an empty array. Load belongs before the first text is
 * fetched, since texts already handed out are copies and keep their wording. Nothing here locks,
 * so Load and ResetForTests must not run while another thread reads.
 */
#include "platform/Resources.h"

#include "platform/BrandingApi.h"

#include <QHash>
#include <QLibrary>

namespace kp {
namespace {

// The state that the ResourceModule methods share. A null function pointer means either that no
// library is loaded or that the loaded one does not export that function. The readers treat both
// cases alike, so a library may brand the strings and leave dialog texts and pictures alone.
struct Branding {
    // Kept for the whole run. Deleting it does not unload the library (only
    // QLibrary::unload would), so strings and pictures handed out stay valid.
    QLibrary* library = nullptr;
    // These addresses point into the mapped library, not into the QLibrary object, so they hold
    // for as long as the library stays mapped.
    KpBrandingStringFn string = nullptr;
    KpBrandingDialogTextFn dialogText = nullptr;
    KpBrandingPictureFn picture = nullptr;
};

// Hands the record out by reference: what Load and ResetForTests write through it is what the next
// read sees.
Branding& branding()
{
    // Being local to the function, the record is ready whichever static object asks for it first.
    // Its pointers are null until a Load succeeds.
    static Branding b;
    return b;
}

// The built-in English texts by id. Those with %d or %s are stored unfilled, in the form that
// FormatResString fills strictly in order, so a reworded text must keep the number and order of
// its placeholders: in "Exported %d calls to %s" the count has to come before the place. In texts
// for Qt menus and controls a single "&" marks the letter that works as the keyboard shortcut.
const QHash<int, QString>& builtInStrings()
{
    // Filled on the first call and constant afterwards, so that the reference returned stays good
    // for the program's run and several threads may look texts up at once. An id entered twice
    // raises no error: the later entry replaces the earlier one. The entries keyed by plain
    // numbers are found like the named ones, so 129 gives "Dir"; a new named id must not share a
    // value with them.
    static const QHash<int, QString> table = {
        {ids::IDS_ABOUT, QStringLiteral("About")},
        {ids::IDS_CALL_LOG, QStringLiteral("Call Log")},
        {ids::IDS_DESKTOP_PRODUCT, QStringLiteral("Kov Desktop")},
        {ids::IDS_TASK_IN_PROGRESS, QStringLiteral("Task in progress...")},
        {ids::IDS_PRODUCT_NAME, QStringLiteral("Kov Parlex")},
        {129, QStringLiteral("Dir")},
        {130, QStringLiteral("Rec")},
        {131, QStringLiteral("Imp")},
        {132, QStringLiteral("Date/Time")},
        {133, QStringLiteral("Caller Id")},
        {134, QStringLiteral("Call Duration")},
        {135, QStringLiteral("Rec Duration")},
        {136, QStringLiteral("Filename")},
        {ids::IDS_INCOMING_CALL, QStringLiteral("Incoming Call")},
        {ids::IDS_UNANSWERED_CALL, QStringLiteral("Unanswered Call")},
        {ids::IDS_OUTGOING_CALL, QStringLiteral("Outgoing Call")},
        {ids::IDS_MEMO, QStringLiteral("Memo")},
        {ids::IDS_RECORDED, QStringLiteral("Recorded")},
        {ids::IDS_IMPORTANT, QStringLiteral("Important")},
        {ids::IDS_NO_CALLS, QStringLiteral("No calls to display")},
        {ids::IDS_UNABLE_TO_LAUNCH_PLAYER, QStringLiteral("Unable to launch player")},
        {ids::IDS_OPEN_PARLEX, QStringLiteral("Open Parlex")},
        {ids::IDS_VERSION, QStringLiteral("Version:")},
        {ids::IDS_BROWSE_FOR_FOLDER, QStringLiteral("Browse For Folder")},
        {ids::IDS_BROWSE_TOOLTIP, QStringLiteral("Select the location the calls are stored")},
        {ids::IDS_COPIED_N_OF_M, QStringLiteral("Copied %d of %d files")},
        {ids::IDS_CONFIRM_DELETE, QStringLiteral("This will delete %d call(s)\n\nAre you sure?")},
        {ids::IDS_COMPANY_NAME, QStringLiteral("Keldane")},
        // The maker's addresses are branding values; these are the program's
        // own neutral defaults.
        {ids::IDS_LINK_NEWS, QStringLiteral("https://www.keldane.example/news.htm")},
        {ids::IDS_LINK_SOLUTIONS, QStringLiteral("https://www.keldane.example/solutions.htm")},
        {ids::IDS_LINK_REGISTER, QStringLiteral("https://www.keldane.example/register/index.htm")},
        {ids::IDS_LINK_SALES_EUROPE, QStringLiteral("mailto:sales.europe@keldane.example")},
        {ids::IDS_LINK_SUPPORT, QStringLiteral("mailto:support@keldane.example")},
        {ids::IDS_LINK_SALES_USA, QStringLiteral("mailto:sales.usa@keldane.example")},
        {ids::IDS_SCANNING, QStringLiteral("Scanning...")},
        {ids::IDS_CALL_LOG_NOT_REWRITTEN,
         QStringLiteral("The call log %s could not be rewritten:\n%s\n\nNo calls were deleted.")},
        {ids::IDS_FIRMWARE_ON_CARD,
         QStringLiteral("Firmware %s is now on the card.\n\nThe card can be put back in the recorder.")},
        {ids::IDS_CARD_CHANGED_DURING_QUESTION,
         QStringLiteral("The card or its call log changed while the question was open.\n\nNo calls were deleted.")},
        {ids::IDS_RECORDINGS_LEFT_ON_CARD,
         QStringLiteral("The calls were deleted from the call log, but %d recording(s) could not be deleted and "
                        "stay on the card:\n%s")},
        {ids::IDS_ARCHIVE_CALLS, QStringLiteral("Archive Calls")},
        {ids::IDS_ARCHIVE_ON_ATTACH, QStringLiteral("Archive New Calls When the Card Is Attached")},
        {ids::IDS_ARCHIVING_CALLS, QStringLiteral("Archiving calls...")},
        {ids::IDS_WAITING_FOR_ARCHIVE,
         QStringLiteral("Waiting for the call archive, which another program is using...")},
        {ids::IDS_ARCHIVE_SUMMARY,
         QStringLiteral("Archived %d new calls, %d were already archived; %d recordings missing on the card")},
        {ids::IDS_ARCHIVE_CANCELLED, QStringLiteral("Archiving was cancelled; the calls archived so far are kept.")},
        {ids::IDS_ARCHIVE_FAILED, QStringLiteral("The call archive in %s could not be written:\n%s")},
        {ids::IDS_ARCHIVE_BUSY,
         QStringLiteral("The call archive is in use by another program. Try again when it has finished.")},
        {ids::IDS_ARCHIVE_TOO_NEW,
         QStringLiteral("The call archive in %s was made by a newer version of the program. It can be read, but "
                        "not added to.")},
        {ids::IDS_ARCHIVE_TAB, QStringLiteral("Archive")},
        {ids::IDS_COLUMN_NOTE, QStringLiteral("Note")},
        {ids::IDS_ARCHIVE_SEARCH_HINT, QStringLiteral("Number or note (Ctrl+F)")},
        {ids::IDS_ARCHIVE_FROM, QStringLiteral("From")},
        {ids::IDS_ARCHIVE_TO, QStringLiteral("To")},
        {ids::IDS_ARCHIVE_ANY_DATE, QStringLiteral("Any day")},
        {ids::IDS_ARCHIVE_ALL_DIRECTIONS, QStringLiteral("All Calls")},
        {ids::IDS_ARCHIVE_RECORDED_ONLY, QStringLiteral("Recorded Only")},
        {ids::IDS_ARCHIVE_IMPORTANT_ONLY, QStringLiteral("Important Only")},
        {ids::IDS_ARCHIVE_COUNT, QStringLiteral("%d call(s)")},
        {ids::IDS_ARCHIVE_PLAY, QStringLiteral("Play")},
        {ids::IDS_ARCHIVE_PAUSE, QStringLiteral("Pause")},
        {ids::IDS_ARCHIVE_EXPORT, QStringLiteral("Export...")},
        {ids::IDS_ARCHIVE_DELETE, QStringLiteral("Delete")},
        {ids::IDS_ARCHIVE_DELETE_QUESTION,
         QStringLiteral("Delete %d call(s) from the archive?\n\nTheir recordings are removed too, unless another "
                        "archived call has the same recording.")},
        {ids::IDS_ARCHIVE_NO_RECORDING, QStringLiteral("This call has no recording in the archive.")},
        {ids::IDS_ARCHIVE_CANNOT_PLAY, QStringLiteral("The recording cannot be played: %s")},
        {ids::IDS_ARCHIVE_NONE_YET,
         QStringLiteral("There is no call archive yet. Archive Calls starts one: the button on this page, or the Call "
                        "Log page's list menu.")},
        {ids::IDS_ARCHIVE_UNREADABLE, QStringLiteral("The call archive cannot be read: %s")},
        {ids::IDS_ARCHIVE_EXPORTING, QStringLiteral("Exporting calls...")},
        {ids::IDS_ARCHIVE_EXPORTED, QStringLiteral("Exported %d calls to %s")},
        {ids::IDS_ARCHIVE_EXPORT_FAILED, QStringLiteral("The calls could not be exported to %s:\n%s")},
        {ids::IDS_ARCHIVE_DELETE_FAILED, QStringLiteral("The calls could not be deleted from the archive:\n%s")},
        {ids::IDS_ARCHIVE_EXPORT_TITLE, QStringLiteral("Export Calls")},
        {ids::IDS_ARCHIVE_ZIP_FILES, QStringLiteral("Zip archives")},
        {ids::IDS_ARCHIVE_NOTE_FAILED, QStringLiteral("The note could not be saved: %s")},
        {ids::IDS_ARCHIVE_NO_PLAYER, QStringLiteral("Playback is not available: %s")},
        {ids::IDS_ARCHIVE_VERIFY, QStringLiteral("Verify")},
        {ids::IDS_ARCHIVE_BACKUP_AFTER, QStringLiteral("Back Up the Archive After Each Archiving")},
        {ids::IDS_ARCHIVE_BACKUP_FOLDER,
         QStringLiteral("Choose the folder to back the archive up into (a second disk or a network share):")},
        {ids::IDS_ARCHIVE_BACKUP_FAILED, QStringLiteral("The archive could not be backed up to %s:\n%s")},
        {ids::IDS_ARCHIVE_REPAIRED,
         QStringLiteral("%d recordings missing or damaged in the archive were stored again from the card.")},
        {ids::IDS_ARCHIVE_VERIFYING, QStringLiteral("Checking the archive...")},
        {ids::IDS_ARCHIVE_EXPORT_LEFT_OUT,
         QStringLiteral("%d calls were left out, since their recordings are missing or damaged in the archive:\n%s")},
        {ids::IDS_ARCHIVE_STATISTICS, QStringLiteral("S&tatistics")},
        {ids::IDS_ARCHIVE_PERIOD, QStringLiteral("&Period:")},
        {ids::IDS_ARCHIVE_PERIOD_AUTOMATIC, QStringLiteral("Automatic")},
        {ids::IDS_ARCHIVE_PERIOD_DAYS, QStringLiteral("Days")},
        {ids::IDS_ARCHIVE_PERIOD_WEEKS, QStringLiteral("Weeks")},
        {ids::IDS_ARCHIVE_PERIOD_MONTHS, QStringLiteral("Months")},
        {ids::IDS_ARCHIVE_CALLS_PER_DAY, QStringLiteral("Calls per day")},
        {ids::IDS_ARCHIVE_CALLS_PER_WEEK, QStringLiteral("Calls per week")},
        {ids::IDS_ARCHIVE_CALLS_PER_MONTH, QStringLiteral("Calls per month")},
        {ids::IDS_ARCHIVE_WEEKDAY_HOUR, QStringLiteral("Calls by day of the week and hour")},
        {ids::IDS_ARCHIVE_TOP_CALLERS, QStringLiteral("Top callers (calls, total duration)")},
        {ids::IDS_ARCHIVE_NO_NUMBER, QStringLiteral("(no number)")},
        {ids::IDS_ARCHIVE_STAT_CALLS, QStringLiteral("Calls")},
        {ids::IDS_ARCHIVE_STAT_INCOMING, QStringLiteral("Incoming")},
        {ids::IDS_ARCHIVE_STAT_OUTGOING, QStringLiteral("Outgoing")},
        {ids::IDS_ARCHIVE_STAT_UNANSWERED, QStringLiteral("Unanswered")},
        {ids::IDS_ARCHIVE_STAT_MEMOS, QStringLiteral("Memos")},
        {ids::IDS_ARCHIVE_TOTALS, QStringLiteral("%d call(s), %s recorded, %s per call on average")},
        {ids::IDS_ARCHIVE_STATS_FAILED, QStringLiteral("The statistics cannot be read: %s")},
        {ids::IDS_ARCHIVE_NO_CHARTS, QStringLiteral("The statistics cannot be shown: %s")},
        {ids::IDS_ARCHIVE_SAVE_CHART, QStringLiteral("&Save Chart As...")},
        {ids::IDS_ARCHIVE_COPY_CHART, QStringLiteral("&Copy Chart")},
        {ids::IDS_ARCHIVE_SAVE_CHART_TITLE, QStringLiteral("Save Chart")},
        {ids::IDS_ARCHIVE_CHART_FILES, QStringLiteral("PNG images (*.png);;SVG drawings (*.svg)")},
        {ids::IDS_ARCHIVE_CHART_SAVED, QStringLiteral("The chart was saved as %s")},
        {ids::IDS_ARCHIVE_CHART_NOT_SAVED, QStringLiteral("The chart could not be saved as %s")},
        {ids::IDS_ARCHIVE_SPEED, QStringLiteral("Spee&d:")},
        {ids::IDS_ARCHIVE_VOLUME, QStringLiteral("&Volume:")},
        {ids::IDS_ARCHIVE_POSITION, QStringLiteral("Position")},
        {ids::IDS_ARCHIVE_STATS_QUERYING, QStringLiteral("Counting calls...")},
        {ids::IDS_ARCHIVE_SPEED_KEYS, QStringLiteral("Slower: [    Faster: ]")},
        {ids::IDS_ARCHIVE_VOLUME_KEYS, QStringLiteral("Quieter: -    Louder: +")},
        {ids::IDS_ARCHIVE_POSITION_KEYS, QStringLiteral("Click to play from there. Back: Left    Ahead: Right")},
        {ids::IDS_COLUMN_PROTECTED, QStringLiteral("Protected")},
        {ids::IDS_COLUMN_TAGS, QStringLiteral("Tags")},
        {ids::IDS_ARCHIVE_ALL_TAGS, QStringLiteral("All tags")},
        {ids::IDS_ARCHIVE_PROTECTED_ONLY, QStringLiteral("Pro&tected")},
        {ids::IDS_ARCHIVE_TAGS_MENU, QStringLiteral("&Tags")},
        {ids::IDS_ARCHIVE_NEW_TAG, QStringLiteral("&New Tag...")},
        {ids::IDS_ARCHIVE_PROTECT, QStringLiteral("&Protect...")},
        {ids::IDS_ARCHIVE_UNPROTECT, QStringLiteral("&Unprotect")},
        {ids::IDS_ARCHIVE_DELETE_MENU, QStringLiteral("&Delete")},
        {ids::IDS_ARCHIVE_NEW_TAG_TITLE, QStringLiteral("New Tag")},
        {ids::IDS_ARCHIVE_NEW_TAG_LABEL, QStringLiteral("The new tag's name, for %d call(s):")},
        {ids::IDS_ARCHIVE_PROTECT_TITLE, QStringLiteral("Protect Calls")},
        {ids::IDS_ARCHIVE_PROTECT_LABEL, QStringLiteral("Why are these %d call(s) kept from deletion? (optional)")},
        {ids::IDS_ARCHIVE_PROTECTED, QStringLiteral("Protected")},
        {ids::IDS_ARCHIVE_PROTECTED_BECAUSE, QStringLiteral("Protected: %s")},
        {ids::IDS_ARCHIVE_DELETE_SOME_PROTECTED,
         QStringLiteral("%d of the %d selected calls are protected and are kept until they are unprotected.\n\nDelete "
                        "the other %d call(s) from the archive?")},
        {ids::IDS_ARCHIVE_ALL_PROTECTED,
         QStringLiteral(
             "The selected calls are protected: a protected call cannot be deleted until it is unprotected.")},
        {ids::IDS_ARCHIVE_TAG_FAILED, QStringLiteral("The tags could not be changed:\n%s")},
        {ids::IDS_ARCHIVE_PROTECT_FAILED, QStringLiteral("The protection could not be changed:\n%s")},
        {ids::IDS_ARCHIVE_TAG_FILTER_NAME, QStringLiteral("Tag filter")},
        {ids::IDS_RETENTION_BUTTON, QStringLiteral("Rete&ntion...")},
        {ids::IDS_RETENTION_TITLE, QStringLiteral("Retention")},
        {ids::IDS_RETENTION_DELETE_OLDER, QStringLiteral("&Delete calls older than")},
        {ids::IDS_RETENTION_DAYS, QStringLiteral("days")},
        {ids::IDS_RETENTION_MONTHS, QStringLiteral("months")},
        {ids::IDS_RETENTION_YEARS, QStringLiteral("years")},
        {ids::IDS_RETENTION_PROTECTED_KEPT, QStringLiteral("Protected calls are always kept.")},
        {ids::IDS_RETENTION_KEEP_IMPORTANT, QStringLiteral("Keep calls marked &important on the card")},
        {ids::IDS_RETENTION_KEEP_TAG, QStringLiteral("Keep calls &tagged:")},
        {ids::IDS_RETENTION_NO_TAG, QStringLiteral("(no tag)")},
        {ids::IDS_RETENTION_RUN_NOW, QStringLiteral("&Run Now")},
        {ids::IDS_RETENTION_QUESTION,
         QStringLiteral("The retention rule deletes calls %s.\n\nIt would delete %d call(s) now, the oldest from %s, "
                        "the newest from %s, with their recordings.\n\nDelete them?")},
        {ids::IDS_RETENTION_DONE, QStringLiteral("Retention: deleted %d call(s) %s and %d recording(s).")},
        {ids::IDS_RETENTION_NOTHING, QStringLiteral("Retention: no call is %s; nothing deleted.")},
        {ids::IDS_RETENTION_DECLINED,
         QStringLiteral("Retention: nothing deleted. The rule deletes once what it would delete is confirmed.")},
        {ids::IDS_RETENTION_FAILED, QStringLiteral("Retention could not run:\n%s")},
        {ids::IDS_RETENTION_OFF, QStringLiteral("Retention is off: no rule is set.")},
        {ids::IDS_RETENTION_OLDER_DAYS, QStringLiteral("older than %d day(s)")},
        {ids::IDS_RETENTION_OLDER_MONTHS, QStringLiteral("older than %d month(s)")},
        {ids::IDS_RETENTION_OLDER_YEARS, QStringLiteral("older than %d year(s)")},
        {ids::IDS_RETENTION_PROTECTED_KEPT_NOW, QStringLiteral("%d call(s) protected meanwhile were kept.")},
        {ids::IDS_RETENTION_AMOUNT_NAME, QStringLiteral("Age in days, months or years")},
        {ids::IDS_RETENTION_UNIT_NAME, QStringLiteral("Unit of the age")},
        {ids::IDS_TAG_RULES_TITLE, QStringLiteral("Tags and Tag Rules")},
        {ids::IDS_TAG_RULES_TAGS, QStringLiteral("T&ags:")},
        {ids::IDS_TAG_RULES_COLOUR, QStringLiteral("&Colour...")},
        {ids::IDS_TAG_RULES_DELETE_TAG, QStringLiteral("&Delete Tag")},
        {ids::IDS_TAG_RULES_RULES, QStringLiteral("&Rules (applied to the calls archived from now on):")},
        {ids::IDS_TAG_RULES_NUMBER, QStringLiteral("Calls from &number")},
        {ids::IDS_TAG_RULES_GETS, QStringLiteral("&get the tag")},
        {ids::IDS_TAG_RULES_ADD, QStringLiteral("Add R&ule")},
        {ids::IDS_TAG_RULES_REMOVE, QStringLiteral("R&emove Rule")},
        {ids::IDS_TAG_RULES_APPLY, QStringLiteral("A&pply to the Archived Calls")},
        {ids::IDS_TAG_RULES_RULE, QStringLiteral("Calls from %s get %s")},
        {ids::IDS_TAG_RULES_APPLIED, QStringLiteral("The rules gave %d archived call(s) a tag.")},
        {ids::IDS_TAG_RULES_DELETE_QUESTION,
         QStringLiteral("Delete the tag %s? It is taken off every call, with its rules.")},
        {ids::IDS_ARCHIVE_TAG_RULES, QStringLiteral("Tags and &Rules...")},
    };
    return table;
}

} // namespace

// Opens the new library before touching the shared record, so a failed Load leaves the earlier
// branding, or none, in force. True says only that the library was loaded; any of its functions
// may still be absent. *error is written on failure only.
bool ResourceModule::Load(const QString& fileName, QString* error)
{
    // Has no parent object, so this function must delete it on failure; on success the shared
    // record takes it over.
    auto* library = new QLibrary(fileName);
    // resolve() would load the library by itself, but an explicit load tells a file that cannot be
    // loaded from one that merely lacks a function, and gives the reason.
    if (!library->load()) {
        // The reason has to be fetched before the handle that holds it is deleted. A caller that
        // does not need it passes null.
        if (error)
            *error = library->errorString();
        delete library;
        return false;
    }
    // No step from here on can fail, so the record goes over to the new library as a whole.
    Branding& b = branding();
    delete b.library; // a library loaded earlier stays mapped; only its handle object goes
    b.library = library;
    // resolve() gives null for a missing symbol, and that null is stored on purpose. All the
    // pointers are overwritten on each Load, so if a second library exports no picture function,
    // pictures do not go on coming from the first one.
    b.string = reinterpret_cast<KpBrandingStringFn>(library->resolve(KP_BRANDING_STRING_SYMBOL));
    b.dialogText = reinterpret_cast<KpBrandingDialogTextFn>(library->resolve(KP_BRANDING_DIALOG_TEXT_SYMBOL));
    b.picture = reinterpret_cast<KpBrandingPictureFn>(library->resolve(KP_BRANDING_PICTURE_SYMBOL));
    return true;
}

// Speaks of the library, not of its functions: it is true even for a library that exports none of
// them, when the texts are still the built-in ones. A failed Load does not change the answer.
bool ResourceModule::IsLoaded()
{
    return branding().library != nullptr;
}

// Restores the state before the first Load, so that one test's branding does not reach the next.
// Calling it with nothing loaded is harmless, since deleting a null pointer does nothing.
void ResourceModule::ResetForTests()
{
    // Has to come before the reset, which overwrites the only pointer to the handle.
    delete branding().library;
    // The function pointers must go as well. The library is still mapped, so they would still
    // work, and String would go on giving branded texts while IsLoaded said false.
    branding() = Branding{};
}

// Asks the branding library only; the built-in table is left to LoadResString. *text is written
// just when the result is true, so a caller's default survives a miss. `text` must point to a
// string.
bool ResourceModule::String(int id, QString* text)
{
    const Branding& b = branding();
    if (!b.string)
        return false;
    // The library must return zero-terminated UTF-8. The text is copied into the QString below, so
    // the library's buffer need not outlast this call.
    const char* s = b.string(id);
    // Null means that the library has no text for this id. A text of no characters is not null: it
    // counts as an answer and hides the built-in one.
    if (!s)
        return false;
    *text = QString::fromUtf8(s);
    return true;
}

// Works like String, but through a separate function and with two keys, the dialog and the control
// within it. A library can therefore answer for strings and not for dialogs, or the other way
// round.
bool ResourceModule::DialogText(int dialog, int control, QString* text)
{
    const Branding& b = branding();
    if (!b.dialogText)
        return false;
    const char* s = b.dialogText(dialog, control);
    // As in String, only null is a miss, and *text is left as it was.
    if (!s)
        return false;
    *text = QString::fromUtf8(s);
    return true;
}

// Returns the picture's bytes as the library gave them, without decoding. An empty array stands
// for every kind of miss: no library, no picture function, no data or no size. There is no
// built-in picture here, so the caller has to test for empty and bring its own default.
QByteArray ResourceModule::Picture(PictureKind kind, int id)
{
    const Branding& b = branding();
    if (!b.picture)
        return {};
    // Starts at 0, so that a function which returns data but does not set the size is refused
    // below instead of being copied with a stray length.
    int size = 0;
    // The kind crosses to the library as a plain int, so the values of PictureKind are part of the
    // agreement with branding libraries; renumbering them would fetch other pictures from an
    // existing library.
    const unsigned char* data = b.picture(static_cast<int>(kind), id, &size);
    // Negative sizes must be stopped here. QByteArray takes a negative length as a request to
    // measure zero-terminated text, which would cut a picture off at its first zero byte.
    if (!data || size <= 0)
        return {};
    // This constructor copies the bytes, unlike QByteArray::fromRawData, so the array owns what it
    // holds.
    return QByteArray(reinterpret_cast<const char*>(data), size);
}

// The branding's text wins over the built-in one for the same id. With no library loaded, 129
// gives "Dir"; with one that returns "Way" for 129, the result is "Way". Placeholders are still
// unfilled in the result.
QString LoadResString(int id)
{
    QString text;
    if (ResourceModule::String(id, &text))
        return text;
    // An id missing from the table gives a null QString, which shows as blank text and not as an
    // error, so a new id needs its entry in the table above.
    return builtInStrings().value(id);
}

// The default comes with the call, since the table above is keyed by a single id and does not hold
// texts by dialog and control. A miss returns `builtIn` unchanged, so the caller always gets a
// text it can show.
QString LoadDialogText(int dialog, int control, const QString& builtIn)
{
    QString text;
    if (ResourceModule::DialogText(dialog, control, &text))
        return text;
    return builtIn;
}

} // namespace kp
