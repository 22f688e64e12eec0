/*
 * Shows archived calls in a filtered, sortable list, plays their recordings, and runs export,
 * deletion, verification, retention and statistics on them. The calls come from a folder through
 * m_reader or, when a server is set, from m_serverStore; KeepingDatabase gives whichever
 * connection is open. CreateControls makes and connects the controls, OnInitDialog restores their
 * saved state, and showing the page calls Reload, which opens the source if need be and queries it
 * through the model. A changed control saves the state and hands the model a new filter, at once
 * or after the typing delay. The player and the charts are loaded when first needed. Waveforms and
 * figures are computed on m_background and return as queued calls, where a request number drops
 * answers that are out of date.
 */
#include "archive/page/ArchivePage.h"

#include "archive/ArchiveDeletion.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveProtection.h"
#include "archive/ArchiveTags.h"
#include "archive/ArchiveVerify.h"
#include "archive/page/ArchiveKeeping.h"
#include "archive/page/PasswordKeeper.h"
#include "archive/page/RecordingPlayer.h"
#include "archive/page/RetentionDialog.h"
#include "archive/page/RetentionRun.h"
#include "archive/page/StatisticsView.h"
#include "archive/page/TagChipDelegate.h"
#include "archive/page/WaveformSlider.h"
#include "archive/server/ServerCallStore.h"
#include "archive/server/ServerExport.h"
#include "archive/server/ServerListener.h"
#include "archive/server/ServerStats.h"
#include "archive/Waveform.h"
#include "calllog/CallList.h"
#include "Common/LogFile.h"
#include "platform/ResourceFormat.h"
#include "platform/Resources.h"
#include "platform/SharedProgress.h"
#include "settings/Settings.h"
#include "ui/Accessibility.h"
#include "ui/DayField.h"
#include "ui/DesktopNotification.h"
#include "ui/DialogUnits.h"
#include "ui/DragFiles.h"
#include "ui/FlowLayout.h"
#include "ui/Mnemonics.h"
#include "ui/ModalProgress.h"
#include "ui/Pictures.h"
#include "ui/Seams.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QValidator>

#include <limits>
#include <memory>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace kp {
namespace {

// Column widths in pixels of the template's font: the Call Log page's
// eight, then the note, the lock and the tags.
const QList<int> kColumnWidths = {32, 32, 32, 115, 100, 90, 90, 110, 90, 14, 85};
// From this column on, default widths scale with the font; the columns before it hold pictures and
// keep at least their pixel width.
constexpr int kFirstTextColumn = CCallList::ColDateTime;
// The status line shows why the archive could not be opened.
constexpr char kOpenFailureProperty[] = "kpOpenFailure";
// Another writer (an archiving run) finishes its batch within this.
constexpr int kDeleteLockTimeoutMs = 3000;

QString Res(int id)
{
    return LoadResString(id);
}

QString Format(int id, const QStringList& args)
{
    return FormatResString(LoadResString(id), args);
}

// Negative times count as zero, fractions of a second are cut off, and hours appear only when
// there are some: 65,900 ms gives 1:05, and 3,725,000 ms gives 1:02:05.
QString ClockText(qint64 ms)
{
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The table with the list's pictures for DecorationRole.
class PictureModel : public archive::ArchiveTableModel {
public:
    using ArchiveTableModel::ArchiveTableModel;
    void SetImages(QList<QIcon> images) { m_images = std::move(images); }
    // What a drag of calls carries: their recordings as files.
    void SetDragData(std::function<QMimeData*(const QList<int>& rows)> dragData) { m_dragData = std::move(dragData); }

    // Rows can be dragged once a source of drag data is set; until then the base model's flags
    // stand.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Qt::ItemFlags flags = ArchiveTableModel::flags(index);
        return index.isValid() && m_dragData ? flags | Qt::ItemIsDragEnabled : flags;
    }
    QStringList mimeTypes() const override { return {QStringLiteral("text/uri-list")}; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    // The view passes one index for each selected cell, so a row turns up once per column. Each
    // row is taken once and the rows are sorted, so the files come in list order.
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        QList<int> rows;
        for (const QModelIndex& index : indexes) {
            if (index.isValid() && !rows.contains(index.row()))
                rows.append(index.row());
        }
        std::sort(rows.begin(), rows.end());
        return m_dragData ? m_dragData(rows) : nullptr;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // A screen reader reads a picture by its tooltip, a text as shown.
        if (role == Qt::AccessibleTextRole)
            return ArchiveTableModel::data(index,
                                           index.column() <= CCallList::ColImp ? Qt::ToolTipRole : Qt::DisplayRole);
        return ArchiveTableModel::data(index, role);
    }

protected:
    // A number outside the list, such as any number before SetImages has run, gives an empty
    // variant, and the cell is drawn without a picture.
    QVariant Picture(int number) const override
    {
        return number >= 0 && number < m_images.size() ? QVariant(m_images[number]) : QVariant();
    }

private:
    QList<QIcon> m_images;
    std::function<QMimeData*(const QList<int>& rows)> m_dragData;
};

// Refuses an unpaired surrogate as it is typed: SQLite would swallow the
// character after it.
class NoteValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        return archive::HasUnpairedSurrogate(input) ? Invalid : Acceptable;
    }
};

// The note's editor: as long as the database takes (a line edit stops at
// 32,767 characters by default, and cut a longer note when merely opened),
// and, after a failed save, the text that was typed instead of the stored one.
class NoteDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keyed by row, so an entry is good only for the moment between a failed save and the
    // reopening of the editor. The page's noteNotSaved handler puts it in and takes it out.
    QHash<int, QString> pending; // row -> the note typed, not saved

    // The base class chooses the editor, so it is checked to be a line edit before it is adjusted.
    // The validator is the editor's child and goes with it.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor); line && index.column() == archive::ArchiveColNote) {
            line->setMaxLength(std::numeric_limits<int>::max());
            line->setValidator(new NoteValidator(line));
        }
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && index.column() == archive::ArchiveColNote && pending.contains(index.row()))
            line->setText(pending.value(index.row()));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
};

} // namespace

// Only the controls are made here. Pictures and saved settings follow in OnInitDialog, and the
// archive is opened by Reload.
ArchivePage::ArchivePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("archivePage"));
    CreateControls();
}

// The order matters: first whatever can still call into the page or read the archive, then the
// model, and last the reader and the store that the model reads from.
ArchivePage::~ArchivePage()
{
    // Background work answers to the page and reads its archive.
    m_background.waitForDone();
    // The charts' caller handler works on the search field and the list, so the view goes while
    // those still exist.
    m_statistics.reset();
    // The player's callbacks reach into the page's controls.
    m_player.reset();
    // The view lets go of the model before it is deleted, and the model goes before its sources
    // are closed, so neither is left with a dangling pointer.
    m_list->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    m_reader.Close();
    // The listener's handlers use the store and the passwords, so it goes before the store.
    delete m_listener;
    m_listener = nullptr;
    m_serverStore.reset();
    // The copies of server recordings go with the page. By now the player that had one of them
    // open has been destroyed.
    if (!m_playFolder.isEmpty())
        QDir(m_playFolder).removeRecursively();
}

archive::ArchiveTableModel& ArchivePage::Model() const
{
    return *m_model;
}

// Makes the controls, lays them out and only then connects their signals, so the starting values
// set on the way trigger no query and overwrite no saved state.
void ArchivePage::CreateControls()
{
    SetUpTemplatePage(this, PageColours::WhiteInLightScheme);
    m_model = new PictureModel(this);
    // No control waits for a count: the list comes first.
    m_model->SetCountInBackground(true);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("archiveSearch"));
    m_search->setPlaceholderText(Res(ids::IDS_ARCHIVE_SEARCH_HINT));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    // No label: the hint names it.
    m_search->setAccessibleName(Res(ids::IDS_ARCHIVE_SEARCH_HINT));
    NameClearButton(m_search, Res(ids::IDS_CLEAR));

    // Days as the list shows them; empty is "Any day", no bound.
    m_from = new DayField(this);
    m_from->setObjectName(QStringLiteral("archiveFrom"));
    m_to = new DayField(this);
    m_to->setObjectName(QStringLiteral("archiveTo"));

    m_direction = new QComboBox(this);
    m_direction->setObjectName(QStringLiteral("archiveDirection"));
    m_direction->addItem(Res(ids::IDS_ARCHIVE_ALL_DIRECTIONS), int(archive::ArchiveFilter::AnyDirection));
    m_direction->setAccessibleName(Res(ids::IDS_DIRECTION));

    m_recordedOnly = new QCheckBox(Res(ids::IDS_ARCHIVE_RECORDED_ONLY), this);
    m_recordedOnly->setObjectName(QStringLiteral("archiveRecordedOnly"));
    m_importantOnly = new QCheckBox(Res(ids::IDS_ARCHIVE_IMPORTANT_ONLY), this);
    m_importantOnly->setObjectName(QStringLiteral("archiveImportantOnly"));
    m_tagFilter = new QComboBox(this);
    m_tagFilter->setObjectName(QStringLiteral("archiveTagFilter"));
    m_tagFilter->setAccessibleName(Res(ids::IDS_ARCHIVE_TAG_FILTER_NAME));
    m_tagFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The first entry carries tag id 0, which stands for no tag filter. FillTagFilter leaves it in
    // place and replaces the entries after it.
    m_tagFilter->addItem(Res(ids::IDS_ARCHIVE_ALL_TAGS), QVariant(qint64(0)));
    m_protectedOnly = new QCheckBox(Res(ids::IDS_ARCHIVE_PROTECTED_ONLY), this);
    m_protectedOnly->setObjectName(QStringLiteral("archiveProtectedOnly"));

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("archiveCount"));
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("archiveList"));
    m_list->setModel(m_model);
    auto* noteDelegate = new NoteDelegate(m_list);
    m_noteDelegate = noteDelegate;
    m_list->setItemDelegate(noteDelegate);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_list->setWordWrap(false);
    m_list->setShowGrid(false);
    m_list->setSortingEnabled(false); // set up below, before the first query
    m_list->verticalHeader()->hide();
    // Every row alike: the view never measures 100,000 rows.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->horizontalHeader()->setSectionsMovable(false);
    m_list->installEventFilter(this);
    m_list->setAccessibleName(Res(ids::IDS_ARCHIVE_LIST_NAME));
    // Calls dragged out carry their recordings, under the card's names.
    static_cast<PictureModel*>(m_model)->SetDragData([this](const QList<int>& rows) {
        // A call without a recording, or one whose path comes back empty, is passed over, so a
        // drag of five calls may carry three files.
        QList<DragFile> files;
        for (const int row : rows) {
            const archive::ArchivedCall* call = m_model->CallAt(row);
            if (!call || !call->HasRecording())
                continue;
            const QString path = m_reader.RecordingPath(*call);
            if (!path.isEmpty())
                files.append({path, QFileInfo(call->fileName).fileName()});
        }
        return MakeFilesMimeData(files);
    });
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);

    m_play = new QPushButton(Res(ids::IDS_ARCHIVE_PLAY), this);
    m_play->setObjectName(QStringLiteral("archivePlay"));
    m_play->setAutoDefault(false);
    m_slider = new WaveformSlider(this); // spoken in seconds (a SecondsSlider)
    m_slider->setObjectName(QStringLiteral("archivePosition"));
    m_slider->setAccessibleName(Res(ids::IDS_ARCHIVE_POSITION));
    m_slider->setToolTip(Res(ids::IDS_ARCHIVE_POSITION_KEYS));
    // The slider counts in milliseconds, since its range is later set to the recording's length.
    // An arrow key moves by one seek step, a page key by six.
    m_slider->setSingleStep(int(kSeekStepMs));
    m_slider->setPageStep(int(kSeekStepMs) * 6);
    m_slider->setEnabled(false);
    m_slider->installEventFilter(this);
    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("archiveSpeed"));
    // Each entry shows the speed in the user's number format, but carries the number itself, which
    // the player and the saved state read.
    for (const double speed : kSpeeds)
        m_speed->addItem(QLocale().toString(speed) + QChar(0x00D7), speed);
    // The speeds must include 1.0: findData gives -1 for a value that is not there, which would
    // leave the box without a choice.
    m_speed->setCurrentIndex(m_speed->findData(1.0));
    m_speed->setToolTip(Res(ids::IDS_ARCHIVE_SPEED_KEYS));
    auto* speedLabel = new QLabel(Res(ids::IDS_ARCHIVE_SPEED), this);
    speedLabel->setBuddy(m_speed);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("archiveVolume"));
    m_volume->setRange(0, 100);
    m_volume->setValue(100);
    m_volume->setToolTip(Res(ids::IDS_ARCHIVE_VOLUME_KEYS));
    m_volume->setSingleStep(kVolumeStep);
    m_volume->setPageStep(kVolumeStep * 2);
    m_volume->setMaximumWidth(DialogUnits(font()).X(50));
    // The spoken name is the visible label without its mnemonic mark and its colon.
    m_volume->setAccessibleName(Res(ids::IDS_ARCHIVE_VOLUME).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    auto* volumeLabel = new QLabel(Res(ids::IDS_ARCHIVE_VOLUME), this);
    volumeLabel->setBuddy(m_volume);
    m_time = new QLabel(QStringLiteral("0:00 / 0:00"), this);
    m_time->setObjectName(QStringLiteral("archiveTime"));
    m_archiveCalls = new QPushButton(Res(ids::IDS_ARCHIVE_CALLS), this);
    m_archiveCalls->setObjectName(QStringLiteral("archiveCalls"));
    m_archiveCalls->setAutoDefault(false);
    m_archiveCalls->setEnabled(false);
    m_export = new QPushButton(Res(ids::IDS_ARCHIVE_EXPORT), this);
    m_export->setObjectName(QStringLiteral("archiveExport"));
    m_export->setAutoDefault(false);
    m_verify = new QPushButton(Res(ids::IDS_ARCHIVE_VERIFY), this);
    m_verify->setObjectName(QStringLiteral("archiveVerify"));
    m_verify->setAutoDefault(false);
    m_delete = new QPushButton(Res(ids::IDS_ARCHIVE_DELETE), this);
    m_delete->setObjectName(QStringLiteral("archiveDelete"));
    m_delete->setAutoDefault(false);
    m_delete->setEnabled(false);
    m_retention = new QPushButton(Res(ids::IDS_RETENTION_BUTTON), this);
    m_retention->setObjectName(QStringLiteral("archiveRetention"));
    m_retention->setAutoDefault(false);

    m_showStatistics = new QPushButton(Res(ids::IDS_ARCHIVE_STATISTICS), this);
    m_showStatistics->setObjectName(QStringLiteral("archiveShowStatistics"));
    m_showStatistics->setCheckable(true);
    m_showStatistics->setAutoDefault(false);
    m_statisticsPage = new QWidget(this);
    m_statisticsPage->setObjectName(QStringLiteral("archiveStatistics"));
    m_period = new QComboBox(m_statisticsPage);
    m_period->setObjectName(QStringLiteral("archivePeriod"));
    // -1 is not a grouping: it tells DrawStatistics to choose the period from the span of the
    // calls.
    m_period->addItem(Res(ids::IDS_ARCHIVE_PERIOD_AUTOMATIC), -1);
    m_period->addItem(Res(ids::IDS_ARCHIVE_PERIOD_DAYS), int(archive::StatsGrouping::Day));
    m_period->addItem(Res(ids::IDS_ARCHIVE_PERIOD_WEEKS), int(archive::StatsGrouping::Week));
    m_period->addItem(Res(ids::IDS_ARCHIVE_PERIOD_MONTHS), int(archive::StatsGrouping::Month));
    auto* periodLabel = new QLabel(Res(ids::IDS_ARCHIVE_PERIOD), m_statisticsPage);
    periodLabel->setBuddy(m_period);
    m_totals = new QLabel(m_statisticsPage);
    m_totals->setObjectName(QStringLiteral("archiveTotals"));
    m_totals->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* statisticsBar = new QHBoxLayout;
    statisticsBar->addWidget(periodLabel);
    statisticsBar->addWidget(m_period);
    statisticsBar->addSpacing(DialogUnits(font()).X(12));
    statisticsBar->addWidget(m_totals, 1);
    auto* statisticsLayout = new QVBoxLayout(m_statisticsPage);
    statisticsLayout->setContentsMargins(0, 0, 0, 0);
    statisticsLayout->addLayout(statisticsBar);
    m_views = new QStackedWidget(this);
    m_views->addWidget(m_list);
    m_views->addWidget(m_statisticsPage);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("archiveStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The bars wrap onto more rows where the page is too narrow for them (a
    // large font on a small screen), rather than squeezing their controls.
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Wide enough for the whole hint, with two line heights to spare, so the wrapping bar cannot
    // shrink the field below it.
    m_search->setMinimumWidth(m_search->fontMetrics().horizontalAdvance(m_search->placeholderText()) +
                              2 * m_search->fontMetrics().height());
    m_count->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* fromLabel = new QLabel(Res(ids::IDS_ARCHIVE_FROM), this);
    m_from->SetLabel(fromLabel);
    auto* toLabel = new QLabel(Res(ids::IDS_ARCHIVE_TO), this);
    m_to->SetLabel(toLabel);
    auto* filters = new FlowLayout;
    filters->addWidget(m_search);
    filters->addWidget(fromLabel);
    filters->addWidget(m_from);
    filters->addWidget(toLabel);
    filters->addWidget(m_to);
    filters->addWidget(m_direction);
    filters->addWidget(m_count);
    // The check boxes and the tag filter on a line of their own: with them
    // beside the dates, the search field had no room left.
    auto* kinds = new FlowLayout;
    kinds->addWidget(m_recordedOnly);
    kinds->addWidget(m_importantOnly);
    kinds->addWidget(m_protectedOnly);
    kinds->addWidget(m_tagFilter);
    filters->addWidget(m_showStatistics);

    m_slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_slider->setMinimumWidth(DialogUnits(font()).X(60));
    auto* player = new FlowLayout;
    player->addWidget(m_play);
    player->addWidget(m_slider);
    player->addWidget(m_time);
    player->addWidget(speedLabel);
    player->addWidget(m_speed);
    player->addWidget(volumeLabel);
    player->addWidget(m_volume);
    player->addWidget(m_archiveCalls);
    player->addWidget(m_export);
    player->addWidget(m_verify);
    player->addWidget(m_delete);
    player->addWidget(m_retention);

    auto* layout = new QVBoxLayout(this);
    const DialogUnits du(font());
    layout->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
    layout->addLayout(filters);
    layout->addLayout(kinds);
    layout->addWidget(m_views, 1);
    layout->addLayout(player);
    layout->addWidget(m_status);

    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(kSearchDelayMs);
    // Typing is answered on the list's thread; each keystroke's query
    // replaces the last one's.
    connect(m_searchDelay, &QTimer::timeout, this, [this] {
        // Without an open archive or server there is nothing to query, and while the state is
        // being restored the controls are not yet consistent.
        if (m_restoring || (!m_reader.Database().IsOpen() && !m_serverStore))
            return;
        RememberState();
        m_model->RequestFilter(FilterFromControls());
    });
    // Starting a running timer starts it over, so the query waits until typing has paused for the
    // whole interval.
    connect(m_search, &QLineEdit::textChanged, m_searchDelay, qOverload<>(&QTimer::start));
    connect(m_from, &DayField::dateChanged, this, &ArchivePage::ApplyFilterNow);
    connect(m_to, &DayField::dateChanged, this, &ArchivePage::ApplyFilterNow);
    connect(m_direction, &QComboBox::currentIndexChanged, this, &ArchivePage::ApplyFilterNow);
    connect(m_recordedOnly, &QCheckBox::toggled, this, &ArchivePage::ApplyFilterNow);
    connect(m_importantOnly, &QCheckBox::toggled, this, &ArchivePage::ApplyFilterNow);
    connect(m_tagFilter, &QComboBox::currentIndexChanged, this, &ArchivePage::ApplyFilterNow);
    connect(m_protectedOnly, &QCheckBox::toggled, this, &ArchivePage::ApplyFilterNow);
    connect(m_retention, &QPushButton::clicked, this, &ArchivePage::OnRetention);
    // A delegate set for a column takes precedence over the view's own, so the tags are drawn as
    // chips while the other columns keep the note delegate.
    m_list->setItemDelegateForColumn(archive::ArchiveColTags, new TagChipDelegate(m_list));
    // It has to come after the list and its model are in place, because its constructor asks the
    // page for the list and hangs its menu and keys on it.
    m_keeping = new ArchiveKeeping(*this);
    connect(m_keeping, &ArchiveKeeping::tagsChanged, this, &ArchivePage::FillTagFilter);

    connect(m_model, &QAbstractItemModel::modelReset, this, &ArchivePage::UpdateCount);
    // A note that cannot be saved goes back into its editor with the reason.
    connect(m_model, &archive::ArchiveTableModel::noteNotSaved, this,
            [this](int row, const QString& note, const QString& reason) {
                ShowStatus(Format(ids::IDS_ARCHIVE_NOTE_FAILED, {reason}));
                auto* delegate = static_cast<NoteDelegate*>(m_noteDelegate);
                delegate->pending.insert(row, note);
                // Put off until the event loop runs again, so that the editor now closing is done
                // before a new one opens on the same cell.
                QTimer::singleShot(0, this, [this, row, delegate] {
                    const QModelIndex index = m_model->index(row, archive::ArchiveColNote);
                    if (index.isValid()) {
                        m_list->setCurrentIndex(index);
                        m_list->edit(index);
                    }
                    // Removed only after edit(), which fills the new editor from this entry. If it
                    // stayed, the old text would show up in that row's later edits.
                    delegate->pending.remove(row);
                });
            });
    connect(m_model, &archive::ArchiveTableModel::countChanged, this, &ArchivePage::ShowCount);
    connect(m_model, &archive::ArchiveTableModel::failed, this,
            [this](const QString& error) { ShowStatus(Format(ids::IDS_ARCHIVE_UNREADABLE, {error})); });
    connect(m_list->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] { RememberState(); });
    connect(m_list->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { RememberState(); });
    // A double-click on the note opens its editor, so it must not start the recording as well.
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() != archive::ArchiveColNote)
            OnPlaySelected();
    });
    connect(m_play, &QPushButton::clicked, this, &ArchivePage::OnPlayPause);
    connect(m_showStatistics, &QPushButton::toggled, this, &ArchivePage::ShowStatistics);
    connect(m_period, &QComboBox::currentIndexChanged, this, &ArchivePage::DrawStatistics);
    connect(m_speed, &QComboBox::currentIndexChanged, this, &ArchivePage::ApplySpeedAndVolume);
    connect(m_volume, &QSlider::valueChanged, this, &ArchivePage::ApplySpeedAndVolume);
    // Kept between runs, as the filters are.
    for (QComboBox* box : {m_period, m_speed})
        connect(box, &QComboBox::currentIndexChanged, this, &ArchivePage::RememberState);
    connect(m_volume, &QSlider::valueChanged, this, &ArchivePage::RememberState);
    connect(m_archiveCalls, &QPushButton::clicked, this, &ArchivePage::archiveCallsRequested);
    connect(m_export, &QPushButton::clicked, this, &ArchivePage::OnExport);
    connect(m_verify, &QPushButton::clicked, this, &ArchivePage::OnVerify);
    connect(m_delete, &QPushButton::clicked, this, &ArchivePage::OnDelete);
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (m_player)
            m_player->Seek(m_slider->value());
    });
    // The signal comes before the slider has taken on its new value. Seeking is therefore put off
    // to the next turn of the event loop, when value() is up to date; the player is tested again
    // because it may be gone by then.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
        // Clicks and keys on the slider (not drags, sought on release).
        if (m_player && action != QAbstractSlider::SliderMove)
            QTimer::singleShot(0, this, [this] {
                if (m_player)
                    m_player->Seek(m_slider->value());
            });
    });

    // Ctrl+F anywhere on the page puts the cursor in the search field.
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    // Changes at other desks come in bursts (a batch of calls): one query.
    m_liveDelay = new QTimer(this);
    m_liveDelay->setSingleShot(true);
    m_liveDelay->setInterval(kLiveDelayMs);
    connect(m_liveDelay, &QTimer::timeout, this, [this] {
        if (!m_serverStore)
            return;
        // The user may be reading or working in the list when another desk's change arrives, so
        // the current call is kept.
        RefreshKeepingCurrent();
        // A tag made at another desk is offered here too; the figures follow.
        FillTagFilter();
        if (StatisticsShown())
            RequestStatistics();
    });
    // The answer true keeps the user's own note. No is the default button, so pressing Return at
    // once leaves the other desk's text in place.
    m_model->SetNoteConflictHandler([this](const QString& theirs, const QString& mine) {
        return Seams().AskQuestion(
                   this, Res(ids::IDS_PRODUCT_NAME),
                   QStringLiteral("The note was changed at another desk since you began:\n\n%1\n\nKeep yours "
                                  "(\"%2\")? No keeps the other one.")
                       .arg(theirs, mine),
                   QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    });
    // Run once by hand: it connects to the selection model the view already has and sets the
    // buttons for an empty list.
    UpdateCount();
}

bool ArchivePage::OnInitDialog()
{
    QList<QIcon> images = LoadCallListPictures();
    // Appended after the call list's pictures, because a picture is fetched by its place in this
    // list.
    images.append(LoadIconResource(pics::IDI_PROTECTED)); // ArchiveTableModel::kLockPicture
    static_cast<PictureModel*>(m_model)->SetImages(std::move(images));
    {
        const QSignalBlocker quiet(m_direction);
        m_direction->addItem(LoadIconResource(pics::IDI_INCOMING), Res(ids::IDS_INCOMING_CALL),
                             int(archive::ArchiveFilter::Incoming));
        m_direction->addItem(LoadIconResource(pics::IDI_OUTGOING), Res(ids::IDS_OUTGOING_CALL),
                             int(archive::ArchiveFilter::Outgoing));
        m_direction->addItem(LoadIconResource(pics::IDI_UNANSWERED), Res(ids::IDS_UNANSWERED_CALL),
                             int(archive::ArchiveFilter::Unanswered));
        m_direction->addItem(LoadIconResource(pics::IDI_MEMO), Res(ids::IDS_MEMO), int(archive::ArchiveFilter::Memo));
    }
    // The directions have to be in their box by now, since the saved one is looked up there.
    // Sorting is switched on afterwards: that sorts at once by the header's indicator, which by
    // then shows the saved column.
    RestoreState(CSettings::GetInstance()->GetArchivePage());
    m_list->setSortingEnabled(true);
    // Alt+letter on every button and labelled field, once all are made.
    GiveMnemonics(this);
    return true;
}

// aboutToShow is sent before Reload, so whatever a listener sets on the page in answer is in force
// when the archive is opened.
void ArchivePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit aboutToShow();
    // Opened when first seen, and read again each time (calls may have been
    // archived meanwhile).
    Reload();
}

// Rows shift when calls come or go, so the current call is remembered by its id: with two new
// calls above it, row 4 becomes row 6. Id 0 means there was no current call, and a call that is
// gone gives row -1; in both cases nothing is made current.
void ArchivePage::RefreshKeepingCurrent()
{
    const qint64 current = m_model->IdAt(m_list->currentIndex().row());
    const int column = qMax(0, m_list->currentIndex().column());
    m_model->Refresh();
    if (const int row = current != 0 ? m_model->RowOf(current) : -1; row >= 0)
        m_list->setCurrentIndex(m_model->index(row, column));
}

// Opens the source if it is not open and queries it again. A server, when one is set, rules out
// the folder: if it cannot be opened there is no falling back to the local archive, and OpenServer
// has already shown why and emptied the list.
void ArchivePage::Reload()
{
    // A server set on the page takes precedence over the one in the settings, even when it is
    // empty, which then means the local archive.
    const QString server = m_serverSet ? m_server : CSettings::GetInstance()->GetArchiveServer();
    if (!server.isEmpty()) {
        if (m_serverStore || OpenServer(server)) {
            // The rights and the tags come before the query: the tag filter may take up the
            // remembered tag, and FilterFromControls must see it.
            ApplyRights();
            FillTagFilter();
            m_model->SetFilter(FilterFromControls());
            if (StatisticsShown())
                RequestStatistics();
        }
        return;
    }
    if (!m_reader.Database().IsOpen()) {
        QString error;
        if (!m_reader.Open(m_archiveFolder, &error)) {
            const QString folder = m_archiveFolder.isEmpty() ? archive::DefaultArchiveFolder() : m_archiveFolder;
            // No database but recordings: a damaged archive, not none yet.
            const bool something = QFileInfo::exists(archive::DatabasePath(folder)) ||
                archive::CountStoredRecordings(archive::RecordingsFolder(folder)) > 0;
            ShowStatus(something ? Format(ids::IDS_ARCHIVE_UNREADABLE, {error}) : Res(ids::IDS_ARCHIVE_NONE_YET));
            // Set after ShowStatus, which clears the mark. The next successful opening finds it
            // and removes the message.
            m_status->setProperty(kOpenFailureProperty, true);
            // Without a reader the refresh leaves an empty list in place of rows from a source
            // that could not be opened.
            m_model->SetReader(nullptr);
            m_model->Refresh();
            return;
        }
        // Only the failure to open goes; another outcome stays in view.
        if (m_status->property(kOpenFailureProperty).toBool())
            ShowStatus(QString());
        m_model->SetReader(&m_reader);
    }
    FillTagFilter();
    // Unlike ApplyFilterNow, this hands the filter over even when it has not changed, because
    // calls may have been added since the last look.
    m_model->SetFilter(FilterFromControls());
    // The calendars open at the newest call while no day is set.
    const QDate newest = m_reader.NewestCallDay();
    m_from->SetOpenAt(newest);
    m_to->SetOpenAt(newest);
    if (StatisticsShown())
        RequestStatistics();
}

namespace {

// The server's password, when libpq's own files give none: from the desktop's
// keyring if the user let it keep one, else asked of the user (who may then
// let the keyring keep it); kept in memory once it worked, for the page's
// reconnections. Never written to a file of ours.
class AskedPassword : public archive::ServerPasswordSource {
public:
    AskedPassword(QWidget* owner, QString modulesFolder) : m_owner(owner), m_modulesFolder(std::move(modulesFolder)) { }
    // Tries the password that worked before, then the keyring, then the user, and notes which of
    // them answered for Result to use. The keyring entry is filed under user@server, so one user's
    // passwords for two servers stay apart. No value means that the user cancelled.
    std::optional<QString> Ask(const QString& user, const QString& server) override
    {
        m_fromKeyring = false;
        m_fromUser = false;
        // On this way m_tried stays empty, which tells Result that no new password was tried.
        if (!m_known.isEmpty())
            return m_known;
        const QString key = user + QLatin1Char('@') + server;
        if (PasswordKeeper* keeper = Keeper()) {
            if (const std::optional<QString> kept = keeper->Read(key); kept && !kept->isEmpty()) {
                m_fromKeyring = true;
                m_tried = *kept;
                return m_tried;
            }
        }
        if (!Seams().AskPassword(
                m_owner, Res(ids::IDS_PRODUCT_NAME),
                QStringLiteral("The archive server (%1) asks for the password of %2:").arg(server, user), &m_tried))
            return std::nullopt;
        m_fromUser = true;
        return m_tried;
    }
    // The counterpart of Ask, told whether the server took the password. An accepted one is kept
    // in memory for reconnections; a refused one is forgotten, so the next Ask does not offer it
    // again.
    void Result(const QString& user, const QString& server, bool accepted) override
    {
        const QString key = user + QLatin1Char('@') + server;
        PasswordKeeper* keeper = Keeper();
        if (accepted) {
            // An empty m_tried means the remembered password was used, or none, and m_known must
            // not be overwritten with it.
            if (!m_tried.isEmpty())
                m_known = m_tried;
            // Only a typed password is offered to the keyring; one that came from there is already
            // kept.
            if (m_fromUser && keeper &&
                Seams().AskQuestion(
                    m_owner, Res(ids::IDS_PRODUCT_NAME), QStringLiteral("Keep this password in the desktop's keyring?"),
                    QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
                keeper->Write(key, m_tried);
        } else {
            m_known.clear();
            if (m_fromKeyring && keeper)
                keeper->Remove(key); // no longer the password: asked next time
        }
        m_tried.fill(QLatin1Char('\0'));
        m_tried.clear();
    }

private:
    // The keyring module, loaded on the first password wanted; null when it
    // is not installed (then nothing is kept).
    PasswordKeeper* Keeper()
    {
        if (!m_keeperLoaded) {
            // Set before loading, so a module that could not be loaded is not looked for at every
            // password. The error is dropped, because the keyring is optional and the user can
            // still be asked.
            m_keeperLoaded = true;
            QString ignored;
            m_keeper = LoadPasswordKeeper(&ignored, m_modulesFolder);
        }
        return m_keeper.get();
    }

    QWidget* m_owner;
    QString m_modulesFolder;
    std::unique_ptr<PasswordKeeper> m_keeper;
    bool m_keeperLoaded = false;
    bool m_fromKeyring = false;
    bool m_fromUser = false;
    // The password handed out by the last Ask, waiting for Result to say whether it worked.
    QString m_tried;
    // The last accepted password. It lives as long as this object, which the page keeps for the
    // listener and for reopening.
    QString m_known;
};

} // namespace

// Opens the store in a local variable and moves it into the page only when that worked, so
// m_serverStore never holds a store whose first opening failed. On failure the model loses both
// its sources and the list is emptied.
bool ArchivePage::OpenServer(const QString& conninfo)
{
    auto store = std::make_unique<archive::ServerCallStore>();
    QString error;
    // Made once and shared by the store and the listener, so a password typed once serves both and
    // their reconnections.
    if (!m_passwords)
        m_passwords = std::make_unique<AskedPassword>(this, m_modulesFolder);
    if (!store->Open(conninfo, &error, m_passwords.get())) {
        ShowStatus(Format(ids::IDS_ARCHIVE_UNREADABLE, {error}));
        m_model->SetStore(nullptr);
        m_model->SetReader(nullptr);
        m_model->Refresh();
        return false;
    }
    m_serverStore = std::move(store);
    m_model->SetReader(nullptr);
    // The model gets a plain pointer while the page keeps ownership, so the store has to stay in
    // place as long as the model uses it.
    m_model->SetStore(m_serverStore.get());
    const archive::StoreRights rights = m_serverStore->Rights();
    m_rights = rights;
    m_mayArchive = rights.archive;
    m_mayDelete = rights.remove;
    m_whyNotArchive = rights.whyNotArchive;
    m_whyNotDelete = rights.whyNotRemove;
    ShowStatus(QString());
    // The listener and its connections are made once. A second set would handle each change twice.
    if (!m_listener) {
        m_listener = new archive::ServerListener(this);
        // A change only starts the delay timer, and a further one starts it over, so a burst ends
        // in one refresh.
        connect(m_listener, &archive::ServerListener::changed, m_liveDelay, qOverload<>(&QTimer::start));
        connect(m_listener, &archive::ServerListener::lost, this, [this](const QString& why) {
            ShowStatus(QStringLiteral("The connection to the archive server was lost (%1); trying again...").arg(why));
        });
        // The same store object is opened again with its own connection text, rather than
        // replaced, so the model's pointer to it remains valid.
        connect(m_listener, &archive::ServerListener::restored, this, [this] {
            QString reason;
            if (m_serverStore &&
                m_serverStore->Open(m_serverStore->Connection().ConnInfo(), &reason, m_passwords.get())) {
                ShowStatus(QStringLiteral("Connected to the archive server again."));
                RefreshKeepingCurrent();
            } else {
                ShowStatus(Format(ids::IDS_ARCHIVE_UNREADABLE, {reason}));
            }
        });
    }
    m_listener->Start(conninfo, nullptr, m_passwords.get());
    return true;
}

// Brings the controls into line with the rights OpenServer has copied. For archiving and deleting
// it only takes away: it switches the buttons off and says why, but does not switch them on, since
// that also depends on other things, such as a selection.
void ArchivePage::ApplyRights()
{
    m_model->SetNotesEditable(m_mayArchive);
    if (!m_mayArchive) {
        m_archiveCalls->setEnabled(false);
        m_archiveCalls->setToolTip(m_whyNotArchive);
    } else {
        m_archiveCalls->setToolTip(QString());
    }
    m_delete->setToolTip(m_mayDelete ? QString() : m_whyNotDelete);
    if (!m_mayDelete)
        m_delete->setEnabled(false);
    // The retention rule deletes; on a server a supervisor's right.
    m_retention->setEnabled(m_rights.remove);
    m_retention->setToolTip(m_rights.remove ? QString() : m_rights.whyNotRemove);
    // Verify reads an archive's files on this computer: the server's
    // database is checked by its administrator.
    m_verify->setEnabled(!m_serverStore);
    m_verify->setToolTip(m_serverStore ? QStringLiteral("The archive server is checked by its administrator "
                                                        "(pg_amcheck); Verify checks an archive on this computer.")
                                       : QString());
}

// The one way to the open connection, whichever source is in use, and null when neither is open,
// so callers have to test it. The connection belongs to the store or the reader, so the pointer is
// fetched anew for each use.
QSqlDatabase* ArchivePage::KeepingDatabase()
{
    if (m_serverStore)
        return m_serverStore->Database();
    return m_reader.Database().IsOpen() ? &m_reader.Database().Connection() : nullptr;
}

// The one reading of the filter controls, shared by the queries, the statistics and the saved
// state. The boxes give the values carried by their entries, not their texts, so the language
// shown does not matter.
archive::ArchiveFilter ArchivePage::FilterFromControls() const
{
    archive::ArchiveFilter filter;
    filter.search = m_search->text();
    filter.from = m_from->Date();
    filter.to = m_to->Date();
    filter.direction = m_direction->currentData().toInt();
    filter.recordedOnly = m_recordedOnly->isChecked();
    filter.importantOnly = m_importantOnly->isChecked();
    filter.tagId = m_tagFilter->currentData().toLongLong();
    filter.protectedOnly = m_protectedOnly->isChecked();
    return filter;
}

// Answers every filter control but typing, at once. It stops the typing delay because the filter
// built here already contains the search text; otherwise the same query would follow a moment
// later.
void ArchivePage::ApplyFilterNow()
{
    m_searchDelay->stop();
    if (m_restoring)
        return;
    RememberState();
    const archive::ArchiveFilter filter = FilterFromControls();
    // An unchanged filter with rows on show is not queried again. With an empty list it is, since
    // there is nothing to lose and there may be calls by now.
    if ((m_reader.Database().IsOpen() || m_serverStore) && !(filter == m_model->Filter() && m_model->rowCount() > 0))
        m_model->SetFilter(filter);
    if (StatisticsShown())
        RequestStatistics();
}

// Also called on its own when the background count makes progress, so it touches only the count
// and Export and leaves the selection's buttons alone.
void ArchivePage::ShowCount()
{
    // "200+" while the rest are being counted.
    const bool counting = !m_model->CountKnown() && m_model->rowCount() > 0;
    const QString count = QString::number(m_model->rowCount()) + (counting ? QStringLiteral("+") : QString());
    m_count->setText(Format(ids::IDS_ARCHIVE_COUNT, {count}));
    m_export->setEnabled(m_model->rowCount() > 0);
}

// Runs after each reset of the model, when the selection is gone: Delete goes off until something
// is selected, and the handlers are tied to the present selection model.
void ArchivePage::UpdateCount()
{
    ShowCount();
    m_delete->setEnabled(false);
    if (QItemSelectionModel* selection = m_list->selectionModel()) {
        // A new selection model comes with each model; one connection each.
        disconnect(selection, nullptr, this, nullptr);
        // Deleting needs both a selection and the right, so selecting a row cannot switch on a
        // button that ApplyRights has switched off.
        connect(selection, &QItemSelectionModel::selectionChanged, this,
                [this, selection] { m_delete->setEnabled(selection->hasSelection() && m_mayDelete); });
        // Play follows the current row and not the selection, because it plays one call.
        connect(selection, &QItemSelectionModel::currentChanged, this, &ArchivePage::UpdatePlayButton);
    }
    UpdatePlayButton();
}

// Each new text also drops the mark of a failed opening, so whoever shows such a failure has to
// set the mark after this call.
void ArchivePage::ShowStatus(const QString& text)
{
    m_status->setText(text);
    m_status->setProperty(kOpenFailureProperty, false);
}

// A loaded recording keeps the button on even when the current row has none, so playback can still
// be paused and resumed.
void ArchivePage::UpdatePlayButton()
{
    const bool loaded = m_player && !m_player->Source().isEmpty();
    const QModelIndex current = m_list->currentIndex();
    const archive::ArchivedCall* call = current.isValid() ? m_model->CallAt(current.row()) : nullptr;
    m_play->setEnabled(loaded || (call && call->HasRecording()));
}

// The calls a command works on: the selected ones in list order or, with none selected, all the
// ids the model gives. That suits Export; a command for which no selection must not mean
// everything has to test the selection first, as OnDelete does.
QList<qint64> ArchivePage::TargetIds() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty())
        return m_model->Ids();
    std::sort(rows.begin(), rows.end());
    QList<qint64> ids;
    for (const int row : rows)
        ids.append(m_model->IdAt(row));
    return ids;
}

ArchivePageSettings ArchivePage::State() const
{
    ArchivePageSettings state;
    const QHeaderView* header = m_list->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        state.columnWidths.append(header->sectionSize(column));
    state.sortColumn = header->sortIndicatorSection();
    state.sortDescending = header->sortIndicatorOrder() == Qt::DescendingOrder;
    const archive::ArchiveFilter filter = FilterFromControls();
    state.search = filter.search;
    state.from = filter.from;
    state.to = filter.to;
    state.direction = filter.direction;
    state.recordedOnly = filter.recordedOnly;
    state.importantOnly = filter.importantOnly;
    // The tag is saved by name. While the first entry is chosen, the name still waiting to be
    // matched is saved instead, so a save before the tags have been read does not lose it.
    state.tag = m_tagFilter->currentIndex() > 0 ? m_tagFilter->currentText() : m_restoredTag;
    state.protectedOnly = filter.protectedOnly;
    // The grouping is saved as a word. Automatic has none and leaves the field as it starts out,
    // which RestoreState reads back as automatic.
    switch (m_period->currentData().toInt()) {
    case int(archive::StatsGrouping::Day):
        state.period = QStringLiteral("day");
        break;
    case int(archive::StatsGrouping::Week):
        state.period = QStringLiteral("week");
        break;
    case int(archive::StatsGrouping::Month):
        state.period = QStringLiteral("month");
        break;
    default:
        break;
    }
    state.speed = m_speed->currentData().toDouble();
    state.volume = m_volume->value();
    return state;
}

// Sets the controls from the saved state with m_restoring on, which keeps each change from
// starting a query or writing a half-restored state back over the saved one. Values that are no
// longer offered fall back to a default.
void ArchivePage::RestoreState(const ArchivePageSettings& state)
{
    m_restoring = true;
    m_search->setText(state.search);
    m_from->SetDate(state.from);
    m_to->SetDate(state.to);
    const int direction = m_direction->findData(state.direction);
    m_direction->setCurrentIndex(direction >= 0 ? direction : 0);
    m_recordedOnly->setChecked(state.recordedOnly);
    m_importantOnly->setChecked(state.importantOnly);
    m_protectedOnly->setChecked(state.protectedOnly);
    m_restoredTag = state.tag; // chosen once the archive's tags are read
    archive::StatsGrouping period = archive::StatsGrouping::Day;
    // A name that is not a known grouping selects the entry with -1, the automatic one.
    const int periodIndex = archive::StatsGroupingFromName(state.period, &period) ? m_period->findData(int(period))
                                                                                  : m_period->findData(-1);
    m_period->setCurrentIndex(periodIndex >= 0 ? periodIndex : 0);
    // The nearest speed offered.
    int nearest = 0;
    // The comparison is strict, so on a tie the earlier entry stays. If 1.0 and 1.5 are neighbours
    // in the box, a saved 1.3 is 0.3 and 0.2 away from them and becomes 1.5.
    for (int i = 0; i < m_speed->count(); ++i) {
        if (qAbs(m_speed->itemData(i).toDouble() - state.speed) <
            qAbs(m_speed->itemData(nearest).toDouble() - state.speed))
            nearest = i;
    }
    m_speed->setCurrentIndex(nearest);
    m_volume->setValue(state.volume);
    QHeaderView* header = m_list->horizontalHeader();
    const DialogUnits du(font());
    for (int column = 0; column < header->count(); ++column) {
        // A column without a saved width, for instance because fewer widths were saved than there
        // are columns now, counts as 0 and gets its default.
        int width = column < state.columnWidths.size() ? state.columnWidths[column] : 0;
        if (width <= 0) // the default: text columns grow with the desktop's font
            width = column >= kFirstTextColumn ? du.PixelsX(kColumnWidths[column])
                                               : qMax(kColumnWidths[column], header->sectionSizeHint(column));
        header->resizeSection(column, width);
    }
    m_model->SetSortOrder(state.sortColumn, state.sortDescending);
    // The header is set from what the model took on, not from the settings, so the arrow and the
    // actual order agree.
    header->setSortIndicator(m_model->SortColumn(),
                             m_model->SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Setting the search text above has started the delay. It is stopped, so that no query follows
    // from the restoring itself.
    m_searchDelay->stop();
    m_restoring = false;
}

void ArchivePage::RememberState()
{
    if (!m_restoring)
        CSettings::GetInstance()->SetArchivePage(State());
}

// Loads the player at the first play and connects it to the controls. A failed load leaves
// m_player null and shows the reason, so the next play tries again.
bool ArchivePage::EnsurePlayer()
{
    if (m_player)
        return true;
    QString error;
    m_player = LoadRecordingPlayer(&error, m_modulesFolder);
    if (!m_player) {
        ShowStatus(Format(ids::IDS_ARCHIVE_NO_PLAYER, {error}));
        return false;
    }
    RecordingPlayer::Events events;
    events.position = [this](qint64 ms) {
        // While the user drags the handle the position is not written to it, or it would jump back
        // under the mouse; the time text still moves on.
        if (!m_slider->isSliderDown())
            m_slider->setValue(int(ms));
        ShowTime(ms, m_player->Duration());
    };
    events.duration = [this](qint64 ms) {
        // The slider's range becomes the recording's length in milliseconds. As long as the length
        // is 0 there is nowhere to seek to, and the slider stays off.
        m_slider->setRange(0, int(ms));
        m_slider->setEnabled(ms > 0);
        ShowTime(m_player->Position(), ms);
    };
    events.playing = [this](bool playing) {
        SetTextKeepingMnemonic(m_play, Res(playing ? ids::IDS_ARCHIVE_PAUSE : ids::IDS_ARCHIVE_PLAY));
        UpdatePlayButton();
    };
    events.ended = [this] {
        SetTextKeepingMnemonic(m_play, Res(ids::IDS_ARCHIVE_PLAY));
        ShowTime(m_player->Duration(), m_player->Duration());
    };
    events.failed = [this](const QString& why) { ShowStatus(Format(ids::IDS_ARCHIVE_CANNOT_PLAY, {why})); };
    m_player->SetEvents(std::move(events));
    // Speed and volume may have been changed before there was a player to hear of it, so they are
    // handed over now.
    ApplySpeedAndVolume();
    return true;
}

void ArchivePage::ShowTime(qint64 position, qint64 duration)
{
    m_time->setText(ClockText(position) + QStringLiteral(" / ") + ClockText(duration));
}

// Gets a playable file first and the player second. Both helpers have shown the reason when they
// fail, so this simply stops.
void ArchivePage::OnPlaySelected()
{
    const QModelIndex current = m_list->currentIndex();
    const archive::ArchivedCall* call = current.isValid() ? m_model->CallAt(current.row()) : nullptr;
    if (!call)
        return;
    const QString path = PlayablePath(*call);
    if (path.isEmpty())
        return;
    if (!EnsurePlayer())
        return;
    ShowStatus(QString());
    // The slider and the time go back to zero at once, since the new recording's own length and
    // position arrive later through the player's events.
    m_slider->setValue(0);
    ShowTime(0, 0);
    m_player->Play(path);
    RequestWaveform(path, call->recordingSha256);
}

// Gives a local file for the call's recording, or an empty string once the reason stands in the
// status line. In a local archive it is the stored file; from a server the recording is copied to
// the page's own folder at each play.
QString ArchivePage::PlayablePath(const archive::ArchivedCall& call)
{
    if (!call.HasRecording()) {
        ShowStatus(Res(ids::IDS_ARCHIVE_NO_RECORDING));
        return {};
    }
    if (!m_serverStore) {
        const QString path = m_reader.RecordingPath(call);
        if (path.isEmpty()) {
            ShowStatus(Res(ids::IDS_ARCHIVE_NO_RECORDING));
            return {};
        }
        // The stored file itself, never a link put in its place.
        const QFileInfo stored(path);
        if (stored.isSymLink() || !stored.isFile()) {
            ShowStatus(Format(ids::IDS_ARCHIVE_CANNOT_PLAY,
                              {stored.isSymLink() ? QStringLiteral("%1 is not a plain file in the archive").arg(path)
                                                  : QStringLiteral("%1 is missing").arg(path)}));
            return {};
        }
        return path;
    }
    // The player reads a file: the recording is streamed into one of the
    // user's own, a chunk at a time (never whole in memory), and the server
    // writes the play into its audit trail.
    if (m_player)
        m_player->Stop();
    // One folder serves the page for its whole life. Automatic removal is off because the
    // QTemporaryDir object ends with this block; the page's destructor removes the folder instead.
    if (m_playFolder.isEmpty()) {
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kovparlex-play-XXXXXX"));
        if (folder.isValid()) {
            folder.setAutoRemove(false);
            m_playFolder = folder.path() + QLatin1Char('/');
        }
    }
    QString error;
    std::unique_ptr<QIODevice> source = m_serverStore->OpenRecording(call, archive::RecordingUse::Play, &error);
    // Named after the call's id, so call 42 becomes call-42.wav. Opening with Truncate lets a
    // second play of the same call replace the first copy.
    QFile target(m_playFolder + QStringLiteral("call-%1.wav").arg(call.id));
    bool ok = source && !m_playFolder.isEmpty() && target.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    while (ok && !source->atEnd()) {
        const qint64 got = source->read(buffer.data(), buffer.size());
        // A negative count is a read error and a shorter write a failed one, such as on a full
        // disk; either ends the loop.
        ok = got >= 0 && target.write(buffer.constData(), got) == got;
        if (got < 0)
            error = source->errorString();
    }
    // Buffered bytes may fail only when they are really written, so the copy counts as whole only
    // after the flush.
    if (ok)
        ok = target.flush();
    if (!ok) {
        if (error.isEmpty())
            error = target.errorString();
        // A partial copy is removed, so the player is never handed a recording that breaks off.
        // The source's error is shown if there is one, else the file's.
        target.remove();
        ShowStatus(Format(ids::IDS_ARCHIVE_CANNOT_PLAY, {error}));
        return {};
    }
    return target.fileName();
}

// A loaded recording takes precedence over the current row: the button pauses it, resumes it, or
// starts it over when it stands at its end. Only with nothing loaded does it play the current
// call.
void ArchivePage::OnPlayPause()
{
    if (m_player && !m_player->Source().isEmpty()) {
        if (m_player->IsPlaying()) {
            m_player->Pause();
        } else if (m_player->Duration() > 0 && m_player->Position() >= m_player->Duration()) {
            m_player->Play(m_player->Source()); // from the start again
        } else {
            m_player->Resume();
        }
        return;
    }
    OnPlaySelected();
}

void ArchivePage::SeekBy(qint64 ms)
{
    // Going back stops at the start: 3 seconds in, a step of -5 seconds seeks to 0. The upper end
    // is left to the player.
    if (m_player && !m_player->Source().isEmpty())
        m_player->Seek(qMax<qint64>(0, m_player->Position() + ms));
}

// Handles keys for the search field, the list and the waveform before these see them. True means
// the key is used up; anything else goes on to the control, so its usual keys still work.
bool ArchivePage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Speed and volume from the list and the waveform ('+' may need Shift).
    if ((watched == m_list && m_list->hasFocus()) || watched == m_slider) {
        // Compared by the text typed and not by the key, because these characters sit on different
        // keys from one keyboard layout to another.
        const QString text = key->text();
        const int speed = text == QLatin1String("]") ? 1 : text == QLatin1String("[") ? -1 : 0;
        const int volume = text == QLatin1String("+") || text == QLatin1String("=") ? 1
            : text == QLatin1String("-")                                            ? -1
                                                                                    : 0;
        // One key gives either a speed step or a volume step. The other is 0, and a step of 0
        // changes nothing.
        if (speed != 0 || volume != 0) {
            StepSpeed(speed);
            StepVolume(volume);
            return true;
        }
    }
    if (watched == m_search && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        m_search->clear();
        // Clearing has just started the typing delay; this queries at once and stops it.
        ApplyFilterNow();
        return true;
    }
    // Ctrl+1 .. Ctrl+9 sort by that column, as a click on its heading does.
    if (watched == m_list && m_list->hasFocus() && key->modifiers() == Qt::ControlModifier && key->key() >= Qt::Key_1 &&
        key->key() <= Qt::Key_9) {
        QHeaderView* header = m_list->horizontalHeader();
        // Ctrl+1 is column 0 and Ctrl+9 column 8. Pressing it again on an ascending column turns
        // it to descending, and a number beyond the last column is left to the list.
        const int column = key->key() - Qt::Key_1;
        if (column < header->count()) {
            const bool flip =
                header->sortIndicatorSection() == column && header->sortIndicatorOrder() == Qt::AscendingOrder;
            header->setSortIndicator(column, flip ? Qt::DescendingOrder : Qt::AscendingOrder);
            return true;
        }
    }
    // Only the list's own keys: a key the note's editor leaves (Return ends
    // the edit) comes up to the list too, and must not play the call.
    if (watched == m_list && m_list->hasFocus() && key->modifiers() == Qt::NoModifier) {
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnPlaySelected();
            return true;
        case Qt::Key_Space:
            OnPlayPause();
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            // With no recording loaded, the arrows fall through to the list and move between its
            // cells.
            if (m_player && !m_player->Source().isEmpty()) {
                SeekBy(key->key() == Qt::Key_Left ? -kSeekStepMs : kSeekStepMs);
                return true;
            }
            break;
        case Qt::Key_Delete:
            OnDelete();
            return true;
        case Qt::Key_F2: // the note is the one thing to edit, whichever cell is current
            if (const QModelIndex current = m_list->currentIndex(); current.isValid()) {
                const QModelIndex note = m_model->index(current.row(), archive::ArchiveColNote);
                m_list->setCurrentIndex(note);
                m_list->edit(note);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Exports the selected calls or, with none selected, all the ids the model gives, to one zip file.
// A file the user does not choose and a progress window that cannot start both end the command
// before anything is written.
void ArchivePage::OnExport()
{
    const QList<qint64> ids = TargetIds();
    if (ids.isEmpty() || (!m_reader.Database().IsOpen() && !m_serverStore))
        return;
    // Where Copy Calls puts the user's calls, while that folder is there;
    // else the documents folder.
    QString folder = CSettings::GetInstance()->GetCallLocation();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = Seams().SaveFile(this, Res(ids::IDS_ARCHIVE_EXPORT_TITLE),
                                          Res(ids::IDS_ARCHIVE_ZIP_FILES) + QStringLiteral(" (*.zip)"),
                                          QDir(folder).filePath(QStringLiteral("calls.zip")));
    if (path.isEmpty())
        return;
    archive::ExportResult result;
    {
        ModalProgress modal(Res(ids::IDS_ARCHIVE_EXPORTING));
        if (!modal.Started())
            return;
        result = m_serverStore ? archive::ExportServerCalls(*m_serverStore, ids, path, &modal, m_modulesFolder)
                               : archive::ExportArchivedCalls(m_reader, ids, path, &modal, m_modulesFolder);
        // Ended before the outcome is shown, so that the main window is usable again when a
        // message box needs it.
        modal.End();
    }
    switch (result.outcome) {
    case archive::ExportResult::Outcome::Done:
        ShowStatus(Format(ids::IDS_ARCHIVE_EXPORTED, {QString::number(result.calls), QDir::toNativeSeparators(path)}));
        // Told to the desktop too when the user looks elsewhere meanwhile.
        NotifyIfInactive(this, Res(ids::IDS_ARCHIVE_EXPORT_TITLE), m_status->text());
        // An export can succeed and still lack some calls. These are listed in a box of their own,
        // because the status line has room for the count only.
        if (!result.leftOut.isEmpty())
            Seams().ShowMessage(
                this, Res(ids::IDS_PRODUCT_NAME),
                Format(ids::IDS_ARCHIVE_EXPORT_LEFT_OUT,
                       {QString::number(result.leftOut.size()), result.leftOut.join(QLatin1Char('\n'))}),
                QMessageBox::Warning, QMessageBox::Ok);
        break;
    case archive::ExportResult::Outcome::Cancelled:
        ShowStatus(QString());
        break;
    case archive::ExportResult::Outcome::Failed:
        LOG_ERROR("Export to %s failed: %s", path, result.error);
        Seams().ShowMessage(this, Res(ids::IDS_PRODUCT_NAME),
                            Format(ids::IDS_ARCHIVE_EXPORT_FAILED, {QDir::toNativeSeparators(path), result.error}),
                            QMessageBox::Warning, QMessageBox::Ok);
        break;
    }
}

void ArchivePage::OnDelete()
{
    // The selection is tested here because TargetIds gives all of the model's ids when nothing is
    // selected, which must never be what Delete works on.
    if (!m_list->selectionModel()->hasSelection() || (!m_reader.Database().IsOpen() && !m_serverStore) || !m_mayDelete)
        return;
    QList<qint64> ids = TargetIds();
    // Protected calls stay: say so, and offer the others.
    QSqlDatabase* db = KeepingDatabase();
    // Looked up in the database and not in the rows on show, since protection may have been set
    // after the list was read.
    const QList<archive::ProtectedCall> kept = db ? archive::ProtectedAmong(*db, ids) : QList<archive::ProtectedCall>();
    if (!kept.isEmpty()) {
        if (kept.size() == ids.size()) {
            Seams().ShowMessage(this, Res(ids::IDS_PRODUCT_NAME), Res(ids::IDS_ARCHIVE_ALL_PROTECTED),
                                QMessageBox::Information, QMessageBox::Ok);
            return;
        }
        // With 5 calls selected and 2 of them protected, the question names 2, 5 and 3: those
        // kept, those selected and those that would go.
        const QString question = Format(
            ids::IDS_ARCHIVE_DELETE_SOME_PROTECTED,
            {QString::number(kept.size()), QString::number(ids.size()), QString::number(ids.size() - kept.size())});
        if (Seams().AskQuestion(this, Res(ids::IDS_PRODUCT_NAME), question, QMessageBox::Question,
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        // The protected calls are taken out before the deletion, so it is asked only for calls
        // found unprotected.
        for (const archive::ProtectedCall& call : kept)
            ids.removeOne(call.id);
    } else if (Seams().AskQuestion(this, Res(ids::IDS_PRODUCT_NAME),
                                   Format(ids::IDS_ARCHIVE_DELETE_QUESTION, {QString::number(ids.size())}),
                                   QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    if (m_player)
        m_player->Stop();
    // Both ways wait a limited time for another writer and return an outcome. Busy and Protected
    // can still come back after the check above, as others may write to the archive meanwhile.
    const archive::DeletionResult result = m_serverStore
        ? m_serverStore->Delete(ids, kDeleteLockTimeoutMs)
        : archive::DeleteArchivedCalls(m_reader.ArchiveFolder(), ids, kDeleteLockTimeoutMs);
    using Outcome = archive::DeletionResult::Outcome;
    if (result.outcome != Outcome::Done) {
        const QString why = result.outcome == Outcome::Protected ? Res(ids::IDS_ARCHIVE_ALL_PROTECTED)
            : result.outcome == Outcome::Busy                    ? Res(ids::IDS_ARCHIVE_BUSY)
            : result.outcome == Outcome::TooNew ? Format(ids::IDS_ARCHIVE_TOO_NEW, {m_reader.ArchiveFolder()})
                                                : Format(ids::IDS_ARCHIVE_DELETE_FAILED, {result.error});
        LOG_ERROR("Delete from the archive failed: %s", why);
        Seams().ShowMessage(this, Res(ids::IDS_PRODUCT_NAME), why, QMessageBox::Warning, QMessageBox::Ok);
    }
    // Refreshed whatever the outcome, so the list shows what is really left.
    m_model->Refresh();
}

// Always checks the archive folder on this computer; ApplyRights switches the button off while a
// server is in use.
void ArchivePage::OnVerify()
{
    const QString folder = m_archiveFolder.isEmpty() ? archive::DefaultArchiveFolder() : m_archiveFolder;
    // The check reads every recording: on its own thread, under the progress
    // window, with Cancel.
    archive::VerifyResult result;
    {
        ModalProgress modal(Res(ids::IDS_ARCHIVE_VERIFYING));
        if (!modal.Started())
            return;
        SharedProgress progress;
        // The worker captures the result and the progress by reference, so this block must not be
        // left before the thread has ended. The loop sees to that, and the result is read only
        // afterwards, which is why it needs no lock.
        std::unique_ptr<QThread> worker(
            QThread::create([&] { result = archive::VerifyArchive(folder, true, {}, &progress); }));
        worker->start();
        // Waits in slices of 30 ms and lets the window paint and take a Cancel in between; one
        // long wait would freeze it.
        while (!worker->wait(QDeadlineTimer(30))) {
            progress.ShowOn(modal);
            modal.PumpPendingMessages();
        }
        modal.End();
    }
    if (result.outcome == archive::VerifyResult::Outcome::Cancelled) {
        ShowStatus(QString());
        return;
    }
    QString text = archive::VerifySummaryText(result, folder, true);
    // The first problems; the command line lists them all.
    constexpr int kShown = 20;
    // With 25 problems the box lists the first 20 and then a line of dots; with exactly 20 there
    // are no dots.
    if (!result.problems.isEmpty())
        text += QStringLiteral("\n\n") + QStringList(result.problems.mid(0, kShown)).join(QLatin1Char('\n')) +
            (result.problems.size() > kShown ? QStringLiteral("\n...") : QString());
    // The status line gets the summary alone, without the list of problems.
    ShowStatus(archive::VerifySummaryText(result, folder, true));
    Seams().ShowMessage(this, Res(ids::IDS_PRODUCT_NAME), text,
                        result.outcome == archive::VerifyResult::Outcome::Whole ? QMessageBox::Information
                                                                                : QMessageBox::Warning,
                        QMessageBox::Ok);
}

} // namespace kp

namespace kp {

// Refills the tag box from the open archive while keeping the choice by its id, since positions
// change as tags come and go. Signals are blocked meanwhile, so a remembered tag taken up here
// does not query by itself: Reload hands over the filter afterwards.
void ArchivePage::FillTagFilter()
{
    qint64 chosen = m_tagFilter->currentData().toLongLong();
    QList<archive::Tag> tags;
    if (QSqlDatabase* db = KeepingDatabase()) {
        tags = archive::ListTags(*db);
        // The tag remembered from the last run, by its name.
        if (!m_restoredTag.isEmpty()) {
            for (const archive::Tag& tag : std::as_const(tags)) {
                // A name that matches, in upper or lower case, replaces the present choice. The
                // remembered name is cleared after this one look, found or not, so it cannot
                // override a later choice by the user.
                if (tag.name.compare(m_restoredTag, Qt::CaseInsensitive) == 0)
                    chosen = tag.id;
            }
            m_restoredTag.clear();
        }
    }
    {
        const QSignalBlocker quiet(m_tagFilter);
        // Entry 0, all tags, stays; the loop removes whatever is now second until nothing else is
        // left.
        while (m_tagFilter->count() > 1)
            m_tagFilter->removeItem(1);
        for (const archive::Tag& tag : tags) {
            QPixmap swatch(12, 12);
            swatch.fill(QColor(tag.colour));
            m_tagFilter->addItem(QIcon(swatch), tag.name, QVariant(tag.id));
        }
        const int index = m_tagFilter->findData(QVariant(chosen));
        m_tagFilter->setCurrentIndex(index >= 0 ? index : 0);
    }
    // The tag chosen was deleted: the list shows every call again.
    if (chosen != 0 && m_tagFilter->currentIndex() == 0)
        ApplyFilterNow();
}

// Lets the user edit the retention rule, saves it and, if asked, runs it at once. Rejecting the
// dialog changes nothing; accepting it saves without deleting anything.
void ArchivePage::OnRetention()
{
    CSettings* settings = CSettings::GetInstance();
    ArchiveRetentionSettings retention = settings->GetArchiveRetention();
    QList<archive::Tag> tags;
    if (QSqlDatabase* db = KeepingDatabase())
        tags = archive::ListTags(*db);
    RetentionDialog dialog(RuleFromSettings(retention), tags, this);
    const int result = Seams().RunDialog(dialog);
    if (result == QDialog::Rejected)
        return;
    // The rule is written into the settings read at the start, and those are then stored whole.
    RuleIntoSettings(dialog.Rule(), &retention);
    settings->SetArchiveRetention(retention);
    settings->Save();
    if (result != RetentionDialog::RunNow)
        return;
    if (m_player)
        m_player->Stop();
    const QString folder = m_archiveFolder.isEmpty() ? archive::DefaultArchiveFolder() : m_archiveFolder;
    const RetentionReport report = m_serverStore
        ? RunRetentionRule(this, *m_serverStore, QDateTime::currentDateTime(), true)
        : RunRetentionRule(this, folder, QDateTime::currentDateTime(), true);
    ShowStatus(report.text);
    // The list is queried again only when calls have gone; a run that deleted none leaves it as it
    // is.
    if (report.deleted > 0)
        m_model->Refresh();
}

// Without a player this does nothing, and EnsurePlayer calls it again once there is one. The
// slider's 0 to 100 becomes 0.0 to 1.0, so 40 is 0.4.
void ArchivePage::ApplySpeedAndVolume()
{
    if (!m_player)
        return;
    m_player->SetRate(m_speed->currentData().toDouble());
    m_player->SetVolume(m_volume->value() / 100.0);
}

void ArchivePage::StepSpeed(int steps)
{
    // Held within the box's entries, so stepping on at the fastest or slowest speed stays there.
    // The change reaches the player through the box's signal.
    m_speed->setCurrentIndex(qBound(0, m_speed->currentIndex() + steps, m_speed->count() - 1));
}

void ArchivePage::StepVolume(int steps)
{
    // The slider keeps itself within 0 and 100, so no bound is needed here.
    m_volume->setValue(m_volume->value() + steps * kVolumeStep);
}

// Works out the recording's outline off the user-interface thread and shows it when it is ready.
// The old outline is removed first, so it never stands under another recording.
void ArchivePage::RequestWaveform(const QString& recordingPath, const QString& storedName)
{
    // Numbers each request. If a second recording is started before the first outline is done, the
    // counter is 2 when answer 1 arrives, and that answer is dropped.
    const quint64 request = ++m_waveformRequest;
    m_slider->SetPeaks({});
    // The shared archive's outlines are not kept: the recording is a private
    // copy that goes with the page.
    const QString kept =
        m_serverStore ? QString() : QDir(archive::WaveformFolder(m_reader.ArchiveFolder())).filePath(storedName);
    // Everything the worker needs is captured by value, as the caller's variables are gone by the
    // time it runs. The page outlives it because the destructor waits for this pool.
    m_background.start([this, request, recordingPath, kept] {
        archive::Waveform waveform;
        const bool ok = archive::WaveformOf(recordingPath, kept, &waveform);
        // Queued to the page's thread, since widgets may be touched only there. It also means that
        // the request number is read and changed on one thread.
        QMetaObject::invokeMethod(
            this,
            [this, request, ok, peaks = waveform.peaks] {
                // A recording that cannot be outlined keeps the plain slider.
                if (request != m_waveformRequest || !ok)
                    return;
                m_slider->SetPeaks(peaks);
                emit waveformDrawn();
            },
            Qt::QueuedConnection);
    });
}

bool ArchivePage::StatisticsShown() const
{
    return m_views->currentWidget() == m_statisticsPage;
}

void ArchivePage::ShowStatistics(bool shown)
{
    // If the charts cannot be loaded, the list stays in view and the button springs back; the
    // reason is in the status line.
    if (shown && !EnsureStatisticsView())
        shown = false;
    {
        // The button's toggled signal leads back to this method, so correcting its state here has
        // to be silent.
        const QSignalBlocker quiet(m_showStatistics);
        m_showStatistics->setChecked(shown);
    }
    m_views->setCurrentWidget(shown ? m_statisticsPage : static_cast<QWidget*>(m_list));
    if (shown)
        RequestStatistics();
}

// Loads the charts when they are first wanted and ties them to the page. A failed load is not
// remembered, so the next click tries again.
bool ArchivePage::EnsureStatisticsView()
{
    if (m_statistics)
        return true;
    QString error;
    m_statistics = LoadStatisticsView(&error, m_modulesFolder);
    if (!m_statistics) {
        ShowStatus(Format(ids::IDS_ARCHIVE_NO_CHARTS, {error}));
        return false;
    }
    static_cast<QVBoxLayout*>(m_statisticsPage->layout())->addWidget(m_statistics->Widget(), 1);
    m_statistics->SetCallerChosen([this](const QString& caller) {
        // The caller's calls in the list.
        m_search->setText(caller);
        // The list is brought back before the filter is applied; with the charts still in view,
        // ApplyFilterNow would ask for new figures as well.
        ShowStatistics(false);
        ApplyFilterNow();
        m_list->setFocus(Qt::OtherFocusReason);
    });
    for (QWidget* chart : m_statistics->Charts()) {
        chart->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* save = new QAction(Res(ids::IDS_ARCHIVE_SAVE_CHART), chart);
        save->setShortcut(QKeySequence::Save);
        // Each chart has its own Save and Copy with the same keys, so a key must reach only the
        // chart that has the focus; with a wider context the keys would be ambiguous.
        save->setShortcutContext(Qt::WidgetShortcut);
        connect(save, &QAction::triggered, this, [this, chart] { OnSaveChart(chart); });
        auto* copy = new QAction(Res(ids::IDS_ARCHIVE_COPY_CHART), chart);
        copy->setShortcut(QKeySequence::Copy);
        copy->setShortcutContext(Qt::WidgetShortcut);
        connect(copy, &QAction::triggered, this, [this, chart] { CopyChart(chart); });
        chart->addActions({save, copy});
    }
    return true;
}

// Asks for the figures under the present filter, with the work done on m_background. The answer is
// stored in m_stats and drawn, unless a newer request has been made in the meantime.
void ArchivePage::RequestStatistics()
{
    if ((!m_reader.Database().IsOpen() && !m_serverStore) || !m_statistics)
        return;
    const quint64 request = ++m_statsRequest;
    const QString folder = m_reader.ArchiveFolder();
    // The worker is given the connection's text and not the connection itself, and opens its own
    // from it.
    const QString server = m_serverStore ? m_serverStore->Connection().ConnInfo() : QString();
    const archive::ArchiveFilter filter = FilterFromControls();
    m_totals->setText(Res(ids::IDS_ARCHIVE_STATS_QUERYING));
    // Connections of the worker's own: a connection belongs to its thread.
    // The server's through libpq's own secrets; when it wants the password
    // typed for the page's connection, the page's connection asks instead.
    m_background.start([this, request, folder, server, filter] {
        archive::ArchiveStatistics stats;
        QString error;
        bool ok = false;
        bool onPage = false;
        if (server.isEmpty()) {
            ok = archive::QueryArchiveStatistics(folder, filter, kTopCallers, &stats, &error);
        } else {
            // Sets onPage when the worker's own connection cannot do the query; the answer below
            // then runs it on the page's connection.
            ok = archive::QueryServerStatistics(server, filter, kTopCallers, &stats, &error, &onPage);
        }
        QMetaObject::invokeMethod(
            this,
            [this, request, ok, onPage, filter, error, stats = std::move(stats)]() mutable {
                // Changing the filter twice makes two requests, and the answer to the first is
                // dropped here, whichever finishes first.
                if (request != m_statsRequest)
                    return;
                // Runs on the page's thread, where its connection may be used, and so holds up the
                // window for as long as the query takes. The store is tested again because time
                // has passed since the request.
                if (onPage && m_serverStore)
                    ok = archive::QueryArchiveStatistics(*m_serverStore->Database(), filter, kTopCallers, &stats,
                                                         &error);
                if (!ok) {
                    m_totals->clear();
                    ShowStatus(Format(ids::IDS_ARCHIVE_STATS_FAILED, {error}));
                    return;
                }
                m_stats = std::move(stats);
                DrawStatistics();
            },
            Qt::QueuedConnection);
    });
}

// Draws from the figures kept in m_stats, so choosing another period redraws the charts without a
// new query.
void ArchivePage::DrawStatistics()
{
    if (!m_statistics)
        return;
    const int choice = m_period->currentData().toInt();
    // The automatic entry's -1 lets the span of the calls decide; any other value is the grouping
    // itself.
    const auto period = choice < 0 ? archive::PeriodForSpan(m_stats.hourly) : archive::StatsGrouping(choice);
    StatisticsTexts texts;
    texts.periodTitle = Res(period == archive::StatsGrouping::Month      ? ids::IDS_ARCHIVE_CALLS_PER_MONTH
                                : period == archive::StatsGrouping::Week ? ids::IDS_ARCHIVE_CALLS_PER_WEEK
                                                                         : ids::IDS_ARCHIVE_CALLS_PER_DAY);
    texts.weekdayHourTitle = Res(ids::IDS_ARCHIVE_WEEKDAY_HOUR);
    texts.callersTitle = Res(ids::IDS_ARCHIVE_TOP_CALLERS);
    texts.noNumber = Res(ids::IDS_ARCHIVE_NO_NUMBER);
    texts.calls = Res(ids::IDS_ARCHIVE_STAT_CALLS);
    texts.directions = {Res(ids::IDS_ARCHIVE_STAT_INCOMING), Res(ids::IDS_ARCHIVE_STAT_OUTGOING),
                        Res(ids::IDS_ARCHIVE_STAT_UNANSWERED), Res(ids::IDS_ARCHIVE_STAT_MEMOS)};
    // QLocale numbers the days from 1 for Monday to 7 for Sunday, so the names go from Monday on
    // whatever the user's own first day of the week.
    for (int day = 1; day <= 7; ++day)
        texts.weekdays << QLocale().dayName(day, QLocale::ShortFormat);
    StatisticsData data;
    data.periods = archive::FoldHourly(m_stats.hourly, period, true);
    data.weekdayHours = archive::CallsByWeekdayAndHour(m_stats.hourly);
    data.callers = m_stats.topCallers;
    m_statistics->SetTexts(texts);
    m_statistics->Show(data);

    const archive::StatsFigures totals = m_stats.hourly.Totals();
    // ClockText takes milliseconds, hence the factor of 1000; multiplying before dividing keeps
    // the fraction of a second until then. Ten calls of 650 seconds in all average 65,000 ms,
    // shown as 1:05. Without calls the average is 0 and nothing is divided.
    m_totals->setText(Format(ids::IDS_ARCHIVE_TOTALS,
                             {QString::number(totals.calls), ClockText(totals.recordedSeconds * 1000),
                              ClockText(totals.calls > 0 ? totals.callSeconds * 1000 / totals.calls : 0)}));
    emit statisticsDrawn();
}

// Gives false when the charts were never loaded as well as when the view could not save, so the
// caller has one failure to report.
bool ArchivePage::SaveChart(QWidget* chart, const QString& path)
{
    return m_statistics && m_statistics->SaveChart(chart, path);
}

void ArchivePage::CopyChart(QWidget* chart)
{
    // Copies the chart as it stands on the screen, at its present size.
    QGuiApplication::clipboard()->setImage(chart->grab().toImage());
}

void ArchivePage::OnSaveChart(QWidget* chart)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = Seams().SaveFile(this, Res(ids::IDS_ARCHIVE_SAVE_CHART_TITLE), Res(ids::IDS_ARCHIVE_CHART_FILES),
                                    QDir(folder).filePath(chart->objectName() + QStringLiteral(".png")));
    if (path.isEmpty())
        return;
    // A name without an ending gets .png, so "calls" becomes "calls.png", while "calls.svg" is
    // left as the user typed it.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    ShowStatus(Format(SaveChart(chart, path) ? ids::IDS_ARCHIVE_CHART_SAVED : ids::IDS_ARCHIVE_CHART_NOT_SAVED,
                      {QDir::toNativeSeparators(path)}));
}

// Waiting for the workers is not enough, because their answers are still queued events for the
// page. These are delivered here, so the waveform and the figures are in place on return.
void ArchivePage::WaitForBackgroundWork()
{
    m_background.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

} // namespace kp
