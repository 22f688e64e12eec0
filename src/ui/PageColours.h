#pragma once
// Colours of the pages built from templates. A page that sets a background
// also sets the text colour that goes with it, so that a dark colour scheme
// never leaves light text on the white page; or it leaves both to the scheme.

class QPalette;
class QWidget;

namespace kp {

enum class PageColours {
    // White with black text in every scheme: the page shows pictures drawn
    // for white (the branding library's among them).
    White,
    // White with black text in a light scheme, the scheme's own colours in a
    // dark one.
    WhiteInLightScheme,
};

// Whether `palette` is a dark scheme: its window text is lighter than its
// window.
bool IsDarkPalette(const QPalette& palette);

// Colours `widget` (and with it every control on it that takes these roles
// from it) and keeps doing so when the desktop's colour scheme changes.
// The button, highlight and tooltip colours stay the scheme's.
void SetPageColours(QWidget* widget, PageColours colours);

} // namespace kp
