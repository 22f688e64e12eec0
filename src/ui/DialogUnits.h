#pragma once
// Dialog templates give positions and sizes in dialog units, which scale with
// the dialog's font: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its character height.
//
// The templates name the system's dialog font. Here that is the desktop's
// general font (the application font) at the size the user chose, so the
// whole window, laid out in these units, grows and shrinks with it. Pages
// built from a template use DialogFont() for their controls too.

#include "ui/PageColours.h"

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

namespace kp {

// The font of the dialog templates: the desktop's general font.
QFont DialogFont();

// Makes `page` a page built from a template: painted in `colours`, its
// background filled.
void SetUpTemplatePage(QWidget* page, PageColours colours);

class DialogUnits {
public:
    // Base units measured from `font`.
    explicit DialogUnits(const QFont& font = DialogFont());
    // Given base units, for fixed layouts.
    DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) { }

    // Average character width and character height in pixels.
    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

    // Dialog units to pixels, rounded to the nearest pixel.
    int X(int units) const;
    int Y(int units) const;

    // The templates' own font has base units of 6 x 13 pixels. Figures given
    // in its pixels (offsets of layout rules, column widths) grow with the
    // font in use as the dialog units do; with that font they stay as given.
    static constexpr int kTemplateBaseX = 6;
    static constexpr int kTemplateBaseY = 13;
    int PixelsX(int templatePixels) const;
    int PixelsY(int templatePixels) const;
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }
    QRect Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }

    // Places `widget` at the template's position and size.
    void Place(QWidget* widget, int x, int y, int width, int height) const;

private:
    int m_baseX;
    int m_baseY;
};

} // namespace kp
