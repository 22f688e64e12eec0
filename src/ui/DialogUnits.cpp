#include "ui/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

namespace kp {
namespace {

// Rounds units * base / divisor to the nearest integer, halves away from
// zero, as the template arithmetic always has.
int scale(int units, int base, int divisor)
{
    const long long product = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : -((-product + half) / divisor));
}

} // namespace

QFont DialogFont()
{
    return QApplication::font();
}

void SetUpTemplatePage(QWidget* page, PageColours colours)
{
    page->setAutoFillBackground(true);
    SetPageColours(page, colours);
    // The dialog font is the one every widget inherits: set nothing, so the
    // page goes on following the desktop's font.
}

DialogUnits::DialogUnits(const QFont& font)
{
    // Every page measures the same font while the window is built; the last
    // measure is kept (widgets live on one thread) so that it is shaped once.
    // The font's key is kept, not the font, whose engines must not outlive
    // the application.
    struct Measure {
        QString fontKey;
        int baseX = 0;
        int baseY = 0;
    };
    static Measure last;
    const QString fontKey = font.key();
    if (last.baseX == 0 || last.fontKey != fontKey) {
        const QFontMetrics metrics(font);
        // The average width of the 52 Latin letters, rounded.
        const int letters =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        last = {fontKey, qMax(1, (letters / 26 + 1) / 2), qMax(1, metrics.height())};
    }
    m_baseX = last.baseX;
    m_baseY = last.baseY;
}

int DialogUnits::X(int units) const
{
    return scale(units, m_baseX, 4);
}

int DialogUnits::Y(int units) const
{
    return scale(units, m_baseY, 8);
}

int DialogUnits::PixelsX(int templatePixels) const
{
    return scale(templatePixels, m_baseX, kTemplateBaseX);
}

int DialogUnits::PixelsY(int templatePixels) const
{
    return scale(templatePixels, m_baseY, kTemplateBaseY);
}

void DialogUnits::Place(QWidget* widget, int x, int y, int width, int height) const
{
    widget->setGeometry(Rect(x, y, width, height));
}

} // namespace kp
