#pragma once
// The charts' colours, taken from the colour scheme of the page they are on,
// so that a dark scheme gives dark charts with light text. The four
// directions get four hues spread around the scheme's highlight colour, at a
// lightness that stands out from the background.

#include <QColor>
#include <QPalette>

#include <array>

namespace kp {

struct ChartColours {
    QColor background;
    QColor text;
    QColor grid;
    // Incoming, outgoing, unanswered, memos.
    std::array<QColor, 4> directions;

    static ChartColours From(const QPalette& palette);
    // A heat map cell's colour for `share` (0 no calls .. 1 the most calls).
    QColor Heat(double share) const;
    // Text that reads on `fill`.
    QColor TextOn(const QColor& fill) const;
};

} // namespace kp
