/*
 * Gives Qt a factory that picks an accessible interface by the widget: its own classes for links
 * and seconds sliders, a plain graphic for widgets marked by a property. Making a slider or
 * marking a picture installs the factory, so it is in place before Qt asks for their interfaces.
 * The interfaces hold no copies of values but read them from the widget at each query. Two text
 * helpers prepare names to be spoken.
 */
#include "ui/Accessibility.h"

#include "platform/ResourceFormat.h"
#include "platform/Resources.h"
#include "ui/HyperLink.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>

namespace kp {
namespace {

// Set by MarkAsPicture and read by Factory, so a widget can become a graphic without a class of
// its own.
constexpr char kPictureProperty[] = "kpPicture";

// A link: role link, its text as name, its target as value, and an action
// that opens it as a click does.
class LinkAccessible final : public QAccessibleWidget {
public:
    explicit LinkAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link) { }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return link()->GetURL();
        // A name set explicitly on the widget wins over the link's text.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return link()->WindowText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} << QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            link()->Activate();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // The cast is unchecked; it holds because Factory makes this interface only after qobject_cast
    // has confirmed the class.
    CXHyperLink* link() const { return static_cast<CXHyperLink*>(widget()); }
};

// A position slider in milliseconds, spoken and set in whole seconds.
class SecondsSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SecondsSliderAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider) { }

    // Clients reach the value methods only through this. The cast to the interface type matters:
    // with two bases, the pointer to the second differs from `this`, and void* would lose that.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return FormatResString(
                LoadResString(ids::IDS_SECONDS_OF),
                {QString::number(Seconds(slider()->value())), QString::number(Seconds(slider()->maximum()))});
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return Seconds(slider()->value()); }
    QVariant maximumValue() const override { return Seconds(slider()->maximum()); }
    QVariant minimumValue() const override { return Seconds(slider()->minimum()); }
    QVariant minimumStepSize() const override { return 1; }
    void setCurrentValue(const QVariant& value) override
    {
        // Moved as a key would move it, so that the page seeks there.
        const qint64 ms = qint64(value.toInt()) * 1000;
        slider()->setSliderPosition(int(qBound(qint64(slider()->minimum()), ms, qint64(slider()->maximum()))));
        // Emits actionTriggered and then takes the slider position as the value, even when
        // tracking is off.
        slider()->triggerAction(QAbstractSlider::SliderNoAction);
    }

private:
    // Drops the fraction: 9999 ms is spoken as 9.
    static int Seconds(int ms) { return ms / 1000; }
    QSlider* slider() const { return static_cast<QSlider*>(widget()); }
};

// Null means "not ours" and lets Qt go on to other factories and base classes. The class checks
// come before the property, so a link marked as a picture stays a link.
QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Asked for the object's own class first; only that question is ours
    // (for a class Qt knows, Qt's own factory answers before ours).
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (qobject_cast<CXHyperLink*>(object))
        return new LinkAccessible(widget);
    if (qobject_cast<SecondsSlider*>(object))
        return new SecondsSliderAccessible(widget);
    if (object->property(kPictureProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void MarkAsPicture(QWidget* widget, const QString& name)
{
    InstallAccessibility();
    // Set before the name, because a name change can notify accessibility clients and so have the
    // interface created, which Qt then keeps.
    widget->setProperty(kPictureProperty, true);
    widget->setAccessibleName(name);
}

SecondsSlider::SecondsSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{
    InstallAccessibility();
}

QString SpokenText(const QString& text)
{
    QString spoken;
    spoken.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            // A doubled '&' stands for one real character; the extra step keeps its second half
            // from being taken as a marker. "R&&D &File" gives "R&D File", and a lone '&' at the
            // end is dropped.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                spoken += text.at(++i);
            continue;
        }
        spoken += c;
    }
    // Takes in the blanks around a run of breaks, so "A \r\n\n B" becomes "A B"; blanks within a
    // line stay.
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return spoken.replace(lineBreaks, QStringLiteral(" ")).trimmed();
}

// Call it after the clear button is enabled: until then the lookup, by Qt's internal object name,
// finds nothing and no name is set.
void NameClearButton(QLineEdit* edit, const QString& name)
{
    // Qt's clear action, made by setClearButtonEnabled, has no text.
    if (auto* clear = edit->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"))) {
        clear->setText(name);
        clear->setToolTip(name);
    }
}

} // namespace kp
