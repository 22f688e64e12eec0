#pragma once
// Dialog templates give positions and sizes in dialog units, which scale with
// the dialog's font: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its character height.
//
// The templates name "MS Shell Dlg" at 8 points. Here that is the system's
// user-interface font family (the application font) at 8 points, so that the
// controls keep the proportions the templates were drawn for while following
// the desktop's choice of typeface. Pages built from a template use
// DialogFont() for their controls too.

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

namespace kp {

// The font of the dialog templates: the application font's family at 8 points.
QFont DialogFont();

// Makes `page` a page built from a template: painted on white, as are the
// controls on it, and in the dialog font.
void SetUpTemplatePage(QWidget* page);

class DialogUnits {
public:
    // Base units measured from `font`.
    explicit DialogUnits(const QFont& font = DialogFont());
    // Given base units, for fixed layouts.
    DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    // Average character width and character height in pixels.
    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

    // Dialog units to pixels, rounded to the nearest pixel.
    int X(int units) const;
    int Y(int units) const;
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }
    QRect Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }

    // Places `widget` at the template's position and size.
    void Place(QWidget* widget, int x, int y, int width, int height) const;

private:
    int m_baseX;
    int m_baseY;
};

} // namespace kp
