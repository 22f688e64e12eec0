#include "calllog/page/CallDetailsCtrl.h"

#include "calllog/page/CallListTableModel.h"
#include "platform/Resources.h"
#include "ui/Pictures.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>

#include <numeric>

namespace kp {

namespace {

constexpr int kMarkGap = 6; // between the heading text and the mark
constexpr int kHeaderMargin = 6;

} // namespace

SortHeaderView::SortHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
}

// Qt measures headings in bold, for highlighted sections, which this header
// never shows; the bold font would be loaded for that alone before the
// window can appear. The headings are drawn, so measured, in the header's
// own font.
QSize SortHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    if (!model())
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    ensurePolished();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    option.text = model()->headerData(logicalIndex, orientation()).toString();
    option.fontMetrics = fontMetrics();
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
}

// Every heading is one line of text without a picture, so the first one
// gives the header's height, without measuring all of them.
QSize SortHeaderView::sizeHint() const
{
    if (!model() || count() == 0)
        return QHeaderView::sizeHint();
    return sectionSizeFromContents(logicalIndex(0));
}

void SortHeaderView::SetMark(int section, SortMark mark)
{
    if (Mark(section) == mark)
        return;
    m_marks.insert(section, mark);
    viewport()->update();
}

QRect SortHeaderView::MarkRect(int section) const
{
    if (Mark(section) == SortMark::None || isSectionHidden(section))
        return {};
    const QRect sectionRect(sectionViewportPosition(section), 0, sectionSize(section), height());
    return MarkRect(sectionRect, section);
}

QRect SortHeaderView::MarkRect(const QRect& sectionRect, int logicalIndex) const
{
    const int id = Mark(logicalIndex) == SortMark::Up ? kp::pics::IDB_SORT_UP : kp::pics::IDB_SORT_DOWN;
    QSize size = kp::PictureSize(kp::PictureKind::Bitmap, id);
    if (size.isEmpty())
        size = QSize(9, 5);

    // Right of the heading text, kept inside the section.
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const int textWidth = fontMetrics().horizontalAdvance(text);
    const Qt::Alignment alignment = model()
        ? Qt::Alignment(model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole).toInt())
        : Qt::AlignLeft;
    const int inner = sectionRect.width() - 2 * kHeaderMargin;
    const int group = textWidth + kMarkGap + size.width();
    int textLeft = sectionRect.left() + kHeaderMargin;
    if ((alignment & Qt::AlignHCenter) && group < inner)
        textLeft += (inner - group) / 2;
    int x = textLeft + textWidth + kMarkGap;
    x = qMin(x, sectionRect.right() - kHeaderMargin - size.width() + 1);
    const int y = sectionRect.top() + (sectionRect.height() - size.height()) / 2;
    return QRect(QPoint(x, y), size);
}

void SortHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const SortMark mark = Mark(logicalIndex);
    if (mark == SortMark::None) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // The heading text leaves room for the mark, which the base class does
    // not know of; draw the section, then the mark over its right part.
    QHeaderView::paintSection(painter, rect, logicalIndex);
    const int id = mark == SortMark::Up ? kp::pics::IDB_SORT_UP : kp::pics::IDB_SORT_DOWN;
    const QRect target = MarkRect(rect, logicalIndex);
    painter->save();
    painter->setClipRect(rect.adjusted(1, 1, -1, -1));
    kp::LoadBitmapResource(id).paint(painter, target);
    painter->restore();
}

} // namespace kp

CCallDetailsCtrl::CCallDetailsCtrl(QWidget* parent) : CToolTipListCtrl(parent), m_header(new kp::SortHeaderView(this))
{
    setHorizontalHeader(m_header);
    // A column as narrow as its picture, whatever the header's font asks.
    m_header->setMinimumSectionSize(kp::ListCellDelegate::IconSize + 2 * kp::ListCellDelegate::IconMargin);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    // Tab reaches the list; a click focuses it only when it lands on a cell
    // (mousePressEvent), which the focus-on-click rule could not tell.
    setFocusPolicy(Qt::TabFocus);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    UpdateRowHeight();

    connect(m_header, &QHeaderView::sectionClicked, this, &CCallDetailsCtrl::OnColumnClick);
    connect(m_header, &QHeaderView::sectionResized, this, &CCallDetailsCtrl::OnSectionResized);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit rowDoubleClicked(index.row()); });
    // A scroll by the user starts with the list taking the focus.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { FocusForScroll(); });
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { FocusForScroll(); });
}

void CCallDetailsCtrl::SetCallModel(kp::CallListTableModel* model)
{
    m_model = model;
    setModel(model);
    if (model) {
        model->SetCellSupplied([this](int row, int column, const QString& tooltip) {
            if (!IsHitTesting())
                SetItemToolTipText(row, column, tooltip);
        });
    }
    UpdateHeaderMarks();
}

void CCallDetailsCtrl::SetItemCount(int count)
{
    // The stored tooltips belong to the rows as they were; every row shown
    // from now on stores its own again. Dropping them keeps the map as small
    // as the cells shown since, however far a long log is scrolled.
    DeleteAllToolTips();
    if (m_model)
        m_model->SetItemCount(count);
}

int CCallDetailsCtrl::ItemCount() const
{
    return m_model ? m_model->ItemCount() : 0;
}

bool CCallDetailsCtrl::DeleteAllItems()
{
    if (!m_model)
        return false;
    m_model->SetItemCount(0);
    return CToolTipListCtrl::DeleteAllItems();
}

void CCallDetailsCtrl::SetSortColumn(int column, bool descending)
{
    m_sortColumn = column;
    m_sortDescending = descending;
    UpdateHeaderMarks();
}

CCallDetailsCtrl::SortMark CCallDetailsCtrl::HeaderMark(int column) const
{
    return m_header->Mark(column);
}

void CCallDetailsCtrl::OnColumnClick(int column)
{
    const bool descending = column == m_sortColumn && !m_sortDescending;
    SetSortColumn(column, descending);
    emit sortColumn(column, descending);
}

void CCallDetailsCtrl::UpdateHeaderMarks()
{
    const int columns = m_model ? m_model->columnCount() : 0;
    for (int column = 0; column < columns; ++column) {
        SortMark mark = SortMark::None;
        if (column == m_sortColumn)
            mark = m_sortDescending ? SortMark::Up : SortMark::Down;
        m_header->SetMark(column, mark);
    }
}

QList<int> CCallDetailsCtrl::SelectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // Whole rows are selected; walk the ranges rather than every cell.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int CCallDetailsCtrl::SelectedCount() const
{
    return int(SelectedRows().size());
}

void CCallDetailsCtrl::SelectFirstRow()
{
    if (!m_model || m_model->rowCount() == 0)
        return;
    setFocus(Qt::OtherFocusReason);
    const QModelIndex first = m_model->index(0, 0);
    selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(first);
}

QString CCallDetailsCtrl::EmptyText() const
{
    return kp::LoadResString(kp::ids::IDS_NO_CALLS);
}

void CCallDetailsCtrl::paintEvent(QPaintEvent* event)
{
    CToolTipListCtrl::paintEvent(event);
    if (ItemCount() > 0)
        return;
    QPainter painter(viewport());
    QRect area = viewport()->rect();
    area.setTop(area.top() + EmptyTextTopGap);
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, EmptyText());
}

void CCallDetailsCtrl::mousePressEvent(QMouseEvent* event)
{
    // Only a click on a cell reaches the list: not below the last row, not
    // right of the last column.
    if (event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid()) {
        m_ignoringPress = true;
        event->accept();
        return;
    }
    m_ignoringPress = false;
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    CToolTipListCtrl::mousePressEvent(event);
}

void CCallDetailsCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (m_ignoringPress && (event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    CToolTipListCtrl::mouseMoveEvent(event);
}

void CCallDetailsCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_ignoringPress && event->button() == Qt::LeftButton) {
        m_ignoringPress = false;
        event->accept();
        return;
    }
    CToolTipListCtrl::mouseReleaseEvent(event);
}

void CCallDetailsCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Only the left button double-clicks (and so plays a call); the
        // second press of another button is a press like the first.
        QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
        mousePressEvent(&press);
        return;
    }
    if (!indexAt(event->position().toPoint()).isValid()) {
        m_ignoringPress = true;
        event->accept();
        return;
    }
    CToolTipListCtrl::mouseDoubleClickEvent(event);
}

void CCallDetailsCtrl::wheelEvent(QWheelEvent* event)
{
    FocusForScroll();
    CToolTipListCtrl::wheelEvent(event);
}

void CCallDetailsCtrl::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The menu key and Shift+F10 open the list's menu at the current row.
    if ((event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        if (contextMenuPolicy() == Qt::CustomContextMenu) {
            const QRect cell = visualRect(currentIndex());
            emit customContextMenuRequested(cell.isValid() ? cell.center() : viewport()->rect().center());
            event->accept();
            return;
        }
    }
    // Ctrl+1 .. Ctrl+8 sort by that column, as a click on its heading does.
    if (modifiers == Qt::ControlModifier && event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
        const int column = event->key() - Qt::Key_1;
        if (m_model && column < m_model->columnCount()) {
            OnColumnClick(column);
            event->accept();
            return;
        }
    }
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Plays the call, as a double-click does.
            if (currentIndex().isValid())
                emit returnPressed(currentIndex().row());
            event->accept();
            return;
        case Qt::Key_Delete:
            emit deletePressed();
            event->accept();
            return;
        default:
            break;
        }
    }
    CToolTipListCtrl::keyPressEvent(event);
}

void CCallDetailsCtrl::SetBaseColumnWidths(const QList<int>& widths, int firstGrowing)
{
    m_baseWidths = widths;
    m_firstGrowing = firstGrowing;
    FitColumns();
}

void CCallDetailsCtrl::FitColumns()
{
    const int columns = int(qMin<qsizetype>(m_baseWidths.size(), m_header->count()));
    if (columns == 0)
        return;
    const int base = std::accumulate(m_baseWidths.cbegin(), m_baseWidths.cbegin() + columns, 0);
    const int growingBase =
        std::accumulate(m_baseWidths.cbegin() + qMin(m_firstGrowing, columns), m_baseWidths.cbegin() + columns, 0);
    const int extra = growingBase > 0 ? qMax(0, viewport()->width() - base) : 0;

    m_fitting = true;
    int given = 0;
    for (int column = 0; column < columns; ++column) {
        int width = m_baseWidths[column];
        if (column >= m_firstGrowing) {
            // Shares by running total, so the rounding leaves no pixel over.
            const int upTo =
                int(qint64(extra) *
                    std::accumulate(m_baseWidths.cbegin() + m_firstGrowing, m_baseWidths.cbegin() + column + 1, 0) /
                    growingBase);
            width += upTo - given;
            given = upTo;
        }
        m_header->resizeSection(column, width);
    }
    m_fitting = false;
}

void CCallDetailsCtrl::OnSectionResized(int column, int oldSize, int newSize)
{
    if (m_fitting || column < 0 || column >= m_baseWidths.size() || oldSize <= 0)
        return;
    // The user dragged the edge: the column keeps its new width at this
    // list's width, and its base follows in the same proportion.
    const int base = m_baseWidths[column];
    m_baseWidths[column] = qMax(1, int(qint64(base) * newSize / oldSize));
}

bool CCallDetailsCtrl::viewportEvent(QEvent* event)
{
    const bool result = CToolTipListCtrl::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        FitColumns();
    return result;
}

void CCallDetailsCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        UpdateRowHeight();
    CToolTipListCtrl::changeEvent(event);
}

bool CCallDetailsCtrl::edit(const QModelIndex&, EditTrigger, QEvent*)
{
    // No cell is ever edited, however the edit was started.
    return false;
}

void CCallDetailsCtrl::UpdateRowHeight()
{
    const int height = qMax(kp::ListCellDelegate::IconSize + 2, fontMetrics().height() + 4);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

void CCallDetailsCtrl::FocusForScroll()
{
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
}
