#include "app/KovSDRecorderDlg.h"

#include "app/ArchiveHooks.h"
#include "app/KovTabCtrl.h"
#include "calllog/CardSession.h"
#include "calllog/page/FirmwareUpdateCommand.h"
#include "platform/MountWatcher.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/BlockingOperation.h"
#include "ui/DialogUnits.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

namespace {

constexpr int kTemplateId = 104;
// The tab control's edges stay this many pixels inside the client area.
constexpr int kTabMargin = 10;

QString ProductName()
{
    return kp::LoadResString(kp::ids::IDS_PRODUCT_NAME);
}

// The template's size and the tab control's place in it, in dialog units.
constexpr QSize kTemplateSizeDlu(549, 333);
constexpr QRect kTabCtrlDlu(7, 7, 535, 319);

// What the window manager's frame takes around the window, before the
// window is shown and the frame is known: a title bar and thin borders.
constexpr QSize kFrameAllowance(16, 48);
// How long a window manager takes to frame a new window, about.
constexpr int kFrameSettleMs = 300;

// The template's size in the desktop's font, but no larger than the screen
// can show with the window's frame (a large font on a small screen would
// otherwise push the window off it; its pages then wrap or scroll).
QSize TemplateSize(const QScreen* screen)
{
    const QSize size = kp::DialogUnits().Size(kTemplateSizeDlu.width(), kTemplateSizeDlu.height());
    return screen ? size.boundedTo(screen->availableSize() - kFrameAllowance) : size;
}

QRect TemplateRect()
{
    return kp::DialogUnits().Rect(kTabCtrlDlu.x(), kTabCtrlDlu.y(), kTabCtrlDlu.width(), kTabCtrlDlu.height());
}

} // namespace

const QString CKovSDRecorderDlg::kInstanceName = QStringLiteral("{6db34e70-3bb0-4cb4-8d1f-e662d97776c1}");

CKovSDRecorderDlg::CKovSDRecorderDlg(CardSources sources, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                  Qt::WindowCloseButtonHint)
    , m_instanceChecker(std::make_unique<kp::CInstanceChecker>(kInstanceName))
    , m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("KovSDRecorderDlg"));
    setWindowTitle(kp::LoadDialogText(kTemplateId, -1, QStringLiteral("Kov Call Tessel")));
    const QSize size = TemplateSize(QGuiApplication::primaryScreen());
    resize(size);
    // It opens at its template size and never gets smaller.
    setMinimumSize(size);
    setSizeGripEnabled(false);

    // Escape does not end the program here (it is no dialog to cancel);
    // Ctrl+Q, as on every Linux desktop, and the window's close button do.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);

    // The card in use: the pages and commands are handed it, and the title
    // follows its root (Import moves it to the folder of the log it opened).
    m_session = new kp::CardSession(this);
    CSettings::AttachCardSession(m_session);
    connect(m_session, &kp::CardSession::driveRootChanged, this, [this] { setWindowTitle(ComposeWindowTitle()); });

    m_tabCtrl = new CKovTabCtrl(*m_session, this);
    m_tabCtrl->setGeometry(TemplateRect());
    m_tabCtrl->CallLogPageObject()->SetCommandHandler(
        CCallLogDlg::Command::UpdateFirmware,
        [session = m_session](CCallLogDlg& page) { kp::RunFirmwareUpdateCommand(page, *session); });

    m_hIcon = kp::LoadIconResource(kp::pics::IDR_MAINFRAME);

    m_instanceChecker->SetCloseHandler(
        [this](kp::CInstanceChecker::CloseAnswer answer) { OnCloseRequest(std::move(answer)); });

    m_locator = new kp::CardLocator([session = m_session] { return session->DriveRoot(); }, this);
    if (m_sources.probe)
        m_locator->SetProbe(m_sources.probe);
    if (m_sources.arrivalTiming)
        m_locator->SetArrivalTiming(*m_sources.arrivalTiming);
    connect(m_locator, &kp::CardLocator::cardFound, this, &CKovSDRecorderDlg::OnCardFound);
    connect(m_locator, &kp::CardLocator::cardInUseRemoved, this, &CKovSDRecorderDlg::OnCardInUseRemoved);
    // The call archive's commands and the archiving of attached cards.
    auto* archiveHooks = new CArchiveHooks(*m_tabCtrl->CallLogPageObject(), *m_locator, *this);
    m_tabCtrl->SetArchivePageMade([archiveHooks](kp::ArchivePage& page) { archiveHooks->AttachArchivePage(page); });

    // The stand-in for the device notifications: a watch on this process's
    // mount table, never withdrawn while the window lives. It starts before
    // the scan, so that a card that comes or goes between the scan and the
    // window's set-up (start-up may wait for a running copy to close) is
    // reported once the window runs.
    m_watcher = m_sources.mountInfoPath.isEmpty() ? new kp::MountWatcher(this)
                                                  : new kp::MountWatcher(m_sources.mountInfoPath, this);
    m_locator->Watch(m_watcher);

    // Without a source of its own, the scan looks at the table the watch has
    // just read, rather than reading and parsing it a second time.
    const kp::PathProbe& probe = m_sources.probe ? m_sources.probe : kp::ProbePath;
    const QString root = m_sources.volumes ? kp::StartupScan(*m_sources.volumes, probe)
                                           : kp::StartupScan(m_watcher->CurrentVolumes(), probe);
    m_session->SetDriveRoot(root);
}

CKovSDRecorderDlg::~CKovSDRecorderDlg()
{
    // Reverse order of construction: the tab control (and with it the pages)
    // before the instance checker, which releases the start-up lock.
    delete m_tabCtrl;
    m_tabCtrl = nullptr;
    delete m_watcher;
    m_watcher = nullptr;
    delete m_locator;
    m_locator = nullptr;
    CSettings::AttachCardSession(nullptr);
    delete m_session;
    m_session = nullptr;
    m_instanceChecker.reset();
}

bool CKovSDRecorderDlg::OnInitDialog()
{
    m_instanceChecker->RegisterRunningInstance();

    setWindowTitle(ComposeWindowTitle());

    m_tabCtrl->InsertItem(kp::LoadResString(kp::ids::IDS_CALL_LOG));
    m_tabCtrl->InsertItem(kp::LoadResString(kp::ids::IDS_ABOUT));
    m_tabCtrl->InsertItem(kp::LoadResString(kp::ids::IDS_ARCHIVE_TAB));
    m_tabCtrl->CreatePages();

    m_initialised = true;
    LayOut();

    if (const QScreen* screen = this->screen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    setWindowTitle(ComposeWindowTitle());
    // The window manager's frame is known once the window is on the screen:
    // then the whole frame is brought onto it.
    QTimer::singleShot(0, this, &CKovSDRecorderDlg::FitOnScreen);
    QTimer::singleShot(kFrameSettleMs, this, &CKovSDRecorderDlg::FitOnScreen);
    // The icon goes to the window manager in its sizes, each drawn from the
    // drawing: once the window is on its way to the screen, not before.
    QTimer::singleShot(0, this, [this] { setWindowIcon(m_hIcon); });
    return m_watcher->IsWatching();
}

int CKovSDRecorderDlg::DoModal()
{
    if (!m_initialised)
        OnInitDialog();
    return exec();
}

QString CKovSDRecorderDlg::ComposeWindowTitle() const
{
    return kp::ComposeTitle(ProductName(), m_session->DriveRoot());
}

void CKovSDRecorderDlg::OnCardFound(const QString& driveRoot)
{
    const QString root = driveRoot; // the sender's string is only lent
    m_session->SetDriveRoot(root);
    m_tabCtrl->CallLogPageObject()->Reload(root);
    setWindowTitle(ComposeWindowTitle());
}

void CKovSDRecorderDlg::OnCardInUseRemoved()
{
    m_session->SetDriveRoot(QString());
    m_tabCtrl->CallLogPageObject()->Reload(QString());
    setWindowTitle(ComposeWindowTitle());
}

void CKovSDRecorderDlg::OnCloseRequest(kp::CInstanceChecker::CloseAnswer answer)
{
    QWidget* target = QApplication::activePopupWidget();
    if (!target) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != this)
            target = modal;
    }
    if (!target)
        target = this;
    target->close();
    if (target == this && m_closeHeld) {
        // Answered once the held close has been carried out, so that the
        // newer copy starts after this one has really gone.
        m_heldCloseAnswers.append(std::move(answer));
        return;
    }
    Answer(answer, target == this && !isVisible());
}

void CKovSDRecorderDlg::Answer(const kp::CInstanceChecker::CloseAnswer& answer, bool closed)
{
    if (closed && !m_configurationHandedOver) {
        CSettings::GetInstance()->Save();
        m_configurationHandedOver = true;
    }
    answer(closed);
}

void CKovSDRecorderDlg::closeEvent(QCloseEvent* event)
{
    // While work that writes to the card runs, the close waits for its end.
    const QPointer<CKovSDRecorderDlg> self(this);
    if (kp::BlockingOperation::HoldClose([self] {
            if (self)
                self->CarryOutHeldClose();
        })) {
        m_closeHeld = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CKovSDRecorderDlg::CarryOutHeldClose()
{
    m_closeHeld = false;
    close();
    const bool closed = !isVisible();
    for (const auto& answer : std::exchange(m_heldCloseAnswers, {}))
        Answer(answer, closed);
}

void CKovSDRecorderDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CKovSDRecorderDlg::FitOnScreen()
{
    const QScreen* screen = this->screen();
    if (!screen || !isVisible() || isMaximized() || isFullScreen())
        return;
    const QRect room = screen->availableGeometry();
    const QRect frame = frameGeometry();
    if (room.contains(frame))
        return;
    // Smaller by what the frame takes, never below what the screen can show.
    const QSize frameExtra = frame.size() - size();
    const QSize fits = size().boundedTo(room.size() - frameExtra);
    setMinimumSize(minimumSize().boundedTo(fits));
    resize(fits);
    QRect placed(frame.topLeft(), fits + frameExtra);
    placed.moveLeft(qBound(room.left(), placed.left(), room.right() + 1 - placed.width()));
    placed.moveTop(qBound(room.top(), placed.top(), room.bottom() + 1 - placed.height()));
    move(placed.topLeft());
}

void CKovSDRecorderDlg::LayOut()
{
    if (m_initialised)
        m_tabCtrl->setGeometry(rect().adjusted(kTabMargin, kTabMargin, -kTabMargin, -kTabMargin));
}

void CKovSDRecorderDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut();
}
