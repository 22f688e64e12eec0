// The Call Log page with a log of a million calls: loading it, painting the
// list after a scroll (one frame of scrolling), and a sort by a column click.
#include "calllog/page/CallDetailsCtrl.h"
#include "calllog/page/CallLogDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Fills a temporary file with synthetic 128-byte call records and times the page's widgets on it.
// The file is written once, on first use, and shared by the benchmarks; each benchmark function
// builds, shows and loads a page of its own before its timed loop. Painting is measured by
// grabbing the list's viewport, which renders synchronously, without waiting for the event loop.
constexpr int kCalls = 1000000;

// The record depends on i alone, so each run gets the same log. Bytes not set here stay zero.
QByteArray record(int i)
{
    QByteArray bytes(128, '\0');
    bytes[0] = 1;
    bytes[1] = char(2 + i % 4);
    bytes[2] = char(i % 3 != 0);
    bytes[3] = char(i % 7 == 0);
    bytes[5] = char(10 + i % 20);
    bytes[6] = char(1 + i % 12);
    bytes[7] = char(1 + i % 28);
    bytes[8] = char(i % 24);
    bytes[9] = char(i % 60);
    // Always nine digits, 100000000 to 999999999; the 64-bit product is needed because 999999 *
    // 7919 exceeds an int.
    const QByteArray digits = QByteArray::number(100000000 + (qint64(i) * 7919) % 900000000);
    bytes[10] = char(digits.size());
    // Digits are stored as values 0 to 9, not as characters, after their count in byte 10.
    for (int d = 0; d < digits.size(); ++d)
        bytes[11 + d] = char(digits[d] - '0');
    // For i = 125 these two bytes are 5 and 2.
    bytes[78] = char(i % 60);
    bytes[79] = char((i / 60) % 60);
    // At most 21 characters, so it ends by byte 103 and zeros follow it.
    const QByteArray name = "2013/" + QByteArray::number(1 + i % 12) + "/rec" + QByteArray::number(i) + ".wav";
    for (int c = 0; c < name.size(); ++c)
        bytes[83 + c] = name[c];
    return bytes;
}

struct Card {
    QTemporaryDir dir;
    QString log;
    Card()
    {
        log = dir.filePath(QStringLiteral("CallLog.dat"));
        QFile file(log);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the call log");
        QByteArray chunk;
        for (int i = 0; i < kCalls; ++i) {
            chunk += record(i);
            // 1 MiB is exactly 8192 records; the write after the loop stores the remaining 576.
            if (chunk.size() >= (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
        file.close();
        // The writes' results are not checked one by one; a short write shows up here, as anything
        // but 128,000,000 bytes.
        if (file.size() != qint64(kCalls) * 128)
            qFatal("call log of the wrong size");
    }
};

Card& card()
{
    static Card c;
    return c;
}

std::unique_ptr<CCallLogDlg> shownPage()
{
    // Static, so it outlives every page built on it.
    static kp::CardSession session; // the main window's
    auto page = std::make_unique<CCallLogDlg>(session);
    page->OnInitDialog();
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get()))
        qFatal("page not shown");
    if (!page->Load(card().log))
        qFatal("load failed");
    // Handles events left pending by the load before the caller starts timing.
    QCoreApplication::processEvents();
    return page;
}

void BM_LoadMillionCalls(benchmark::State& state)
{
    auto page = shownPage();
    for (auto _ : state) {
        // The page already holds the log from shownPage(), so this times a reload.
        benchmark::DoNotOptimize(page->Load(card().log));
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_LoadMillionCalls)->Unit(benchmark::kMillisecond);

// One frame of scrolling: a page down and a full repaint of the list.
void BM_ScrollFrame(benchmark::State& state)
{
    auto page = shownPage();
    CCallDetailsCtrl& list = page->List();
    QScrollBar* bar = list.verticalScrollBar();
    for (auto _ : state) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // Back to the top at the end, so later iterations still scroll.
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        benchmark::DoNotOptimize(list.viewport()->grab());
    }
    state.counters["tooltips"] = list.ToolTipCount();
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond);

// A jump to the middle of the log (dragging the thumb) and a repaint.
void BM_JumpFrame(benchmark::State& state)
{
    auto page = shownPage();
    CCallDetailsCtrl& list = page->List();
    QScrollBar* bar = list.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        // Multiplying by 7919 scatters the positions: 7919, 15838 and so on, wrapped below the
        // maximum.
        bar->setValue(int((qint64(++step) * 7919) % bar->maximum()));
        benchmark::DoNotOptimize(list.viewport()->grab());
    }
}
BENCHMARK(BM_JumpFrame)->Unit(benchmark::kMillisecond);

// A heading click: the model sorts a million calls and the list repaints.
void BM_SortByCallerId(benchmark::State& state)
{
    auto page = shownPage();
    CCallDetailsCtrl& list = page->List();
    for (auto _ : state) {
        list.OnColumnClick(4);
        benchmark::DoNotOptimize(list.viewport()->grab());
    }
}
BENCHMARK(BM_SortByCallerId)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks the platform when constructed; a value already set
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
