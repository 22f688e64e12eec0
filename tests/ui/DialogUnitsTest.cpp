/*
 * Checks the conversion of dialog units to pixels, first with fixed base units and then with those
 * measured from the application's font. Fixed bases make the expected pixels exact on every
 * desktop, while the font test can only compare against metrics it takes itself.
 */
#include "ui/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(DialogUnits, ConvertsWithRounding)
{
    struct Case {
        int baseX, baseY, units, x, y;
    };
    // Across, a unit is baseX / 4 pixels and down, baseY / 8; halves round away from zero, so -1
    // across is -1.5 -> -2.
    const Case cases[] = {
        {6, 13, 4, 6, 7},                            // 4 units: one average character; 4 * 13 / 8 = 6.5 -> 7
        {6, 13, 1, 2, 2},                            // 1.5 -> 2, 1.625 -> 2
        {6, 13, 531, 797, 863},                      // 796.5 -> 797, 862.875 -> 863
        {7, 15, 514, 900, 964},                      // 899.5 -> 900, 963.75 -> 964
        {6, 13, 0, 0, 0},       {6, 13, -1, -2, -2}, // symmetric about zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        const kp::DialogUnits du(c.baseX, c.baseY);
        EXPECT_EQ(du.X(c.units), c.x);
        EXPECT_EQ(du.Y(c.units), c.y);
    }
    const kp::DialogUnits du(6, 13);
    // Each value is rounded on its own: 10.5 -> 11, 11.375 -> 11, 771 exactly, 380.25 -> 380.
    EXPECT_EQ(du.Rect(7, 7, 514, 234), QRect(11, 11, 771, 380));
    // Pixels of the template's font: as given with its base units, grown
    // with larger ones.
    EXPECT_EQ(du.PixelsX(205), 205);
    EXPECT_EQ(du.PixelsY(5), 5);
    // Scaled against the 6 by 13 base: 205 * 9 / 6 and -10 * 20 / 13.
    EXPECT_EQ(kp::DialogUnits(9, 20).PixelsX(205), 308); // 307.5
    EXPECT_EQ(kp::DialogUnits(9, 20).PixelsY(-10), -15); // -15.38
    QWidget widget;
    // Down: 271 * 13 / 8 = 440.375 -> 440 and 28 * 13 / 8 = 45.5 -> 46.
    du.Place(&widget, 7, 271, 80, 28);
    EXPECT_EQ(widget.geometry(), QRect(11, 440, 120, 46));
}

TEST(DialogUnits, BaseUnitsComeFromTheDesktopsFont)
{
    const QFont font = kp::DialogFont();
    EXPECT_EQ(font, QApplication::font());

    const kp::DialogUnits du(font);
    const QFontMetrics metrics(font);
    EXPECT_EQ(du.BaseY(), metrics.height());
    // The average letter width, within rounding.
    const double average =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    // Rounding to a whole pixel moves the average by up to 0.5; the 1e-9 absorbs floating-point
    // error at an exact half.
    EXPECT_NEAR(du.BaseX(), average, 0.5 + 1e-9);
    // A larger font gives larger units.
    QFont bigger = font;
    // Holds only while the desktop's font is clearly smaller than 16 points.
    bigger.setPointSize(16);
    EXPECT_GT(kp::DialogUnits(bigger).X(100), du.X(100));
    EXPECT_GT(kp::DialogUnits(bigger).Y(100), du.Y(100));
}

} // namespace
