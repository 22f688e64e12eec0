#pragma once
// Calls by day of the week and hour of the day as a heat map: one cell per
// hour of each weekday, the busier the stronger its colour, its count written
// in it. Qt Charts has no heat map; this one is painted in the charts'
// colours and saved and copied like them.

#include "archive/ArchiveStats.h"
#include "archive/charts/ChartColours.h"

#include <QStringList>
#include <QWidget>

namespace kp {

class WeekdayHourChart : public QWidget {
    Q_OBJECT
public:
    explicit WeekdayHourChart(QWidget* parent = nullptr);

    void SetTitle(const QString& title);
    void SetWeekdays(const QStringList& names);
    void SetCounts(const archive::WeekdayHourCounts& counts);
    void SetColours(const ChartColours& colours);

    // Where the cell of `weekday` (0 Monday) and `hour` is drawn, and the
    // colour of a cell holding `count` calls (for tests and tooltips).
    QRect CellRect(int weekday, int hour) const;
    QColor CellColour(qint64 count) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect Grid() const;

    QString m_title;
    QStringList m_weekdays;
    archive::WeekdayHourCounts m_counts{};
    qint64 m_most = 0;
    ChartColours m_colours;
};

} // namespace kp
