#pragma once
// The statistics view of the charts module (archive/page/StatisticsView.h):
// calls over time as bars stacked by direction, the weekday and hour heat
// map, and the top callers as bars that filter the list when clicked.

#include "archive/charts/ChartColours.h"
#include "archive/page/StatisticsView.h"

#include <QWidget>

class QBarCategoryAxis;
class QBarSet;
class QChart;
class QChartView;
class QHorizontalBarSeries;
class QStackedBarSeries;
class QValueAxis;

namespace kp {

class WeekdayHourChart;

class ChartsView : public QWidget, public StatisticsView {
    Q_OBJECT
public:
    ChartsView();

    QWidget* Widget() override { return this; }
    void SetTexts(const StatisticsTexts& texts) override;
    void Show(const StatisticsData& data) override;
    QList<QWidget*> Charts() const override;
    bool SaveChart(QWidget* chart, const QString& path) override;
    void SetCallerChosen(std::function<void(const QString& callerId)> chosen) override { m_chosen = std::move(chosen); }

    // The caller marked from the keyboard (0: the busiest), -1: none.
    int MarkedCaller() const { return m_marked; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyColours();
    void ShowPeriods();
    void ShowCallers();
    void MarkCaller(int caller);

    StatisticsTexts m_texts;
    StatisticsData m_data;
    ChartColours m_colours;
    std::function<void(const QString&)> m_chosen;

    QChartView* m_periodView = nullptr;
    QChart* m_periodChart = nullptr;
    WeekdayHourChart* m_weekdayHours = nullptr;
    QChartView* m_callersView = nullptr;
    QChart* m_callersChart = nullptr;
    QBarSet* m_callerBars = nullptr;
    int m_marked = -1;
};

} // namespace kp
