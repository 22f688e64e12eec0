/*
 * Draws table cells as a 16-pixel icon followed by elided text, and shows a stored tooltip when
 * the pointer rests on either. CellLayout is the single source of geometry: paint draws from it
 * and SubItemHitTest measures with it, so the area that answers to the pointer matches what is on
 * screen. A tooltip event passes from viewportEvent through ToolTipTextAt and SubItemHitTest to
 * the text hash. Texts must have been stored under the same row and column beforehand.
 */
#include "calllog/page/ToolTipListCtrl.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

QIcon::Mode iconMode(const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_Enabled))
        return QIcon::Disabled;
    return option.state & QStyle::State_Selected ? QIcon::Selected : QIcon::Normal;
}

// Plain text up to the maximum width; longer texts wrap at it.
QString formatToolTip(const QString& text)
{
    // Measured in the tooltip's own font, since the list's font may give another width.
    const QFontMetrics metrics(QToolTip::font());
    if (metrics.horizontalAdvance(text) <= CToolTipListCtrl::ToolTipMaxWidth)
        return text;
    // The fixed-width table makes Qt treat the string as rich text and wrap it, hence the
    // escaping. The text is substituted last, so a "%1" inside it is left alone.
    return QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>")
        .arg(CToolTipListCtrl::ToolTipMaxWidth)
        .arg(text.toHtmlEscaped());
}

} // namespace

namespace kp {

ListCellDelegate::Layout ListCellDelegate::CellLayout(const QStyleOptionViewItem& option) const
{
    Layout layout;
    const QRect cell = option.rect;
    const bool hasIcon = (option.features & QStyleOptionViewItem::HasDecoration) && !option.icon.isNull();
    const bool hasText = (option.features & QStyleOptionViewItem::HasDisplay) && !option.text.isEmpty();
    const Qt::Alignment horizontal = option.displayAlignment & Qt::AlignHorizontal_Mask;

    int left = cell.left();
    if (hasIcon) {
        QRect icon(0, 0, IconSize, IconSize);
        // Centring applies to an icon without text; beside text it stays at the left edge.
        if (!hasText && (horizontal & Qt::AlignHCenter))
            icon.moveCenter(cell.center());
        else
            icon.moveTo(cell.left() + IconMargin, cell.top() + (cell.height() - IconSize) / 2);
        layout.icon = icon;
        // QRect::right() is the last pixel inside, so one more is the first free one: in a cell
        // starting at 0 the icon covers 4 to 19 and left becomes 20.
        left = icon.right() + 1;
    }
    if (hasText) {
        // One margin is kept on both sides. With left at 20 in a cell 100 wide (right is 99), the
        // text gets 99 - 20 - 12 + 1 = 68 pixels, from 26 to 93. A column too narrow for that
        // yields 0, not a negative width.
        const QRect available(left + TextMargin, cell.top(), qMax(0, cell.right() - left - 2 * TextMargin + 1),
                              cell.height());
        const QFontMetrics metrics(option.font);
        layout.shownText = metrics.elidedText(option.text, Qt::ElideRight, available.width());
        const int width = metrics.horizontalAdvance(layout.shownText);
        // Sized to the shown text, not to the available space, so the blank rest of the cell is
        // not part of the label.
        layout.text = QStyle::alignedRect(option.direction, horizontal | Qt::AlignVCenter,
                                          QSize(width, metrics.height()), available);
    }
    return layout;
}

QRect ListCellDelegate::LabelRect(const QStyleOptionViewItem& option) const
{
    const Layout layout = CellLayout(option);
    return layout.icon.united(layout.text);
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // Background and selection of the whole cell.
    QStyleOptionViewItem background = opt;
    // With text and icon removed, the style draws just the background and selection; otherwise the
    // content would appear twice.
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const Layout layout = CellLayout(opt);
    if (!layout.icon.isEmpty())
        opt.icon.paint(painter, layout.icon, Qt::AlignCenter, iconMode(opt));
    if (!layout.text.isEmpty()) {
        const bool selected = opt.state & QStyle::State_Selected;
        QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        // Left alignment suits every column here, because the rectangle itself was already placed
        // by the column's alignment.
        painter->drawText(layout.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, layout.shownText);
        painter->restore();
    }
}

} // namespace kp

CToolTipListCtrl::CToolTipListCtrl(QWidget* parent) : QTableView(parent)
{
    // The view does not take ownership of a delegate; the parent passed here is what deletes it.
    setItemDelegate(new kp::ListCellDelegate(this));
}

bool CToolTipListCtrl::DeleteAllItems()
{
    DeleteAllToolTips();
    return true;
}

void CToolTipListCtrl::DeleteAllToolTips()
{
    m_toolTips.clear();
}

QString CToolTipListCtrl::ToolTipKey(int row, int column)
{
    // Row 2, column 5 gives "205". Columns must stay below 100 for keys to be unique: row 1,
    // column 100 would equal row 2, column 0. Widening before the multiplication keeps large rows
    // from overflowing.
    return QString::number(qint64(row) * 100 + column);
}

void CToolTipListCtrl::SetItemToolTipText(int row, int column, const QString& text)
{
    m_toolTips.insert(ToolTipKey(row, column), text);
}

QString CToolTipListCtrl::GetItemToolTipText(int row, int column) const
{
    return m_toolTips.value(ToolTipKey(row, column));
}

QModelIndex CToolTipListCtrl::SubItemHitTest(const QPoint& pos, int* flags) const
{
    *flags = HitNowhere;
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {};
    // With another kind of delegate the layout is unknown, so the whole cell counts as label.
    auto* delegate = qobject_cast<kp::ListCellDelegate*>(itemDelegateForIndex(index));
    if (!delegate) {
        *flags = HitOnItemLabel;
        return index;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // Filling the option reads the model. The flag is up just for that call, so that code
    // supplying the cell can ask IsHitTesting and store nothing.
    m_hitTesting = true;
    delegate->InitCellOption(&option, index);
    m_hitTesting = false;
    const kp::ListCellDelegate::Layout layout = delegate->CellLayout(option);
    if (layout.icon.contains(pos))
        *flags = HitOnItemIcon | HitOnItemLabel;
    else if (layout.text.contains(pos))
        *flags = HitOnItemLabel;
    else
        *flags = HitOnItemSpace;
    return index;
}

QString CToolTipListCtrl::ToolTipTextAt(const QPoint& pos) const
{
    int flags = 0;
    const QModelIndex index = SubItemHitTest(pos, &flags);
    // Icon hits carry the label bit too, so the default mask accepts both.
    if (!index.isValid() || !(flags & m_hitMask))
        return {};
    return GetItemToolTipText(index.row(), index.column());
}

bool CToolTipListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = ToolTipTextAt(help->pos());
    if (text.isEmpty()) {
        // Takes down a tip left from a neighbouring cell.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    int flags = 0;
    const QModelIndex index = SubItemHitTest(help->pos(), &flags);
    // Passing the cell's rectangle makes Qt hide the tip once the pointer leaves that cell.
    QToolTip::showText(help->globalPos(), formatToolTip(text), viewport(), visualRect(index));
    return true;
}
