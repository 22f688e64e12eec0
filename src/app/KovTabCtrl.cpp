#include "app/KovTabCtrl.h"

#include "Common/LogFile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>

#include <functional>

namespace {

// The strip reports a left-button press after it has handled it (and so
// changed its selection). It ignores the mouse wheel: the strip's selection
// changes by clicks and keys only.
class KovTabStrip : public QTabBar {
public:
    KovTabStrip(QWidget* parent, std::function<void()> onLeftButtonDown)
        : QTabBar(parent)
        , m_onLeftButtonDown(std::move(onLeftButtonDown))
    {
        setDrawBase(false);
        setExpanding(false);
        setUsesScrollButtons(false);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QTabBar::mousePressEvent(event);
        if (event->button() == Qt::LeftButton)
            m_onLeftButtonDown();
    }
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }

private:
    std::function<void()> m_onLeftButtonDown;
};

// Gives a page the keyboard focus as a dialog takes it: the control that had
// it last on that page, else the page's first control in the tab order (the
// page itself only when it has none).
void FocusPage(QWidget* page)
{
    QWidget* target = page->focusWidget();
    for (QWidget* w = page->nextInFocusChain(); !target && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page))
            target = w;
    }
    (target ? target : page)->setFocus(Qt::TabFocusReason);
}

} // namespace

CKovTabCtrl::CKovTabCtrl(kp::CardSession& session, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabCtrl"));
    m_strip = new KovTabStrip(this, [this] { OnLButtonDown(); });
    m_strip->move(0, 0);

    auto* callLog = new CCallLogDlg(session, this);
    m_tabPages = {callLog, nullptr, nullptr};
    for (QWidget* page : m_tabPages) {
        if (page)
            page->hide();
    }
}

CKovTabCtrl::~CKovTabCtrl()
{
    LOG_TRACE("Destroying tab control items.\n");
    for (QWidget*& page : m_tabPages) {
        delete page;
        page = nullptr;
    }
}

int CKovTabCtrl::InsertItem(const QString& text)
{
    const int index = m_strip->addTab(text);
    m_strip->resize(width(), m_strip->sizeHint().height());
    return index;
}

QWidget* CKovTabCtrl::Page(int index) const
{
    if (index < 0 || index >= kPageCount)
        return nullptr;
    QWidget*& page = m_tabPages[static_cast<size_t>(index)];
    if (page || index == kCallLogPage)
        return page;
    auto* self = const_cast<CKovTabCtrl*>(this);
    if (index == kAboutPage) {
        auto* about = new CAboutDlg(self);
        about->hide();
        about->OnInitDialog();
        page = about;
    } else {
        auto* archive = new kp::ArchivePage(self);
        archive->hide();
        archive->OnInitDialog();
        page = archive;
    }
    PlacePage(page, false);
    if (index == kArchivePage && m_archivePageMade)
        m_archivePageMade(*static_cast<kp::ArchivePage*>(page));
    return page;
}

void CKovTabCtrl::SetArchivePageMade(std::function<void(kp::ArchivePage&)> made)
{
    m_archivePageMade = std::move(made);
}

CCallLogDlg* CKovTabCtrl::CallLogPageObject() const
{
    return static_cast<CCallLogDlg*>(m_tabPages[kCallLogPage]);
}

kp::ArchivePage* CKovTabCtrl::ArchivePageObject() const
{
    return static_cast<kp::ArchivePage*>(Page(kArchivePage));
}

void CKovTabCtrl::CreatePages()
{
    m_tabCurrent = 0;
    static_cast<CCallLogDlg*>(m_tabPages[kCallLogPage])->OnInitDialog();

    m_tabPages[0]->show();
    for (int i = 1; i < kPageCount; ++i) {
        if (QWidget* page = m_tabPages[static_cast<size_t>(i)])
            page->hide();
    }
    m_strip->setCurrentIndex(0);
    PlacePages();
}

QRect CKovTabCtrl::PageRect() const
{
    // Edges as the strip reports them, right and bottom exclusive.
    const QRect item = m_strip->tabRect(0).translated(m_strip->pos());
    const int itemLeft = item.left();
    const int itemBottom = item.top() + item.height();
    return QRect(itemLeft, itemBottom + 1, width() - itemLeft - 1, height() - itemBottom - 2);
}

void CKovTabCtrl::PlacePage(QWidget* page, bool show) const
{
    page->setGeometry(PageRect());
    page->raise();
    page->setVisible(show);
}

void CKovTabCtrl::PlacePages()
{
    for (int i = 0; i < kPageCount; ++i) {
        if (QWidget* page = m_tabPages[static_cast<size_t>(i)])
            PlacePage(page, i == 0);
    }
}

void CKovTabCtrl::OnLButtonDown()
{
    const int focused = m_strip->currentIndex();
    if (focused == m_tabCurrent || focused < 0 || focused >= kPageCount)
        return;
    m_tabPages[static_cast<size_t>(m_tabCurrent)]->hide();
    m_tabCurrent = focused;
    QWidget* page = Page(m_tabCurrent);
    page->show();
    FocusPage(page);
    PlacePage(page, true);
    page->update();
}

void CKovTabCtrl::resizeEvent(QResizeEvent* event)
{
    m_strip->resize(width(), m_strip->sizeHint().height());
    // Not hidden itself: the main window lays the control out before it
    // shows, and the page must follow that first size change as well.
    if (!isHidden()) {
        QWidget* page = m_tabPages[static_cast<size_t>(m_tabCurrent)];
        PlacePage(page, true);
        page->update();
    }
    QWidget::resizeEvent(event);
}

void CKovTabCtrl::paintEvent(QPaintEvent*)
{
    // The panel's frame below the strip, as the style draws a tab widget's.
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int stripBottom = m_strip->geometry().bottom() + 1;
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    frame.rect = QRect(0, stripBottom - overlap, width(), height() - stripBottom + overlap);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = m_strip->sizeHint();
    frame.tabBarRect = m_strip->geometry();
    frame.selectedTabRect = m_strip->tabRect(m_strip->currentIndex()).translated(m_strip->pos());
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}
