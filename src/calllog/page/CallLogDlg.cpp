#include "calllog/page/CallLogDlg.h"

#include "calllog/CallFileOps.h"
#include "calllog/CallLogFile.h"
#include "calllog/page/CallDetailsCtrl.h"
#include "calllog/page/CallListTableModel.h"
#include "Common/LogFile.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/Accessibility.h"
#include "ui/BlockingOperation.h"
#include "ui/ButtonKeys.h"
#include "ui/ButtonST.h"
#include "ui/DialogUnits.h"
#include "ui/DragFiles.h"
#include "ui/Mnemonics.h"
#include "ui/Pictures.h"
#include "ui/Seams.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>

namespace {

// Column widths in pixels of the template's font, in column order: three
// picture columns, then the text columns, which share the room of a wider
// list.
const QList<int> kColumnWidths = {32, 32, 32, 115, 120, 100, 100, 220};
constexpr int kFirstGrowingColumn = CCallList::ColDateTime;

// The template's size, in dialog units.
constexpr QSize kTemplateSize(531, 308);

const QString kCallLogName = QString::fromUtf16(CallLogFile::kFileName);

QString dialogText(int control, const QString& builtIn)
{
    return kp::LoadDialogText(CCallLogDlg::IDD, control, builtIn);
}

} // namespace

CCallLogDlg::CCallLogDlg(kp::CardSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_calls(session.Calls())
    , m_tableModel(new kp::CallListTableModel(m_calls, this))
{
    CreateControls();
    // Every change of the rows shown goes through a reset of the table.
    connect(m_tableModel, &QAbstractItemModel::modelReset, this, &CCallLogDlg::UpdateCallButtons);
    UpdateCallButtons();
    // Play Call follows the selection: a call without a recording has
    // nothing to play.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CCallLogDlg::UpdateCallButtons);
}

CCallLogDlg::~CCallLogDlg()
{
    // The list and its model go before the page (the calls are the
    // session's).
    m_list->DeleteAllItems();
    delete m_list;
    delete m_tableModel;
}

void CCallLogDlg::CreateControls()
{
    // White with black text in a light scheme; a dark scheme's own colours.
    kp::SetUpTemplatePage(this, kp::PageColours::WhiteInLightScheme);

    // Created in template order, which is also the tab order.
    m_list = new CCallDetailsCtrl(this);
    m_list->setObjectName(QStringLiteral("callList"));

    auto makeButton = [&](int id, const QString& text) {
        auto* button = new QPushButton(dialogText(id, text), this);
        button->setObjectName(QStringLiteral("button%1").arg(id));
        button->setAutoDefault(false);
        kp::PressOnReturn(button);
        return button;
    };
    m_import = makeButton(IDC_IMPORT, QStringLiteral("Import"));
    m_copyCalls = makeButton(IDC_COPY_CALLS, QStringLiteral("Copy Calls"));
    m_deleteCalls = makeButton(IDC_DELETE_CALLS, QStringLiteral("Delete Calls"));
    m_playCall = makeButton(IDC_PLAY_CALL, QStringLiteral("Play Call"));

    // The static text has no identifier of its own to be branded by.
    m_callLocationLabel = new QLabel(QStringLiteral("Call Location"), this);
    m_callLocationLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);

    m_callLocation = new QLineEdit(this);
    m_callLocation->setObjectName(QStringLiteral("callLocation"));
    m_callLocation->setReadOnly(true);
    m_callLocation->setFocusPolicy(Qt::ClickFocus);

    m_browse = new CButtonST(this);
    m_browse->setObjectName(QStringLiteral("browse"));
    kp::PressOnReturn(m_browse);

    m_updateFirmware = makeButton(IDC_UPDATE_FIRMWARE, QStringLiteral("Update\r\nFirmware"));
    m_updateFirmware->setText(m_updateFirmware->text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_updateFirmware->setEnabled(false);

    // What a screen reader says: the label names its field, the list has a
    // name, and a two-line button is read as one line.
    m_callLocationLabel->setBuddy(m_callLocation);
    m_list->setAccessibleName(kp::LoadResString(kp::ids::IDS_CALL_LIST_NAME));
    // Alt+letter on every button and on the labelled field.
    kp::GiveMnemonics(this);
    m_updateFirmware->setAccessibleName(kp::SpokenText(m_updateFirmware->text()));

    m_list->SetCallModel(m_tableModel);
    // Calls dragged out of the list carry their recordings, named as Copy
    // Calls names them.
    m_tableModel->SetDragData([this](const QList<int>& rows) {
        QList<kp::DragFile> files;
        const QString root = RecordingsRoot();
        for (const int row : rows) {
            if (row >= m_calls.Count() || !m_calls.Record(row).recorded())
                continue;
            const QString path = CallFileOps::RecordingFullPath(m_calls, row, root);
            if (!path.isEmpty())
                files.append({path, QFileInfo(path).fileName()});
        }
        return kp::MakeFilesMimeData(files);
    });
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->SetSortColumn(m_sortColumn, m_sortDescending);

    connect(m_import, &QPushButton::clicked, this, &CCallLogDlg::OnImport);
    connect(m_copyCalls, &QPushButton::clicked, this, &CCallLogDlg::OnCopyCalls);
    connect(m_deleteCalls, &QPushButton::clicked, this, &CCallLogDlg::OnDeleteCalls);
    connect(m_playCall, &QPushButton::clicked, this, &CCallLogDlg::OnPlayCall);
    connect(m_updateFirmware, &QPushButton::clicked, this, &CCallLogDlg::OnUpdateFirmware);
    connect(m_browse, &CButtonST::clicked, this, &CCallLogDlg::OnBrowse);
    connect(m_list, &CCallDetailsCtrl::rowDoubleClicked, this, &CCallLogDlg::OnPlayCall);
    connect(m_list, &CCallDetailsCtrl::sortColumn, this, &CCallLogDlg::OnSortColumn);

    // The keys a user of a file list expects: Return plays the call as a
    // double-click does, Delete asks as the Delete Calls button does (and
    // not while that button is disabled), F5 reads the log again.
    connect(m_list, &CCallDetailsCtrl::returnPressed, this, &CCallLogDlg::OnPlayCall);
    connect(m_list, &CCallDetailsCtrl::deletePressed, m_deleteCalls, &QAbstractButton::click);
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(reload, &QShortcut::activated, this, &CCallLogDlg::OnReload);

    resize(sizeHint());
    LayOutControls();
}

QSize CCallLogDlg::sizeHint() const
{
    return kp::DialogUnits(font()).Size(kTemplateSize.width(), kTemplateSize.height());
}

void CCallLogDlg::LayOutControls()
{
    // The template's places, each kept against the edge it belongs to: the
    // list takes all the page gains, the call location row and the buttons
    // stay below it, Update Firmware and the browse button at the right.
    const kp::DialogUnits du(font());
    const int templateWidth = kTemplateSize.width();
    const int templateHeight = kTemplateSize.height();
    const auto fromRight = [&](int x) { return width() - du.X(templateWidth - x); };
    const auto place = [](QWidget* control, int left, int top, int right, int bottom) {
        control->setGeometry(left, top, qMax(0, right - left), qMax(0, bottom - top));
    };

    // A page narrower than the template (a large font on a small screen)
    // narrows the buttons to their texts, then wraps them onto more rows:
    // they never cover each other. The rows above move up by what they add.
    const QList<QPushButton*> leftButtons = {m_import, m_copyCalls, m_deleteCalls, m_playCall};
    const int gap = du.X(11);
    const int margin = du.X(7);
    const int room = width() - 2 * margin;
    int buttonWidth = du.X(80);
    int firmwareWidth = du.X(70);
    const auto rowWidth = [&] { return 4 * buttonWidth + 3 * gap + gap + firmwareWidth; };
    const bool templateRow = rowWidth() <= room;
    if (!templateRow) {
        int widest = 0;
        for (QPushButton* button : leftButtons)
            widest = qMax(widest, button->sizeHint().width());
        buttonWidth = qMin(buttonWidth, widest);
        firmwareWidth = qMin(firmwareWidth, m_updateFirmware->sizeHint().width());
    }
    const int rowHeight = du.Y(28);
    const int rowGap = du.Y(4);
    QList<QRect> cells; // left and top relative to the first row
    int x = 0;
    int row = 0;
    for (QPushButton* button : leftButtons) {
        Q_UNUSED(button);
        if (x > 0 && x + buttonWidth > room) {
            x = 0;
            ++row;
        }
        cells.append(QRect(x, row, buttonWidth, 0));
        x += buttonWidth + gap;
    }
    if (x > 0 && x + firmwareWidth > room)
        ++row;
    const int extra = row * (rowHeight + rowGap);
    const auto fromBottom = [&](int y) { return height() - du.Y(templateHeight - y) - extra; };
    const int firstRowTop = fromBottom(271);

    place(m_list, du.X(7), du.Y(7), fromRight(7 + 514), fromBottom(7 + 234));
    if (templateRow) {
        x = 7;
        for (QPushButton* button : leftButtons) {
            place(button, du.X(x), firstRowTop, du.X(x) + buttonWidth, firstRowTop + rowHeight);
            x += 91;
        }
    } else {
        for (qsizetype i = 0; i < leftButtons.size(); ++i) {
            const QRect& cell = cells.at(i);
            const int top = firstRowTop + cell.y() * (rowHeight + rowGap);
            place(leftButtons.at(i), margin + cell.x(), top, margin + cell.x() + cell.width(), top + rowHeight);
        }
    }
    place(m_callLocationLabel, du.X(73), fromBottom(253), du.X(73 + 121), fromBottom(253 + 8));
    place(m_callLocation, du.X(199), fromBottom(249), fromRight(199 + 300), fromBottom(249 + 14));
    place(m_browse, fromRight(504), fromBottom(248), fromRight(504 + 16), fromBottom(248 + 16));
    const int firmwareTop = firstRowTop + row * (rowHeight + rowGap);
    const int firmwareRight = fromRight(451 + 70);
    place(m_updateFirmware, firmwareRight - firmwareWidth, firmwareTop, firmwareRight, firmwareTop + rowHeight);
}

void CCallLogDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutControls();
}

void CCallLogDlg::OnReload()
{
    const QString drive = m_session.DriveRoot();
    if (!drive.isEmpty())
        Reload(drive);
}

bool CCallLogDlg::OnInitDialog()
{
    const QIcon folder = kp::LoadIconResource(kp::pics::IDI_FOLDER);
    m_browse->SetIcon(folder, kp::DarkerIcon(folder));
    m_browse->SetTooltipText(kp::LoadResString(kp::ids::IDS_BROWSE_TOOLTIP));
    m_browse->DrawTransparent();

    m_tableModel->SetImageList(kp::LoadCallListPictures());
    // The text columns grow with the desktop's font; a picture column keeps
    // its width, unless its heading needs more.
    const kp::DialogUnits du(font());
    QList<int> widths;
    for (int column = 0; column < int(kColumnWidths.size()); ++column) {
        const int width = kColumnWidths[column];
        widths.append(column >= kFirstGrowingColumn ? du.PixelsX(width)
                                                    : qMax(width, m_list->horizontalHeader()->sectionSizeHint(column)));
    }
    m_list->SetBaseColumnWidths(widths, kFirstGrowingColumn);
    m_list->SetSortColumn(m_sortColumn, m_sortDescending);

    CSettings* settings = CSettings::GetInstance();
    m_strCallLocation = settings->GetCallLocation();
    UpdateData();

    const QString drive = m_session.DriveRoot();
    if (!drive.isEmpty())
        Load(drive + kCallLogName);
    return true;
}

void CCallLogDlg::Reload(const QString& driveRoot)
{
    if (driveRoot.isEmpty()) {
        // The card in use went away: its calls and recordings are no longer
        // reachable, so none are offered.
        ClearCalls();
        return;
    }
    const QString path = driveRoot + kCallLogName;
    if (QFileInfo::exists(path))
        Load(path);
}

bool CCallLogDlg::Load(const QString& path)
{
    if (!m_session.LoadLog(path)) {
        LOG_ERROR("Call log %s not loaded: %s", path, m_calls.LastError());
        m_updateFirmware->setEnabled(false);
        UpdateData();
        return false;
    }
    RefreshList();
    m_updateFirmware->setEnabled(true);
    UpdateData();
    return true;
}

void CCallLogDlg::RefreshList()
{
    // Loads and deletes leave the calls newest first; the header says so.
    m_sortColumn = m_calls.SortColumn();
    m_sortDescending = m_calls.SortDescending();
    m_list->SetSortColumn(m_sortColumn, m_sortDescending);
    m_list->SetItemCount(m_calls.Count());
    m_list->SelectFirstRow();
}

void CCallLogDlg::ClearCalls()
{
    m_list->SetItemCount(0);
    m_session.ForgetLog();
    m_updateFirmware->setEnabled(false);
    UpdateData();
}

void CCallLogDlg::UpdateCallButtons()
{
    // Nothing to copy, delete or play in an empty list; nothing to play
    // among selected calls without a recording.
    const bool haveCalls = m_tableModel->ItemCount() > 0;
    for (QPushButton* button : {m_copyCalls, m_deleteCalls})
        button->setEnabled(haveCalls);
    const QList<int> selected = haveCalls ? SelectedRows() : QList<int>();
    m_playCall->setEnabled(std::any_of(selected.cbegin(), selected.cend(), [this](int row) {
        return row < m_calls.Count() && m_calls.Record(row).recorded();
    }));
}

CCallList& CCallLogDlg::Calls()
{
    return m_calls;
}

CCallDetailsCtrl& CCallLogDlg::List()
{
    return *m_list;
}

kp::CallListTableModel& CCallLogDlg::TableModel()
{
    return *m_tableModel;
}

QList<int> CCallLogDlg::SelectedRows() const
{
    return m_list->SelectedRows();
}

int CCallLogDlg::SelectedCount() const
{
    return m_list->SelectedCount();
}

QWidget* CCallLogDlg::GetDlgItem(int id) const
{
    switch (id) {
    case IDC_IMPORT:
        return m_import;
    case IDC_COPY_CALLS:
        return m_copyCalls;
    case IDC_DELETE_CALLS:
        return m_deleteCalls;
    case IDC_PLAY_CALL:
        return m_playCall;
    case IDC_CALL_LIST:
        return m_list;
    case IDC_CALL_LOCATION:
        return m_callLocation;
    case IDC_BROWSE:
        return m_browse;
    case IDC_UPDATE_FIRMWARE:
        return m_updateFirmware;
    default:
        return nullptr;
    }
}

void CCallLogDlg::UpdateData()
{
    m_callLocation->setText(m_strCallLocation);
    m_callLocation->setCursorPosition(0);
}

void CCallLogDlg::SetCommandHandler(Command command, CommandHandler handler)
{
    m_handlers[static_cast<std::size_t>(command)] = std::move(handler);
}

void CCallLogDlg::RunCommand(Command command, int controlId)
{
    emit commandRequested(controlId);
    // A copy: the handler may replace itself while it runs.
    const CommandHandler handler = m_handlers[static_cast<std::size_t>(command)];
    // The command lets events through while it works on the card: a request
    // to close the window waits until it has returned, messages included.
    const kp::BlockingOperation operation;
    if (handler)
        handler(*this);
}

void CCallLogDlg::OnUpdateFirmware()
{
    // The page alone sets its buttons: Update Firmware is off while the
    // command runs (a press reached through its pump changes nothing), and
    // afterwards on only while the drive root's log is shown; a card pulled
    // meanwhile, or a newer card whose log could not be read, leaves it off.
    const bool outermost = !m_updatingFirmware;
    if (outermost) {
        m_updatingFirmware = true;
        m_updateFirmware->setEnabled(false);
    }
    const QPointer<CCallLogDlg> self(this);
    RunCommand(Command::UpdateFirmware, IDC_UPDATE_FIRMWARE);
    if (!self || !outermost)
        return;
    m_updatingFirmware = false;
    m_updateFirmware->setEnabled(m_session.HasDriveRootLog());
}

void CCallLogDlg::OnBrowse()
{
    if (m_browsing)
        return;
    UpdateData();
    m_browsing = true;
    // The chooser is not modal: the main window stays usable while it is
    // open (a second click on browse is ignored above), and the chooser goes
    // when that window closes. It opens at the current call location.
    const QString folder =
        kp::Seams().BrowseForFolder(this, kp::LoadResString(kp::ids::IDS_BROWSE_FOR_FOLDER), m_strCallLocation);
    if (!folder.isEmpty()) {
        CSettings* settings = CSettings::GetInstance();
        settings->SetCallLocation(folder);
        settings->Save();
        m_strCallLocation = folder;
        UpdateData();
    }
    m_browsing = false;
}

void CCallLogDlg::OnSortColumn(int column, bool descending)
{
    m_sortColumn = column;
    m_sortDescending = descending;
    if (m_list->ItemCount() <= 1)
        return;
    m_list->SetItemCount(0);
    m_calls.Sort(column, descending);
    m_list->SetItemCount(m_calls.Count());
    m_list->SelectFirstRow();
}
