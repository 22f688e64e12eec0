#include "archive/page/TagChipDelegate.h"

#include "archive/ArchiveTableModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace kp {

QColor TagChipDelegate::TextColourOn(const QColor& background)
{
    // Relative luminance (sRGB weights, without the gamma curve: close
    // enough to choose between black and white).
    const double luminance = 0.2126 * background.redF() + 0.7152 * background.greenF() + 0.0722 * background.blueF();
    return luminance > 0.55 ? QColor(Qt::black) : QColor(Qt::white);
}

void TagChipDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's background and selection as any cell has them, without text.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const QVariantList tags = index.data(archive::ArchiveTableModel::TagsRole).toList();
    if (tags.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);
    const int padding = qMax(3, metrics.averageCharWidth() / 2);
    const int gap = padding;
    const QRect area = option.rect.adjusted(padding, 2, -padding, -2);
    int x = area.left();
    for (const QVariant& entry : tags) {
        const QStringList tag = entry.toStringList(); // name, colour
        if (tag.size() < 2)
            continue;
        const int room = area.right() - x + 1;
        if (room < metrics.horizontalAdvance(QStringLiteral("M…")) + 2 * padding)
            break;
        const QString name = metrics.elidedText(tag[0], Qt::ElideRight, room - 2 * padding);
        const int width = metrics.horizontalAdvance(name) + 2 * padding;
        const QRectF chip(x, area.top(), width, area.height());
        const QColor colour(tag[1]);
        QPainterPath path;
        path.addRoundedRect(chip, area.height() / 2.5, area.height() / 2.5);
        painter->fillPath(path, colour);
        // A rim in the list's own colour keeps a chip apart from a selection
        // of the same hue.
        painter->setPen(QPen(option.palette.color(QPalette::Base), 1));
        painter->drawPath(path);
        painter->setPen(TextColourOn(colour));
        painter->drawText(chip, Qt::AlignCenter, name);
        x += width + gap;
    }
    painter->restore();
}

} // namespace kp
