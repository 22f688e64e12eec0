/*
 * Draws the statistics as three charts in one widget: a stacked bar chart by period, a heat map by
 * weekday and hour, and horizontal bars for the callers. Texts and data are kept in the widget,
 * and a change of texts, data or palette goes through Show, which takes fresh colours and rebuilds
 * the two Qt charts from scratch. Callers are held busiest first while their bars run from the
 * bottom, so mouse and keyboard handling both turn bar numbers round. Picking a caller by click or
 * Enter reports its label to the callback.
 */
#include "archive/charts/ChartsView.h"

#include "archive/charts/WeekdayHourChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHorizontalBarSeries>
#include <QKeyEvent>
#include <QLegend>
#include <QPainter>
#include <QStackedBarSeries>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>

namespace kp {
namespace {

// The periods' axis names at most this many, each under a run of periods
// (a label per bar would be cut short past a few dozen bars).
constexpr int kMaxPeriodLabels = 10;

// Hours are not wrapped into days: 3725 seconds give 1:02:05, and 100 hours give 100:00:00.
QString DurationText(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A long number with its middle left out: its start and end tell callers
// apart (the bar's tooltip has it whole).
QString ShortNumber(const QString& number)
{
    constexpr qsizetype kLongest = 15;
    return number.size() <= kLongest ? number : number.left(7) + QChar(0x2026) + number.right(7);
}

// The view takes over the chart, and `parent` owns the view, so neither is deleted by hand.
QChartView* MakeChartView(QChart* chart, const QString& name, QWidget* parent)
{
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFocusPolicy(Qt::StrongFocus); // its menu (save, copy) by keyboard
    return view;
}

void ColourAxis(QAbstractAxis* axis, const ChartColours& colours)
{
    axis->setLabelsColor(colours.text);
    axis->setTitleBrush(colours.text);
    axis->setGridLineColor(colours.grid);
    axis->setLinePenColor(colours.grid);
    axis->setShadesVisible(false);
    axis->setMinorGridLineVisible(false);
}

// Only axes already added to the chart are reached here, so callers add theirs before calling
// this.
void ColourChart(QChart* chart, const ChartColours& colours)
{
    chart->setBackgroundBrush(colours.background);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setTitleBrush(colours.text);
    chart->legend()->setLabelColor(colours.text);
    for (QAbstractAxis* axis : chart->axes())
        ColourAxis(axis, colours);
}

// A count axis from 0 with whole numbers.
QValueAxis* CountAxis(qint64 most)
{
    auto* axis = new QValueAxis;
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setRange(0, double(std::max<qint64>(most, 1)));
    axis->applyNiceNumbers();
    // Nice numbers may put ticks at fractions, which the whole-number format would print as
    // repeated labels. A short axis therefore gets one tick per unit: one ending at 2 has three
    // ticks, 0, 1 and 2.
    if (axis->max() < 5) {
        axis->setRange(0, std::max(1.0, axis->max()));
        axis->setTickCount(int(axis->max()) + 1);
    }
    return axis;
}

} // namespace

ChartsView::ChartsView()
{
    setObjectName(QStringLiteral("archiveCharts"));
    m_periodChart = new QChart;
    m_periodView = MakeChartView(m_periodChart, QStringLiteral("periodChart"), this);
    m_weekdayHours = new WeekdayHourChart(this);
    m_weekdayHours->setFocusPolicy(Qt::StrongFocus);
    m_callersChart = new QChart;
    m_callersView = MakeChartView(m_callersChart, QStringLiteral("callersChart"), this);
    // Up and Down mark a caller, Enter picks it, as a click on its bar does.
    m_callersView->installEventFilter(this);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_periodView, 0, 0, 1, 2);
    layout->addWidget(m_weekdayHours, 1, 0);
    layout->addWidget(m_callersView, 1, 1);
    layout->setRowStretch(0, 1);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    m_colours = ChartColours::From(palette());
}

QList<QWidget*> ChartsView::Charts() const
{
    return {m_periodView, m_weekdayHours, m_callersView};
}

bool ChartsView::SaveChart(QWidget* chart, const QString& path)
{
    if (!Charts().contains(chart))
        return false;
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(chart->size());
        svg.setViewBox(chart->rect());
        svg.setTitle(chart->accessibleName());
        QPainter painter;
        if (!painter.begin(&svg))
            return false;
        chart->render(&painter);
        // The painter must end before the size is looked at, because the SVG is written out then;
        // an empty or missing file counts as a failure.
        return painter.end() && QFileInfo(path).size() > 0;
    }
    return chart->grab().toImage().save(path, "PNG");
}

void ChartsView::SetTexts(const StatisticsTexts& texts)
{
    m_texts = texts;
    m_periodView->setAccessibleName(texts.periodTitle);
    m_callersView->setAccessibleName(texts.callersTitle);
    m_weekdayHours->SetTitle(texts.weekdayHourTitle);
    m_weekdayHours->SetWeekdays(texts.weekdays);
    // Titles, legend names and caller labels are built into the charts, so new texts need a
    // rebuild. Before the first Show this draws empty data.
    Show(m_data);
}

void ChartsView::Show(const StatisticsData& data)
{
    // SetTexts and changeEvent pass m_data itself, so this assignment must bear source and target
    // being the same object.
    m_data = data;
    m_colours = ChartColours::From(palette());
    ShowPeriods();
    m_weekdayHours->SetCounts(data.weekdayHours);
    m_weekdayHours->SetColours(m_colours);
    ShowCallers();
}

void ChartsView::ShowPeriods()
{
    // Removing the series deletes them with their bar sets, but an axis removed from a chart goes
    // back to the caller, hence the delete below.
    m_periodChart->removeAllSeries();
    for (QAbstractAxis* axis : m_periodChart->axes())
        m_periodChart->removeAxis(axis), delete axis;
    m_periodChart->setTitle(m_texts.periodTitle);

    auto* series = new QStackedBarSeries;
    // The order is that of m_colours.directions and m_texts.directions: incoming, outgoing,
    // unanswered, memos. A direction without a text gets an empty name.
    std::array<QBarSet*, 4> sets{};
    for (std::size_t i = 0; i < sets.size(); ++i) {
        sets[i] = new QBarSet(int(i) < m_texts.directions.size() ? m_texts.directions[int(i)] : QString());
        sets[i]->setColor(m_colours.directions[i]);
        sets[i]->setBorderColor(m_colours.directions[i]);
        sets[i]->setLabelColor(m_colours.text);
    }
    qint64 most = 0;
    for (std::size_t i = 0; i < m_data.periods.size(); ++i) {
        const archive::StatsFigures& f = m_data.periods[i].figures;
        *sets[0] << double(f.incoming);
        *sets[1] << double(f.outgoing);
        *sets[2] << double(f.unanswered);
        *sets[3] << double(f.memos);
        // The axis must reach the top of the tallest stack, so the four counts are added rather
        // than compared one by one.
        most = std::max(most, f.incoming + f.outgoing + f.unanswered + f.memos);
    }
    for (QBarSet* set : sets)
        series->append(set);
    series->setBarWidth(0.8);
    m_periodChart->addSeries(series);
    // Bar i stands at i; a label names the first period of its run.
    const int count = int(m_data.periods.size());
    // Rounding up keeps the labels within the limit: 25 periods give (25 + 9) / 10 = 3 per run, so
    // nine labels, the last over a single bar.
    const int run = std::max(1, (count + kMaxPeriodLabels - 1) / kMaxPeriodLabels);
    auto* periods = new QCategoryAxis;
    periods->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    periods->setStartValue(-0.5);
    // A category ends half a step past its last bar. With 25 periods in runs of 3 the first spans
    // -0.5 to 2.5 and the last 23.5 to 24.5.
    for (int i = 0; i < count; i += run)
        periods->append(m_data.periods[std::size_t(i)].label, std::min(i + run, count) - 0.5);
    periods->setRange(-0.5, std::max(count, 1) - 0.5);
    m_periodChart->addAxis(periods, Qt::AlignBottom);
    series->attachAxis(periods);
    QValueAxis* counts = CountAxis(most);
    m_periodChart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);
    m_periodChart->legend()->setAlignment(Qt::AlignBottom);
    ColourChart(m_periodChart, m_colours);
}

void ChartsView::ShowCallers()
{
    m_callersChart->removeAllSeries();
    for (QAbstractAxis* axis : m_callersChart->axes())
        m_callersChart->removeAxis(axis), delete axis;
    m_callersChart->setTitle(m_texts.callersTitle);

    auto* series = new QHorizontalBarSeries;
    auto* set = new QBarSet(m_texts.calls);
    set->setColor(m_colours.directions[0]);
    set->setBorderColor(m_colours.directions[0]);
    set->setLabelColor(m_colours.text);
    QStringList labels;
    qint64 most = 0;
    // The busiest caller at the top: bars are laid out from the bottom.
    for (auto it = m_data.callers.rbegin(); it != m_data.callers.rend(); ++it) {
        *set << double(it->figures.calls);
        most = std::max(most, it->figures.calls);
        labels << ShortNumber(it->label.isEmpty() ? m_texts.noNumber : it->label) + QStringLiteral("  ") +
                DurationText(it->figures.callSeconds);
    }
    set->setSelectedColor(m_colours.directions[1]);
    // The set belongs to the series and dies at the next rebuild, so the pointer is renewed here
    // and the mark dropped: its number could now mean another caller.
    m_callerBars = set;
    m_marked = -1;
    series->append(set);
    series->setBarWidth(0.7);
    m_callersChart->addSeries(series);
    auto* categories = new QBarCategoryAxis;
    categories->append(labels);
    categories->setLabelsFont(font());
    // Qt Charts gives a vertical axis too little room for long labels (cut
    // to "..." with a larger desktop font): they are drawn whole, into a
    // margin as wide as the longest.
    categories->setTruncateLabels(false);
    int widest = 0;
    for (const QString& label : labels)
        widest = std::max(widest, QFontMetrics(font()).horizontalAdvance(label));
    m_callersChart->setMargins(QMargins(widest / 2 + 4, 4, 12, 4));
    m_callersChart->addAxis(categories, Qt::AlignLeft);
    series->attachAxis(categories);
    QValueAxis* counts = CountAxis(most);
    m_callersChart->addAxis(counts, Qt::AlignBottom);
    series->attachAxis(counts);
    m_callersChart->legend()->hide();
    ColourChart(m_callersChart, m_colours);
    const std::size_t callers = m_data.callers.size();
    // Bar numbers are turned back into caller numbers: with 5 callers, bar 0 at the bottom is
    // caller 4. The connection ends with the set, so `callers` matches the bars it was made for. A
    // caller without a number has nothing to filter by and is not reported.
    connect(set, &QBarSet::clicked, this, [this, callers](int index) {
        const std::size_t caller = callers - 1 - std::size_t(index);
        if (m_chosen && caller < m_data.callers.size() && !m_data.callers[caller].label.isEmpty())
            m_chosen(m_data.callers[caller].label);
    });
    connect(set, &QBarSet::hovered, this, [this, callers](bool over, int index) {
        m_callersView->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
        const std::size_t caller = callers - 1 - std::size_t(index);
        if (!over || caller >= m_data.callers.size()) {
            QToolTip::hideText();
            return;
        }
        const archive::StatsBucket& b = m_data.callers[caller];
        QToolTip::showText(QCursor::pos(),
                           QStringLiteral("%1: %2 %3, %4")
                               .arg(b.label.isEmpty() ? m_texts.noNumber : b.label)
                               .arg(b.figures.calls)
                               .arg(m_texts.calls, DurationText(b.figures.callSeconds)),
                           m_callersView);
    });
}

void ChartsView::MarkCaller(int caller)
{
    const int count = int(m_data.callers.size());
    if (!m_callerBars || count == 0)
        return;
    // The empty list is turned away first, as clamp needs a range that is not reversed. At either
    // end the mark stays where it is.
    m_marked = std::clamp(caller, 0, count - 1);
    m_callerBars->deselectAllBars();
    m_callerBars->selectBar(count - 1 - m_marked); // bars run from the bottom
    const archive::StatsBucket& b = m_data.callers[std::size_t(m_marked)];
    m_callersView->setAccessibleDescription(QStringLiteral("%1: %2 %3, %4")
                                                .arg(b.label.isEmpty() ? m_texts.noNumber : b.label)
                                                .arg(b.figures.calls)
                                                .arg(m_texts.calls, DurationText(b.figures.callSeconds)));
}

bool ChartsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_callersView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Handled keys are swallowed so the chart view does not act on them too; Enter is
        // swallowed even when there is no caller to report.
        switch (key->key()) {
        case Qt::Key_Down:
            MarkCaller(m_marked + 1);
            return true;
        case Qt::Key_Up:
            // With no caller marked, Up starts at the busiest, as Down does through -1 + 1.
            MarkCaller(m_marked < 0 ? 0 : m_marked - 1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_chosen && m_marked >= 0 && std::size_t(m_marked) < m_data.callers.size() &&
                !m_data.callers[std::size_t(m_marked)].label.isEmpty())
                m_chosen(m_data.callers[std::size_t(m_marked)].label);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChartsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The colours are set on bars and axes one by one, so a new palette needs a full rebuild,
    // which also drops the marked caller.
    if (event->type() == QEvent::PaletteChange)
        Show(m_data);
}

} // namespace kp

// The module's one entry point, looked up when the statistics are first shown.
extern "C" __attribute__((visibility("default"))) kp::StatisticsView* kp_create_statistics_view()
{
    // The conversion to StatisticsView moves the pointer to the second base class, so the widget
    // must be reached through Widget(), not by a blind cast. Nothing here keeps the object; it is
    // the caller's.
    return new kp::ChartsView();
}
