// The statistics' charts drawn offscreen, in a light and in a dark scheme:
// every bucket of every chart is drawn where the chart says it is, in its
// series' colour (a day of one call among days of many, a year of days whose
// labels are thinned out, a week), text reads on the background, a click on
// a top caller's bar names that caller (also picked from the keyboard), and a
// chart saves as PNG and SVG.
// KP_TEST_SCREENSHOTS=DIR keeps the pictures to look at.
#include "archive/charts/ChartsView.h"
#include "archive/charts/WeekdayHourChart.h"

#include "support/ColourSchemes.h"

#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDate>
#include <QDir>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QStackedBarSeries>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using kp::archive::StatsBucket;

namespace {

kp::StatisticsTexts Texts()
{
    kp::StatisticsTexts t;
    t.periodTitle = QStringLiteral("Calls per day");
    t.weekdayHourTitle = QStringLiteral("Calls by day of the week and hour");
    t.callersTitle = QStringLiteral("Top callers");
    t.noNumber = QStringLiteral("(no number)");
    t.calls = QStringLiteral("Calls");
    t.directions = {QStringLiteral("Incoming"), QStringLiteral("Outgoing"), QStringLiteral("Unanswered"),
                    QStringLiteral("Memos")};
    t.weekdays = {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"),
                  QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun")};
    return t;
}

// `days` days from 2026-01-01, each with calls of every direction; day 3 has
// a single call among days of up to 40.
kp::StatisticsData Data(int days)
{
    kp::StatisticsData data;
    for (int d = 0; d < days; ++d) {
        StatsBucket b;
        b.label = QDate(2026, 1, 1).addDays(d).toString(Qt::ISODate);
        // Sets just one figure, so the day's total is 1 and the drawing test skips its other parts
        // as empty.
        if (d == 3) {
            b.figures.incoming = 1;
        } else {
            b.figures.incoming = 4 + d % 30;
            b.figures.outgoing = 3 + d % 7;
            b.figures.unanswered = 2 + d % 3;
            b.figures.memos = 1 + d % 2;
        }
        b.figures.calls = b.figures.incoming + b.figures.outgoing + b.figures.unanswered + b.figures.memos;
        data.periods.push_back(b);
    }
    // Each fifth cell is empty and the rest hold day + hour, at least 1: day 1 hour 1 is cell 25
    // and gets 0, hour 2 is cell 26 and gets 3. The largest is 29, Sunday at 23.
    for (int day = 0; day < 7; ++day)
        for (int hour = 0; hour < 24; ++hour)
            data.weekdayHours[std::size_t(day)][std::size_t(hour)] = (day * 24 + hour) % 5 == 0 ? 0 : day + hour;
    // Busiest first: 50, 45 and so on down to 5. The tenth has no label, which stands for calls
    // without a number; the others run from 02071234000 to 02071234008.
    for (int c = 0; c < 10; ++c) {
        StatsBucket b;
        b.label = c == 9 ? QString() : QStringLiteral("0207123%1").arg(4000 + c);
        b.figures.calls = 50 - c * 5;
        b.figures.callSeconds = 3600 + c * 61;
        data.callers.push_back(b);
    }
    return data;
}

// Adds up the differences of red, green and blue, leaving alpha out. Up to 24 in all passes, so 8
// on each channel is still near and 9 on each is not.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 24;
}

// Does nothing unless KP_TEST_SCREENSHOTS names a folder. Whether the picture could be written has
// no effect on a test.
void Keep(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("KP_TEST_SCREENSHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
}

// The pixel of the view at a point of its chart's value space.
QColor PixelAt(QChartView* view, const QImage& image, QAbstractSeries* series, const QPointF& value)
{
    // The chart's position is used as a scene position, which holds while the chart sits at the
    // scene's origin. The result is in logical pixels and the image has device pixels, hence the
    // factor below.
    const QPoint p = view->mapFromScene(view->chart()->mapToPosition(value, series));
    return image.pixelColor(p * image.devicePixelRatio());
}

TEST(ArchiveCharts, EveryBucketIsDrawnInTheSchemesColours)
{
    for (const kptest::Scheme& scheme : kptest::LightAndDarkSchemes()) {
        // Set before the view is built and, being declared outside the inner loop, still in force
        // when each view is destroyed.
        const kptest::ScopedPalette palette(scheme.palette);
        for (const int days : {7, 40, 366}) {
            SCOPED_TRACE(std::string(scheme.name) + ", " + std::to_string(days) + " days");
            kp::ChartsView view;
            view.resize(1400, 900);
            view.SetTexts(Texts());
            const kp::StatisticsData data = Data(days);
            view.Show(data);
            view.show();
            // Values can be mapped to pixels once the window is laid out, so the grabs wait for it
            // to be exposed and for the pending events.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            QApplication::processEvents();
            const QList<QWidget*> charts = view.Charts();
            // The casts below go by position: calls over time, weekday and hour, callers.
            ASSERT_EQ(charts.size(), 3);

            // Calls over time: each direction's part of each day.
            auto* periods = qobject_cast<QChartView*>(charts[0]);
            ASSERT_NE(periods, nullptr);
            const QImage periodImage = periods->grab().toImage();
            Keep(periodImage, QStringLiteral("periods-%1-%2").arg(QLatin1String(scheme.name)).arg(days));
            auto* stacked = qobject_cast<QStackedBarSeries*>(periods->chart()->series().value(0));
            ASSERT_NE(stacked, nullptr);
            ASSERT_EQ(stacked->barSets().size(), 4);
            QAbstractAxis* axis = periods->chart()->axes(Qt::Horizontal).value(0);
            ASSERT_NE(axis, nullptr);
            int missing = 0;
            for (int d = 0; d < days; ++d) {
                // `below` is the height of the parts already passed, and each part is probed at
                // its middle. Parts of 4, 3, 2 and 1 are probed at 2, 5.5, 8 and 9.5. Empty parts
                // have no pixel of their own and are skipped.
                double below = 0;
                for (QBarSet* set : stacked->barSets()) {
                    const double v = set->at(d);
                    if (v > 0 &&
                        !Near(PixelAt(periods, periodImage, stacked, {double(d), below + v / 2}), set->color()))
                        ++missing;
                    below += v;
                }
            }
            EXPECT_EQ(missing, 0) << "parts of days not drawn in their colour";
            // A corner pixel stands for the background. The 4.5 asked for below is the WCAG
            // minimum contrast for normal text.
            const QColor background = periodImage.pixelColor(2, 2);
            EXPECT_GE(kptest::ContrastRatio(periods->chart()->titleBrush().color(), background), 4.5);
            EXPECT_GE(kptest::ContrastRatio(axis->labelsColor(), background), 4.5);
            EXPECT_EQ(background.lightness() > 128, scheme.light) << "the chart follows the scheme";

            // Weekday and hour: every cell in the colour of its count.
            auto* heat = qobject_cast<kp::WeekdayHourChart*>(charts[1]);
            ASSERT_NE(heat, nullptr);
            const QImage heatImage = heat->grab().toImage();
            Keep(heatImage, QStringLiteral("weekday-hour-%1").arg(QLatin1String(scheme.name)));
            int wrong = 0;
            for (int day = 0; day < 7; ++day) {
                for (int hour = 0; hour < 24; ++hour) {
                    const qint64 count = data.weekdayHours[std::size_t(day)][std::size_t(hour)];
                    const QRect cell = heat->CellRect(day, hour);
                    const QColor drawn =
                        heatImage.pixelColor((cell.topLeft() + QPoint(1, 1)) * heatImage.devicePixelRatio());
                    // Two things are counted: a cell that is not in the colour of its count, and a
                    // cell with calls too close to the empty colour. Even a count of 1, at day 0
                    // hour 1, has to stand out.
                    if (!Near(drawn, heat->CellColour(count)) || (count > 0 && Near(drawn, heat->CellColour(0))))
                        ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << "cells not drawn, or a busy cell drawn as an empty one";

            // Top callers: each bar, the busiest at the top.
            auto* callers = qobject_cast<QChartView*>(charts[2]);
            ASSERT_NE(callers, nullptr);
            const QImage callerImage = callers->grab().toImage();
            Keep(callerImage, QStringLiteral("callers-%1").arg(QLatin1String(scheme.name)));
            auto* bars = qobject_cast<QHorizontalBarSeries*>(callers->chart()->series().value(0));
            ASSERT_NE(bars, nullptr);
            QBarSet* set = bars->barSets().value(0);
            ASSERT_EQ(set->count(), 10);
            // In a horizontal bar chart the value runs along x and the bar's index along y, so the
            // probe is half way along the bar.
            for (int i = 0; i < set->count(); ++i)
                EXPECT_TRUE(Near(PixelAt(callers, callerImage, bars, {set->at(i) / 2, double(i)}), set->color()))
                    << "caller bar " << i;
            // Index 0 is the bottom bar, so the chart holds the callers in reverse: bar 9 is the
            // first of Data(), with 50 calls.
            EXPECT_EQ(set->at(set->count() - 1), 50.0) << "the busiest caller at the top";

            Keep(view.grab().toImage(), QStringLiteral("view-%1-%2").arg(QLatin1String(scheme.name)).arg(days));
        }
    }
}

TEST(ArchiveCharts, ACallersBarNamesTheCallerAndChartsSaveAsPngAndSvg)
{
    kp::ChartsView view;
    view.resize(1200, 800);
    view.SetTexts(Texts());
    view.Show(Data(10));
    QStringList chosen;
    view.SetCallerChosen([&chosen](const QString& caller) { chosen << caller; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* callers = qobject_cast<QChartView*>(view.Charts()[2]);
    auto* bars = qobject_cast<QHorizontalBarSeries*>(callers->chart()->series().value(0));
    QBarSet* set = bars->barSets().value(0);
    auto click = [&](int bar) {
        // The click goes to the viewport, the widget that gets mouse events in a graphics view, at
        // the middle of the bar.
        const QPoint p = callers->mapFromScene(callers->chart()->mapToPosition({set->at(bar) / 2, double(bar)}, bars));
        QTest::mouseClick(callers->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    };
    click(set->count() - 1); // the busiest
    click(set->count() - 3);
    click(0); // calls without a number: nothing to filter by
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("02071234000"), QStringLiteral("02071234002")}));

    // From the keyboard: Down marks the busiest, then the next; Enter picks.
    chosen.clear();
    callers->setFocus();
    QTest::keyClick(callers, Qt::Key_Down);
    QTest::keyClick(callers, Qt::Key_Down);
    // MarkedCaller counts from the busiest, starting at 0, while bars count from the bottom:
    // caller 1 is bar 8 of 0 to 9.
    EXPECT_EQ(view.MarkedCaller(), 1);
    EXPECT_TRUE(set->isBarSelected(set->count() - 2)) << "the marked bar stands out";
    QTest::keyClick(callers, Qt::Key_Return);
    QTest::keyClick(callers, Qt::Key_Up);
    // The first Up goes back to the busiest and the second stays there, so Enter picks
    // 02071234000. Return and Enter are two keys, main and keypad, and both have to work.
    QTest::keyClick(callers, Qt::Key_Up);
    QTest::keyClick(callers, Qt::Key_Enter);
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("02071234001"), QStringLiteral("02071234000")}));
    EXPECT_TRUE(callers->accessibleDescription().startsWith(QStringLiteral("02071234000: 50")))
        << callers->accessibleDescription().toStdString();

    QTemporaryDir temp;
    for (QWidget* chart : view.Charts()) {
        SCOPED_TRACE(chart->objectName().toStdString());
        const QString png = temp.filePath(chart->objectName() + QStringLiteral(".png"));
        ASSERT_TRUE(view.SaveChart(chart, png));
        const QImage image(png);
        // The picture is in device pixels: at a ratio of 2 it is twice the widget's size each way.
        EXPECT_EQ(image.size(), chart->size() * chart->devicePixelRatio());
        const QString svg = temp.filePath(chart->objectName() + QStringLiteral(".svg"));
        ASSERT_TRUE(view.SaveChart(chart, svg));
        QFile file(svg);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("<svg")) << "an SVG drawing";
        // An empty drawing would have the svg element too, so a shape is looked for as well.
        EXPECT_TRUE(text.contains("<path") || text.contains("<rect") || text.contains("<polyline"))
            << "with the chart in it";
    }
    EXPECT_FALSE(view.SaveChart(view.Charts()[0], temp.filePath(QStringLiteral("missing/folder/chart.svg"))));
    EXPECT_FALSE(view.SaveChart(view.Charts()[0], temp.filePath(QStringLiteral("missing/folder/chart.png"))));
    // The view is a widget but not one of its charts, so it is refused even where the file could
    // be written.
    EXPECT_FALSE(view.SaveChart(&view, temp.filePath(QStringLiteral("not-a-chart.png"))));
}

} // namespace
