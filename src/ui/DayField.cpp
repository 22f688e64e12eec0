#include "ui/DayField.h"

#include "platform/Resources.h"
#include "ui/Accessibility.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QToolButton>

namespace kp {

DayField::DayField(QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_calendarButton(new QToolButton(this))
{
    m_edit->setPlaceholderText(LoadResString(ids::IDS_ARCHIVE_ANY_DATE));
    m_edit->setClearButtonEnabled(true);
    NameClearButton(m_edit, LoadResString(ids::IDS_ARCHIVE_ANY_DATE));
    // Wide enough for a day as the lists show it, and for "Any day".
    const QFontMetrics metrics = m_edit->fontMetrics();
    const int textWidth = qMax(metrics.horizontalAdvance(QStringLiteral("0000/00/00")),
                               metrics.horizontalAdvance(m_edit->placeholderText()));
    m_edit->setMinimumWidth(textWidth + metrics.height() * 2);
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);

    m_calendarButton->setArrowType(Qt::DownArrow);
    m_calendarButton->setFocusPolicy(Qt::NoFocus); // Alt+Down or F4 from the field
    m_calendarButton->setToolTip(LoadResString(ids::IDS_CHOOSE_DAY));
    m_calendarButton->setAccessibleName(LoadResString(ids::IDS_CHOOSE_DAY));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_calendarButton);

    connect(m_edit, &QLineEdit::textChanged, this, &DayField::OnEdited);
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        // What could not be read gives way to the day in force.
        const QString shown = DayText(m_date);
        if (m_edit->text() != shown)
            m_edit->setText(shown);
    });
    connect(m_calendarButton, &QToolButton::clicked, this, &DayField::ShowCalendar);
}

QDate DayField::ParseDay(const QString& text)
{
    // Year, month and day with the same separator between them, or eight
    // digits; a text on its way to a day ("2025/1") is none yet.
    static const QRegularExpression separated(
        QStringLiteral("^\\s*(\\d{4})\\s*([-/.])\\s*(\\d{1,2})\\s*\\2\\s*(\\d{1,2})\\s*$"));
    static const QRegularExpression digits(QStringLiteral("^\\s*(\\d{4})(\\d{2})(\\d{2})\\s*$"));
    QRegularExpressionMatch match = separated.match(text);
    int month = 3;
    int day = 4;
    if (!match.hasMatch()) {
        match = digits.match(text);
        month = 2;
        day = 3;
    }
    if (!match.hasMatch())
        return {};
    const QDate date(match.captured(1).toInt(), match.captured(month).toInt(), match.captured(day).toInt());
    return date.isValid() ? date : QDate();
}

QString DayField::DayText(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : QString();
}

void DayField::SetDate(const QDate& date)
{
    const QDate day = date.isValid() ? date : QDate();
    if (m_edit->text() != DayText(day) || day != m_date) {
        m_edit->setText(DayText(day)); // OnEdited takes it
        if (day != m_date) {
            m_date = day;
            emit dateChanged(m_date);
        }
    }
}

void DayField::OnEdited(const QString& text)
{
    // A day counts as soon as it can be read; a text on its way to one
    // leaves the day in force.
    QDate day;
    if (!text.trimmed().isEmpty()) {
        day = ParseDay(text);
        if (!day.isValid())
            return;
    }
    if (day != m_date) {
        m_date = day;
        emit dateChanged(m_date);
    }
}

void DayField::SetLabel(QLabel* label)
{
    label->setBuddy(m_edit);
    const QString name = SpokenText(label->text());
    m_edit->setAccessibleName(name);
    // The label's own measure is the letters' ink, which cuts a glyph that
    // reaches past it ("To"): the advance is what is drawn.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(name) + label->fontMetrics().averageCharWidth() / 2);
}

QCalendarWidget* DayField::Calendar() const
{
    return m_calendar && m_calendar->isVisible() ? m_calendar : nullptr;
}

void DayField::ShowCalendar()
{
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setGridVisible(true);
        m_calendar->setAccessibleName(LoadResString(ids::IDS_CHOOSE_DAY));
        connect(m_calendar, &QCalendarWidget::activated, this, &DayField::Pick);
        connect(m_calendar, &QCalendarWidget::clicked, this, &DayField::Pick);
    }
    const QDate at = m_date.isValid() ? m_date : m_openAt.isValid() ? m_openAt : QDate::currentDate();
    m_calendar->setSelectedDate(at);
    m_calendar->setCurrentPage(at.year(), at.month());
    m_calendar->adjustSize();
    QPoint below = mapToGlobal(QPoint(0, height()));
    if (const QScreen* screen = this->screen()) {
        // Kept on the screen: above the field when there is no room below.
        const QRect room = screen->availableGeometry();
        if (below.y() + m_calendar->height() > room.bottom())
            below.setY(mapToGlobal(QPoint(0, 0)).y() - m_calendar->height());
        below.setX(qBound(room.left(), below.x(), qMax(room.left(), room.right() - m_calendar->width())));
    }
    m_calendar->move(below);
    m_calendar->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DayField::Pick(const QDate& date)
{
    m_calendar->hide();
    SetDate(date);
    m_edit->setFocus(Qt::PopupFocusReason);
}

bool DayField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Down && modifiers == Qt::AltModifier) ||
            (key->key() == Qt::Key_F4 && modifiers == Qt::NoModifier)) {
            ShowCalendar();
            return true;
        }
        if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier && !m_edit->text().isEmpty()) {
            SetDate(QDate());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kp
