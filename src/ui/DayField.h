#pragma once
// A field for one day, or for no day at all ("Any day", shown when it is
// empty): the day is typed as the lists show it (2024/06/01; 2024-06-01
// and 20240601 too), picked in a calendar (the button, Alt+Down or F4), or
// cleared back to no day (its clear button, or Escape). Tab leaves it like
// any field. The calendar opens at the day set, else at a day the owner
// names (the newest call), else at today.

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kp {

class DayField : public QWidget {
    Q_OBJECT
public:
    explicit DayField(QWidget* parent = nullptr);

    // The day; a null date for no day.
    QDate Date() const { return m_date; }
    void SetDate(const QDate& date);
    // Where the calendar opens while no day is set.
    void SetOpenAt(const QDate& date) { m_openAt = date; }
    QDate OpenAt() const { return m_openAt; }
    // `label` names the field: its buddy and the screen reader's name.
    void SetLabel(QLabel* label);

    QLineEdit* Edit() const { return m_edit; }
    QToolButton* CalendarButton() const { return m_calendarButton; }
    // The calendar, shown; null while it is closed.
    QCalendarWidget* Calendar() const;
    void ShowCalendar();

    // The day a text names, or a null date.
    static QDate ParseDay(const QString& text);
    static QString DayText(const QDate& date);

signals:
    void dateChanged(const QDate& date);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnEdited(const QString& text);
    void Pick(const QDate& date);

    QLineEdit* m_edit;
    QToolButton* m_calendarButton;
    QCalendarWidget* m_calendar = nullptr;
    QDate m_date;
    QDate m_openAt;
};

} // namespace kp
