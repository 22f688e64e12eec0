#pragma once
// The program's resources, found by the numbers the user interface has always
// used. A branding library, once loaded, is asked first; what it does not
// supply comes from the program's own table.

#include <QByteArray>
#include <QString>

namespace kp {

// String table numbers used across the program.
namespace ids {
inline constexpr int IDS_ABOUT = 105;
inline constexpr int IDS_CALL_LOG = 107;
inline constexpr int IDS_DESKTOP_PRODUCT = 108;
inline constexpr int IDS_TASK_IN_PROGRESS = 109;
inline constexpr int IDS_PRODUCT_NAME = 128;
inline constexpr int IDS_COLUMN_DIR = 129; // 129..136: the eight column headings
inline constexpr int IDS_INCOMING_CALL = 137;
inline constexpr int IDS_UNANSWERED_CALL = 138;
inline constexpr int IDS_OUTGOING_CALL = 139;
inline constexpr int IDS_MEMO = 140;
inline constexpr int IDS_RECORDED = 141;
inline constexpr int IDS_IMPORTANT = 142;
inline constexpr int IDS_NO_CALLS = 143;
inline constexpr int IDS_UNABLE_TO_LAUNCH_PLAYER = 144;
inline constexpr int IDS_OPEN_PARLEX = 145;
inline constexpr int IDS_VERSION = 159;
inline constexpr int IDS_BROWSE_FOR_FOLDER = 160;
inline constexpr int IDS_BROWSE_TOOLTIP = 161;
inline constexpr int IDS_COPIED_N_OF_M = 162;
inline constexpr int IDS_CONFIRM_DELETE = 163;
inline constexpr int IDS_COMPANY_NAME = 1016;
inline constexpr int IDS_LINK_NEWS = 1017;
inline constexpr int IDS_LINK_SOLUTIONS = 1018;
inline constexpr int IDS_LINK_REGISTER = 1019;
inline constexpr int IDS_LINK_SALES_EUROPE = 1020;
inline constexpr int IDS_LINK_SUPPORT = 1021;
inline constexpr int IDS_LINK_SALES_USA = 1022;
inline constexpr int IDS_SCANNING = 1023;
// Strings of our own, beyond the historical table, from 3001 on (template
// texts without a number of their own use 2001 on).
inline constexpr int IDS_CALL_LOG_NOT_REWRITTEN = 3001;
inline constexpr int IDS_FIRMWARE_ON_CARD = 3002;
inline constexpr int IDS_CARD_CHANGED_DURING_QUESTION = 3003;
inline constexpr int IDS_RECORDINGS_LEFT_ON_CARD = 3004;
// The call archive: 3101 on.
inline constexpr int IDS_ARCHIVE_CALLS = 3101;
inline constexpr int IDS_ARCHIVE_ON_ATTACH = 3102;
inline constexpr int IDS_ARCHIVING_CALLS = 3103;
inline constexpr int IDS_WAITING_FOR_ARCHIVE = 3104;
inline constexpr int IDS_ARCHIVE_SUMMARY = 3105;
inline constexpr int IDS_ARCHIVE_CANCELLED = 3106;
inline constexpr int IDS_ARCHIVE_FAILED = 3107;
inline constexpr int IDS_ARCHIVE_BUSY = 3108;
inline constexpr int IDS_ARCHIVE_TOO_NEW = 3109;
// The archive's page: 3201 on.
inline constexpr int IDS_ARCHIVE_TAB = 3201;
inline constexpr int IDS_COLUMN_NOTE = 3202;
inline constexpr int IDS_ARCHIVE_SEARCH_HINT = 3203;
inline constexpr int IDS_ARCHIVE_FROM = 3204;
inline constexpr int IDS_ARCHIVE_TO = 3205;
inline constexpr int IDS_ARCHIVE_ANY_DATE = 3206;
inline constexpr int IDS_ARCHIVE_ALL_DIRECTIONS = 3207;
inline constexpr int IDS_ARCHIVE_RECORDED_ONLY = 3208;
inline constexpr int IDS_ARCHIVE_IMPORTANT_ONLY = 3209;
inline constexpr int IDS_ARCHIVE_COUNT = 3210;
inline constexpr int IDS_ARCHIVE_PLAY = 3211;
inline constexpr int IDS_ARCHIVE_PAUSE = 3212;
inline constexpr int IDS_ARCHIVE_EXPORT = 3213;
inline constexpr int IDS_ARCHIVE_DELETE = 3214;
inline constexpr int IDS_ARCHIVE_DELETE_QUESTION = 3215;
inline constexpr int IDS_ARCHIVE_NO_RECORDING = 3216;
inline constexpr int IDS_ARCHIVE_CANNOT_PLAY = 3217;
inline constexpr int IDS_ARCHIVE_NONE_YET = 3218;
inline constexpr int IDS_ARCHIVE_UNREADABLE = 3219;
inline constexpr int IDS_ARCHIVE_EXPORTING = 3220;
inline constexpr int IDS_ARCHIVE_EXPORTED = 3221;
inline constexpr int IDS_ARCHIVE_EXPORT_FAILED = 3222;
inline constexpr int IDS_ARCHIVE_DELETE_FAILED = 3223;
inline constexpr int IDS_ARCHIVE_EXPORT_TITLE = 3224;
inline constexpr int IDS_ARCHIVE_ZIP_FILES = 3225;
inline constexpr int IDS_ARCHIVE_NOTE_FAILED = 3226;
inline constexpr int IDS_ARCHIVE_NO_PLAYER = 3227;
// The archive's check and what an export left out.
inline constexpr int IDS_ARCHIVE_VERIFY = 3310;
inline constexpr int IDS_ARCHIVE_VERIFYING = 3311;
inline constexpr int IDS_ARCHIVE_EXPORT_LEFT_OUT = 3312;
inline constexpr int IDS_ARCHIVE_BACKUP_AFTER = 3313;
inline constexpr int IDS_ARCHIVE_BACKUP_FOLDER = 3314;
inline constexpr int IDS_ARCHIVE_BACKUP_FAILED = 3315;
inline constexpr int IDS_ARCHIVE_REPAIRED = 3316;
// The archive page's statistics and the player's controls: 3701 on.
inline constexpr int IDS_ARCHIVE_STATISTICS = 3701;
inline constexpr int IDS_ARCHIVE_PERIOD = 3703;
inline constexpr int IDS_ARCHIVE_PERIOD_AUTOMATIC = 3704;
inline constexpr int IDS_ARCHIVE_PERIOD_DAYS = 3705;
inline constexpr int IDS_ARCHIVE_PERIOD_WEEKS = 3706;
inline constexpr int IDS_ARCHIVE_PERIOD_MONTHS = 3707;
inline constexpr int IDS_ARCHIVE_CALLS_PER_DAY = 3708;
inline constexpr int IDS_ARCHIVE_CALLS_PER_WEEK = 3709;
inline constexpr int IDS_ARCHIVE_CALLS_PER_MONTH = 3710;
inline constexpr int IDS_ARCHIVE_WEEKDAY_HOUR = 3711;
inline constexpr int IDS_ARCHIVE_TOP_CALLERS = 3712;
inline constexpr int IDS_ARCHIVE_NO_NUMBER = 3713;
inline constexpr int IDS_ARCHIVE_STAT_CALLS = 3714;
inline constexpr int IDS_ARCHIVE_STAT_INCOMING = 3715;
inline constexpr int IDS_ARCHIVE_STAT_OUTGOING = 3716;
inline constexpr int IDS_ARCHIVE_STAT_UNANSWERED = 3717;
inline constexpr int IDS_ARCHIVE_STAT_MEMOS = 3718;
inline constexpr int IDS_ARCHIVE_TOTALS = 3719;
inline constexpr int IDS_ARCHIVE_STATS_FAILED = 3720;
inline constexpr int IDS_ARCHIVE_NO_CHARTS = 3721;
inline constexpr int IDS_ARCHIVE_SAVE_CHART = 3722;
inline constexpr int IDS_ARCHIVE_COPY_CHART = 3723;
inline constexpr int IDS_ARCHIVE_SAVE_CHART_TITLE = 3724;
inline constexpr int IDS_ARCHIVE_CHART_FILES = 3725;
inline constexpr int IDS_ARCHIVE_CHART_SAVED = 3726;
inline constexpr int IDS_ARCHIVE_CHART_NOT_SAVED = 3727;
inline constexpr int IDS_ARCHIVE_SPEED = 3728;
inline constexpr int IDS_ARCHIVE_VOLUME = 3729;
inline constexpr int IDS_ARCHIVE_POSITION = 3730;
inline constexpr int IDS_ARCHIVE_STATS_QUERYING = 3731;
inline constexpr int IDS_ARCHIVE_SPEED_KEYS = 3732;
inline constexpr int IDS_ARCHIVE_VOLUME_KEYS = 3733;
inline constexpr int IDS_ARCHIVE_POSITION_KEYS = 3734;
// Keeping rules (tags, protection, retention): 3401 on.
inline constexpr int IDS_COLUMN_PROTECTED = 3401;
inline constexpr int IDS_COLUMN_TAGS = 3402;
inline constexpr int IDS_ARCHIVE_ALL_TAGS = 3403;
inline constexpr int IDS_ARCHIVE_PROTECTED_ONLY = 3404;
inline constexpr int IDS_ARCHIVE_TAGS_MENU = 3405;
inline constexpr int IDS_ARCHIVE_NEW_TAG = 3406;
inline constexpr int IDS_ARCHIVE_PROTECT = 3407;
inline constexpr int IDS_ARCHIVE_UNPROTECT = 3408;
inline constexpr int IDS_ARCHIVE_DELETE_MENU = 3409;
inline constexpr int IDS_ARCHIVE_NEW_TAG_TITLE = 3410;
inline constexpr int IDS_ARCHIVE_NEW_TAG_LABEL = 3411;
inline constexpr int IDS_ARCHIVE_PROTECT_TITLE = 3412;
inline constexpr int IDS_ARCHIVE_PROTECT_LABEL = 3413;
inline constexpr int IDS_ARCHIVE_PROTECTED = 3414;
inline constexpr int IDS_ARCHIVE_PROTECTED_BECAUSE = 3415;
inline constexpr int IDS_ARCHIVE_DELETE_SOME_PROTECTED = 3416;
inline constexpr int IDS_ARCHIVE_ALL_PROTECTED = 3417;
inline constexpr int IDS_ARCHIVE_TAG_FAILED = 3418;
inline constexpr int IDS_ARCHIVE_PROTECT_FAILED = 3419;
inline constexpr int IDS_ARCHIVE_TAG_FILTER_NAME = 3420;
inline constexpr int IDS_RETENTION_BUTTON = 3430;
inline constexpr int IDS_RETENTION_TITLE = 3431;
inline constexpr int IDS_RETENTION_DELETE_OLDER = 3432;
inline constexpr int IDS_RETENTION_DAYS = 3433;
inline constexpr int IDS_RETENTION_MONTHS = 3434;
inline constexpr int IDS_RETENTION_YEARS = 3435;
inline constexpr int IDS_RETENTION_PROTECTED_KEPT = 3436;
inline constexpr int IDS_RETENTION_KEEP_IMPORTANT = 3437;
inline constexpr int IDS_RETENTION_KEEP_TAG = 3438;
inline constexpr int IDS_RETENTION_NO_TAG = 3439;
inline constexpr int IDS_RETENTION_RUN_NOW = 3440;
inline constexpr int IDS_RETENTION_QUESTION = 3441;
inline constexpr int IDS_RETENTION_DONE = 3442;
inline constexpr int IDS_RETENTION_NOTHING = 3443;
inline constexpr int IDS_RETENTION_DECLINED = 3444;
inline constexpr int IDS_RETENTION_FAILED = 3445;
inline constexpr int IDS_RETENTION_OFF = 3446;
inline constexpr int IDS_RETENTION_OLDER_DAYS = 3447;
inline constexpr int IDS_RETENTION_OLDER_MONTHS = 3448;
inline constexpr int IDS_RETENTION_OLDER_YEARS = 3449;
inline constexpr int IDS_RETENTION_PROTECTED_KEPT_NOW = 3450;
inline constexpr int IDS_RETENTION_AMOUNT_NAME = 3451;
inline constexpr int IDS_RETENTION_UNIT_NAME = 3452;
inline constexpr int IDS_TAG_RULES_TITLE = 3460;
inline constexpr int IDS_TAG_RULES_TAGS = 3461;
inline constexpr int IDS_TAG_RULES_COLOUR = 3462;
inline constexpr int IDS_TAG_RULES_DELETE_TAG = 3463;
inline constexpr int IDS_TAG_RULES_RULES = 3464;
inline constexpr int IDS_TAG_RULES_NUMBER = 3465;
inline constexpr int IDS_TAG_RULES_GETS = 3466;
inline constexpr int IDS_TAG_RULES_ADD = 3467;
inline constexpr int IDS_TAG_RULES_REMOVE = 3468;
inline constexpr int IDS_TAG_RULES_APPLY = 3469;
inline constexpr int IDS_TAG_RULES_RULE = 3470;
inline constexpr int IDS_TAG_RULES_APPLIED = 3471;
inline constexpr int IDS_TAG_RULES_DELETE_QUESTION = 3472;
inline constexpr int IDS_ARCHIVE_TAG_RULES = 3473;
} // namespace ids

enum class PictureKind { Icon = 0, Bitmap = 1 };

// The branding library. Loaded once at start-up through the system's library
// search and never unloaded while the program runs.
class ResourceModule {
public:
    // Loads the library by name (QLibrary's search: LD_LIBRARY_PATH, the
    // system paths, or a path as given). On failure returns false and sets
    // *error to the loader's reason when error is not null.
    static bool Load(const QString& fileName, QString* error = nullptr);
    static bool IsLoaded();
    // Forgets the library so that tests can start from the built-in resources.
    static void ResetForTests();

    static bool String(int id, QString* text);
    static bool DialogText(int dialog, int control, QString* text);
    static QByteArray Picture(PictureKind kind, int id);
};

// String `id`: the branding library's, else the built-in one, else empty.
QString LoadResString(int id);

// Text of a control of a dialog template: the branding library's, else
// `builtIn`.
QString LoadDialogText(int dialog, int control, const QString& builtIn);

} // namespace kp
