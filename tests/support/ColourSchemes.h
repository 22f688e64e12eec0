#pragma once
// Light and dark colour schemes for widget tests, and the contrast between
// two colours, for checks that text stays readable whatever the desktop's
// scheme.

#include <QApplication>
#include <QColor>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kptest {

// A light scheme as desktops ship it: not quite white windows, black text.
inline QPalette LightPalette()
{
    QPalette p(QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    return p;
}

// A dark scheme (the colours of qt6ct's "darker"): light text on dark
// windows, buttons and bases.
inline QPalette DarkPalette()
{
    QPalette p;
    const struct {
        QPalette::ColorRole role;
        QRgb active;
        QRgb disabled;
    } roles[] = {
        {QPalette::WindowText, 0xffffff, 0x808080},  {QPalette::Button, 0x424245, 0x424245},
        {QPalette::Light, 0x979797, 0x979797},       {QPalette::Midlight, 0x5e5c5b, 0x5e5c5b},
        {QPalette::Dark, 0x302f2e, 0x302f2e},        {QPalette::Mid, 0x4a4947, 0x4a4947},
        {QPalette::Text, 0xffffff, 0x808080},        {QPalette::BrightText, 0xffffff, 0xffffff},
        {QPalette::ButtonText, 0xffffff, 0x808080},  {QPalette::Base, 0x3d3d3d, 0x3d3d3d},
        {QPalette::Window, 0x222020, 0x222020},      {QPalette::Shadow, 0xe7e4e0, 0xe7e4e0},
        {QPalette::Highlight, 0x12608a, 0x12608a},   {QPalette::HighlightedText, 0xf9f9f9, 0x808080},
        {QPalette::Link, 0x0986d3, 0x0986d3},        {QPalette::AlternateBase, 0x5c5b5a, 0x5c5b5a},
        {QPalette::ToolTipBase, 0x3f3f36, 0x3f3f36}, {QPalette::ToolTipText, 0xffffff, 0xffffff},
    };
    for (const auto& r : roles) {
        p.setColor(QPalette::Active, r.role, QColor(r.active));
        p.setColor(QPalette::Inactive, r.role, QColor(r.active));
        p.setColor(QPalette::Disabled, r.role, QColor(r.disabled));
    }
    return p;
}

// The two kinds of scheme a page must be readable in.
struct Scheme {
    const char* name;
    QPalette palette;
    bool light;
};
inline std::vector<Scheme> LightAndDarkSchemes()
{
    return {{"light", LightPalette(), true}, {"dark", DarkPalette(), false}};
}

// The application's palette for the length of a scope.
class ScopedPalette {
public:
    explicit ScopedPalette(const QPalette& palette) : m_saved(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ScopedPalette() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

// WCAG contrast ratio, 1 (none) to 21 (black on white). 4.5 is the least
// for ordinary text.
inline double ContrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace kptest
