#pragma once
// The Archive page's statistics as charts: calls over time stacked by
// direction, calls by day of the week and hour of the day, and the top
// callers. The charts are drawn with Qt Charts in a module of their own,
// loaded the first time the statistics are shown, so that neither start-up
// nor the list waits for it; this interface names no type of it. The page
// queries the figures (in the background) and hands them over ready to draw,
// with the texts to draw them with: the module reads no settings and no
// resources of its own.

#include "archive/ArchiveStats.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kp {

struct StatisticsTexts {
    QString periodTitle;
    QString weekdayHourTitle;
    QString callersTitle;
    QString noNumber;       // the caller of calls without a number
    QStringList directions; // incoming, outgoing, unanswered, memos
    QStringList weekdays;   // Monday first
    QString calls;          // the callers' bars
};

struct StatisticsData {
    std::vector<archive::StatsBucket> periods; // in time order, gaps filled
    archive::WeekdayHourCounts weekdayHours{};
    std::vector<archive::StatsBucket> callers; // most calls first
};

class StatisticsView {
public:
    virtual ~StatisticsView() = default;

    // The view's widget, for the page's layout (deleting the view deletes it).
    virtual QWidget* Widget() = 0;
    virtual void SetTexts(const StatisticsTexts& texts) = 0;
    virtual void Show(const StatisticsData& data) = 0;
    // The charts, each to be saved or copied as a picture: calls over time,
    // weekday and hour, top callers.
    virtual QList<QWidget*> Charts() const = 0;
    // Writes `chart` (one of Charts()) as an SVG drawing when `path` ends in
    // ".svg", else as a PNG image; false when it cannot be written.
    virtual bool SaveChart(QWidget* chart, const QString& path) = 0;
    // Called with a caller's number when the user picks its bar.
    virtual void SetCallerChosen(std::function<void(const QString& callerId)> chosen) = 0;
};

using CreateStatisticsViewFunction = StatisticsView* (*)();
inline constexpr char kCreateStatisticsViewSymbol[] = "kp_create_statistics_view";
inline constexpr char kChartsModuleFileName[] = "libkovparlex-charts.so";

// Loads the charts module from beside the program (or `moduleFolder`) and
// makes a view; null with *error saying why.
std::unique_ptr<StatisticsView> LoadStatisticsView(QString* error, const QString& moduleFolder = {});

} // namespace kp
