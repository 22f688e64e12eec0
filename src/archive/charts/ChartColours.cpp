/*
 * Derives the charts' colours from a palette by blending its background and text colours and by
 * turning the hue of its highlight; heat map cells and the text on them are then coloured from
 * that result.
 */
#include "archive/charts/ChartColours.h"

#include <algorithm>

namespace kp {
namespace {

QColor Mix(const QColor& a, const QColor& b, double share)
{
    const double rest = 1.0 - share;
    return QColor::fromRgbF(float(a.redF() * rest + b.redF() * share), float(a.greenF() * rest + b.greenF() * share),
                            float(a.blueF() * rest + b.blueF() * share));
}

} // namespace

ChartColours ChartColours::From(const QPalette& palette)
{
    ChartColours c;
    c.background = palette.color(QPalette::Base);
    c.text = palette.color(QPalette::Text);
    c.grid = Mix(c.background, c.text, 0.25);
    const bool dark = c.background.lightness() < 128;
    const QColor highlight = palette.color(QPalette::Highlight);
    // A grey highlight has no hue and reports -1, so 210 stands in; the next two hues are then 330
    // and 60.
    const int hue = highlight.hslHue() < 0 ? 210 : highlight.hslHue();
    // A dull highlight is raised to saturation 150, so the three hues stay distinct from the
    // blended fourth colour.
    const int saturation = std::max(150, highlight.hslSaturation());
    const int lightness = dark ? 165 : 105;
    c.directions = {QColor::fromHsl(hue, saturation, lightness),
                    QColor::fromHsl((hue + 120) % 360, saturation, lightness),
                    QColor::fromHsl((hue + 210) % 360, saturation, lightness), Mix(c.background, c.text, 0.5)};
    return c;
}

QColor ChartColours::Heat(double share) const
{
    // Even one call must be told from none.
    return share <= 0 ? Mix(background, text, 0.06) : Mix(background, directions[0], 0.2 + 0.8 * std::min(1.0, share));
}

QColor ChartColours::TextOn(const QColor& fill) const
{
    return fill.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace kp
