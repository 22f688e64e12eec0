#include "ui/PageColours.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace kp {
namespace {

// Disabled text on the white page: dimmed, still readable.
const QColor kDisabledText(128, 128, 128);

void Apply(QWidget* widget, PageColours colours)
{
    // The scheme as the application has it, not as this widget was last
    // coloured.
    const QPalette scheme = QApplication::palette(widget);
    if (colours == PageColours::WhiteInLightScheme && IsDarkPalette(scheme)) {
        widget->setPalette(QPalette()); // every role from the scheme again
        return;
    }
    QPalette page;
    for (const QPalette::ColorRole background : {QPalette::Window, QPalette::Base})
        page.setColor(background, Qt::white);
    for (const QPalette::ColorRole text : {QPalette::WindowText, QPalette::Text}) {
        page.setColor(QPalette::Active, text, Qt::black);
        page.setColor(QPalette::Inactive, text, Qt::black);
        page.setColor(QPalette::Disabled, text, kDisabledText);
    }
    widget->setPalette(page);
}

// Colours the page again when the desktop switches schemes while the
// program runs.
class SchemeFollower final : public QObject {
public:
    static constexpr const char* kName = "kpSchemeFollower";

    SchemeFollower(QWidget* widget, PageColours colours) : QObject(widget), m_colours(colours)
    {
        setObjectName(QLatin1String(kName));
        widget->installEventFilter(this);
    }
    void SetColours(PageColours colours) { m_colours = colours; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window hears of the new scheme itself; a control on it through
        // the palette it inherits. Our own change of the palette comes back
        // here as well.
        const bool schemeChanged =
            event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
        if (schemeChanged && !m_applying) {
            m_applying = true;
            Apply(static_cast<QWidget*>(watched), m_colours);
            m_applying = false;
        }
        return false;
    }

private:
    PageColours m_colours;
    bool m_applying = false;
};

} // namespace

bool IsDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::WindowText).lightness() > palette.color(QPalette::Window).lightness();
}

void SetPageColours(QWidget* widget, PageColours colours)
{
    // One follower per widget (found by name: it has no meta-object of its own).
    if (auto* follower = widget->findChild<QObject*>(QLatin1String(SchemeFollower::kName), Qt::FindDirectChildrenOnly))
        static_cast<SchemeFollower*>(follower)->SetColours(colours);
    else
        new SchemeFollower(widget, colours);
    Apply(widget, colours);
}

} // namespace kp
