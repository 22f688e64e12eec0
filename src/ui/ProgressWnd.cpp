#include "ui/ProgressWnd.h"

#include "ui/AppMainWindow.h"
#include "ui/BlockingOperation.h"
#include "ui/ButtonKeys.h"
#include "ui/PageColours.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdarg>
#include <utility>

namespace {

const QString kDefaultTitle = QStringLiteral("Progress");
const QString kCancelLabel = QStringLiteral(" Cancel ");

constexpr int kMargin = 10;
// The width and height of a sunken edge, which the button and bar sizes are
// made of; two pixels on every classic desktop.
constexpr int kEdgeX = 2;
constexpr int kEdgeY = 2;
// The first size, before the layout measures the font.
constexpr QSize kInitialSize(390, 130);

// The desktop's message-box font (the application font unless the platform
// theme names one).
QFont MessageBoxFont()
{
    return QApplication::font("QMessageBoxLabel");
}

bool CanCreateWidgetsHere()
{
    const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

// What the user does (clicks, keys, the wheel, touches), as opposed to what
// only moves the pointer or asks for painting.
bool IsUserAction(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// Modal progress windows in the order they became modal.
QList<CProgressWnd*>& ModalProgressWindows()
{
    static QList<CProgressWnd*> windows;
    return windows;
}

} // namespace

// The window itself: a dialog of its owner, with a title bar but no window
// buttons. Its keys and its close request cancel, like the button.
class CProgressWnd::Frame : public QWidget {
public:
    Frame(CProgressWnd* progress, QWidget* owner)
        : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
        , m_progress(progress)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setCursor(Qt::BusyCursor);
        // Button face behind everything, with the text colour made for it.
        QPalette face = palette();
        face.setColor(QPalette::Window, face.color(QPalette::Button));
        face.setColor(QPalette::WindowText, face.color(QPalette::ButtonText));
        setPalette(face);
        setAutoFillBackground(true);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            m_progress->CancelProgress();
        else
            QWidget::keyPressEvent(event);
    }

    // Closing the window (the window manager, or the program closing all its
    // windows) means the user wants it gone: cancel, and let the close go on
    // so that a program-wide close is not stopped here.
    void closeEvent(QCloseEvent* event) override
    {
        m_progress->CancelProgress();
        event->accept();
    }

private:
    CProgressWnd* m_progress;
};

CProgressWnd::CProgressWnd(const QString& title) : m_title(kDefaultTitle)
{
    CreateProgressWindow(nullptr, title, true);
}

CProgressWnd::~CProgressWnd()
{
    EndModal();
    ModalProgressWindows().removeOne(this);
    delete m_window.data();
}

bool CProgressWnd::CreateProgressWindow(QWidget* owner, const QString& title, bool smooth)
{
    if (!CanCreateWidgetsHere())
        return false;
    if (m_window)
        DestroyWindow();
    if (!owner)
        owner = kp::AppMainWindow();

    m_font = MessageBoxFont();
    auto* window = new Frame(this, owner);
    window->setWindowTitle(title);
    window->setFont(m_font);
    window->setGeometry(QRect(QPoint(0, 0), kInitialSize));
    m_window = window;

    // The status text sits on white (in a light scheme), shows '&' as it is,
    // and never wraps.
    m_text = new QLabel(window);
    m_text->setObjectName(QStringLiteral("statusText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(false);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    kp::SetPageColours(m_text, kp::PageColours::WhiteInLightScheme);
    m_text->setAutoFillBackground(true);

    // Whether the bar moves in blocks or smoothly is the style's choice here;
    // the callers' wish is kept in the interface.
    Q_UNUSED(smooth);
    m_bar = new QProgressBar(window);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setTextVisible(false);
    m_bar->setRange(m_lower, m_upper);
    m_bar->setValue(std::clamp(m_lastPos, m_lower, m_upper));
    // A screen reader names the bar by the work it shows (the window's title)
    // and reads its status text beside it.
    m_bar->setAccessibleName(title);

    m_cancel = new QPushButton(kCancelLabel, window);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setFocusPolicy(Qt::StrongFocus);
    m_cancel->setAutoDefault(false);
    m_cancel->setCursor(Qt::ArrowCursor);
    kp::PressOnReturn(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &CProgressWnd::CancelProgress);

    for (QWidget* control :
         {static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_bar), static_cast<QWidget*>(m_cancel)}) {
        control->setGeometry(0, 0, 10, 10);
        control->setFont(m_font);
    }

    LayOut();
    CenterOverOwner(owner);
    Show();
    m_title = title;
    return true;
}

void CProgressWnd::LayOut()
{
    const QFontMetrics metrics(m_font);

    // The text is as high as its lines of "M" and as wide as the first window.
    QString lines = QStringLiteral("M");
    for (int line = 1; line < m_textLines; ++line)
        lines += QStringLiteral("\nM");
    QRect text(kMargin, kMargin, 360, 110);
    text.setHeight(metrics.boundingRect(text, Qt::TextDontClip, lines).height());
    text.setWidth(kInitialSize.width());

    const QSize extent = metrics.size(Qt::TextSingleLine, kCancelLabel + QStringLiteral("  "));
    const QSize buttonSize(extent.width() + 4 * kEdgeX, extent.height() + 3 * kEdgeY);
    const QRect button(QPoint(text.x() + text.width() - buttonSize.width(), text.y() + text.height() + kMargin),
                       buttonSize);
    const QRect bar(QPoint(text.x(), button.y() + kEdgeY),
                    QPoint(button.x() - kMargin - 1, button.y() + button.height() - kEdgeY - 1));

    m_window->setFixedSize(text.width() + 2 * kMargin, text.height() + button.height() + 3 * kMargin);
    m_bar->setGeometry(bar);
    m_cancel->setGeometry(button);
    m_text->setGeometry(text);
    m_window->update();
}

void CProgressWnd::CenterOverOwner(QWidget* owner)
{
    QWidget* ownerWindow = owner ? owner->window() : nullptr;
    QScreen* screen = ownerWindow ? ownerWindow->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();

    QRect placed(m_window->geometry());
    if (ownerWindow && ownerWindow->isVisible())
        placed.moveCenter(ownerWindow->geometry().center());
    else if (available.isValid())
        placed.moveCenter(available.center());

    // Keep it on the screen, top-left corner first.
    if (available.isValid()) {
        placed.moveRight(std::min(placed.right(), available.right()));
        placed.moveBottom(std::min(placed.bottom(), available.bottom()));
        placed.moveLeft(std::max(placed.left(), available.left()));
        placed.moveTop(std::max(placed.top(), available.top()));
    }
    // Client area over client area: the frame is not known before the window
    // manager has decorated the window.
    m_window->setGeometry(placed);
}

void CProgressWnd::Show()
{
    if (m_window->isVisible())
        return;
    m_window->show();
    // The caller is about to block: paint now rather than at the next pass
    // of the event loop.
    m_window->repaint();
}

void CProgressWnd::SetProgressRange(int lower, int upper, int step)
{
    if (!m_window)
        return;
    const int position = m_bar->value();
    m_bar->setRange(lower, upper);
    // A range that excludes the position moves the bar to the nearest end
    // instead of emptying it.
    m_bar->setValue(std::clamp(position, m_bar->minimum(), m_bar->maximum()));
    m_lower = lower;
    m_upper = upper;
    m_step = step;
}

int CProgressWnd::SetProgressPos(int position)
{
    if (!m_window)
        return m_lastPos;
    Show();
    const int previous = m_bar->value();
    m_lastPos = position;
    m_bar->setValue(std::clamp(position, m_bar->minimum(), m_bar->maximum()));
    return previous;
}

void CProgressWnd::SetStatusText(const char* format, ...)
{
    if (!m_window)
        return;
    va_list arguments;
    va_start(arguments, format);
    const QString text = QString::vasprintf(format, arguments);
    va_end(arguments);
    SetStatusText(text);
}

void CProgressWnd::SetStatusText(const QString& text)
{
    if (!m_window)
        return;
    if (text.size() <= kMaxStatusText) {
        m_text->setText(text);
        m_bar->setAccessibleDescription(text);
        return;
    }
    qsizetype length = kMaxStatusText;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    m_text->setText(text.left(length));
    m_bar->setAccessibleDescription(m_text->text());
}

bool CProgressWnd::BeginModal()
{
    if (!m_window && !CreateProgressWindow(kp::AppMainWindow(), kDefaultTitle, false))
        return false;
    // A second call would find the owner already disabled and lose it.
    if (m_modal)
        return true;

    // The topmost window of the owner chain that is still enabled.
    QWidget* top = m_window;
    for (;;) {
        QWidget* owner = top->parentWidget() ? top->parentWidget()->window() : nullptr;
        if (!owner || !owner->isEnabled())
            break;
        top = owner;
    }
    if (top != m_window) {
        m_ownerToReEnable = top;
        m_focusToRestore = top->focusWidget();
        m_ownerWasMinimised = top->isMinimized();
        top->setEnabled(false);
    }
    // Disabling the owner disabled this window with it.
    m_window->setEnabled(true);
    m_modal = true;
    ModalProgressWindows().append(this);
    // A close request for the main window cancels the window and waits for
    // the work to end.
    m_operation = std::make_unique<kp::BlockingOperation>([this] { CancelProgress(); });
    return true;
}

void CProgressWnd::PumpPendingMessages()
{
    // A cancelled modal window is gone, but its owner stays disabled until
    // the work ends: the program must go on painting meanwhile.
    const bool cancelledModal = m_modal && m_cancelled;
    if (!m_window && !cancelledModal)
        return;
    // Keep the keyboard here while the application has it, so that Escape
    // reaches this window; never pull it from another program.
    if (m_modal && m_window && m_window->isVisible() && !m_window->isActiveWindow() && QApplication::activeWindow())
        m_window->activateWindow();
    if (m_cancelled && !cancelledModal)
        return;

    // The events are handled as usual: the disabled owner chain ignores
    // input, and a quit or close request reaches the event loops it is meant
    // for (Qt ends every running loop on exit, so nothing is swallowed here).
    // Once cancelled there is no window to give input to.
    ProcessEvents(m_cancelled);
}

void CProgressWnd::ProcessEvents(bool dropInput, bool sync)
{
    const QPointer<CProgressWnd> alive(this);
    const bool wasDropping = std::exchange(m_dropInput, dropInput);
    // The filter sees every event that this pass delivers.
    if (m_pumpDepth++ == 0)
        qApp->installEventFilter(this);
    if (sync)
        QGuiApplication::sync();
    else
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!alive)
        return;
    m_dropInput = wasDropping;
    if (--m_pumpDepth == 0)
        qApp->removeEventFilter(this);
}

bool CProgressWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (m_dropInput && IsUserAction(event))
        return true;
    if (m_cancelled)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            CancelProgress();
        break;
    case QEvent::MouseButtonRelease: {
        // A disabled button ignores clicks, but while modal its area still
        // cancels.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_modal && mouse->button() == Qt::LeftButton && IsOverCancelButton(mouse->globalPosition().toPoint()))
            CancelProgress();
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool CProgressWnd::IsOverCancelButton(const QPoint& globalPosition) const
{
    if (!m_window || !m_cancel || !m_window->isVisible())
        return false;
    return QRect(m_cancel->mapToGlobal(QPoint(0, 0)), m_cancel->size()).contains(globalPosition);
}

void CProgressWnd::EnableCancelButton(bool enabled)
{
    if (m_window)
        m_cancel->setEnabled(enabled);
}

void CProgressWnd::EndModal()
{
    if (!m_modal)
        return;
    // Clicks and keys the user gave the disabled windows while the work held
    // this thread are still waiting; they must not act once the owner is
    // enabled again (an Import dialog or a Delete question long after the
    // click). Fetch them now and drop them.
    if (CanCreateWidgetsHere()) {
        const QPointer<CProgressWnd> alive(this);
        ProcessEvents(true, true);
        if (!alive)
            return; // deleted meanwhile: its destructor has ended the run
    }
    m_modal = false;
    ModalProgressWindows().removeOne(this);
    if (QWidget* owner = m_ownerToReEnable) {
        owner->setEnabled(true);
        // Some window managers minimise the owner with its progress window
        // whatever the window asks for. The work has ended: the owner, and
        // any message about the outcome, must be seen again.
        if (owner->isMinimized() && !m_ownerWasMinimised)
            owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
        // Disabling the owner took the keyboard focus from it; give it back
        // where the user left it, or keys and shortcuts would reach nothing.
        QWidget* focus = m_focusToRestore;
        if (focus && !owner->focusWidget() && focus->isVisible() && focus->isEnabled())
            focus->setFocus(Qt::OtherFocusReason);
    }
    m_ownerToReEnable = nullptr;
    m_focusToRestore = nullptr;
    // A close request held meanwhile is carried out from the event loop.
    m_operation.reset();
}

bool CProgressWnd::DestroyWindow()
{
    const QPointer<QWidget> owner = m_ownerToReEnable;
    const bool wasActive = m_window && m_window->isActiveWindow();
    EndModal();
    if (!m_window)
        return false;
    delete m_window.data();
    // The owner takes the keyboard back, as it would from a closing dialog.
    if (wasActive && owner)
        owner->activateWindow();
    return true;
}

void CProgressWnd::CancelProgress()
{
    m_cancelled = true;
    if (m_window && m_window->isVisible())
        m_window->hide();
    if (m_modal && m_window) {
        // Destroyed later, not here: the cancel may come from the window's own
        // button or key handler. The owner stays disabled until DestroyWindow.
        QMetaObject::invokeMethod(
            this, [window = m_window] { delete window.data(); }, Qt::QueuedConnection);
    }
    QWidget* main = kp::AppMainWindow();
    if (main && main->thread() == QThread::currentThread()) {
        main->raise();
        main->activateWindow();
    }
}

QWidget* CProgressWnd::Window() const
{
    return m_window;
}

QWidget* CProgressWnd::ShownModalWindow()
{
    const QList<CProgressWnd*>& modal = ModalProgressWindows();
    for (auto it = modal.crbegin(); it != modal.crend(); ++it) {
        if ((*it)->m_window && (*it)->m_window->isVisible())
            return (*it)->m_window;
    }
    return nullptr;
}

QWidget* CProgressWnd::Control(int id) const
{
    if (!m_window)
        return nullptr;
    switch (id) {
    case IDC_CANCEL:
        return m_cancel;
    case IDC_TEXT:
        return m_text;
    case IDC_PROGRESS:
        return m_bar;
    default:
        return nullptr;
    }
}
