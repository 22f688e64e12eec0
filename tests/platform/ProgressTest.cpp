#include "platform/Progress.h"
#include "platform/SharedProgress.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A display that notes what it was told.
class Display final : public kp::Progress {
public:
    void SetPos(int position) override { positions.append(position); }
    void PumpPendingMessages() override { ++pumps; }
    void SetStatusText(const QString& text) override { texts.append(text); }
    bool IsCancelled() const override { return cancelled; }
    void EnableCancel(bool enabled) override { cancelOffered.append(enabled); }

    QList<int> positions;
    QStringList texts;
    QList<bool> cancelOffered;
    int pumps = 0;
    bool cancelled = false;
};

TEST(SharedProgress, WhatTheWorkReportsOnItsThreadReachesTheDisplayOnce)
{
    kp::SharedProgress shared;
    std::thread work([&shared] {
        shared.SetStatusText(QStringLiteral("waiting"));
        shared.SetStatusText(QStringLiteral("working"));
        shared.EnableCancel(false);
        shared.SetSteps(3, 4);
    });
    work.join();
    EXPECT_EQ(shared.Done(), 3);

    Display display;
    shared.ShowOn(display);
    EXPECT_EQ(display.texts, QStringList{QStringLiteral("working")}) << "the latest text only";
    EXPECT_EQ(display.cancelOffered, QList<bool>{false});
    EXPECT_EQ(display.positions, QList<int>{75});

    // Nothing new: the position again, the text and the cancel not.
    shared.ShowOn(display);
    EXPECT_EQ(display.texts.size(), 1);
    EXPECT_EQ(display.cancelOffered.size(), 1);
    EXPECT_EQ(display.positions, (QList<int>{75, 75}));
    EXPECT_FALSE(shared.IsCancelled());

    // A cancelled display cancels the work and is told nothing more.
    shared.SetStatusText(QStringLiteral("late"));
    display.cancelled = true;
    shared.ShowOn(display);
    EXPECT_TRUE(shared.IsCancelled());
    EXPECT_EQ(display.texts.size(), 1);
    EXPECT_EQ(display.positions.size(), 2);
}

TEST(Progress, StepsAndPartsOfTheBar)
{
    Display whole;
    whole.SetSteps(1, 3);
    whole.SetSteps(5, 0); // no steps at all: the start of the bar
    EXPECT_EQ(whole.positions, (QList<int>{33, 0}));

    // The second half of a two-part job.
    kp::ProgressPart second(whole, 50, 50);
    second.SetPos(0);
    second.SetPos(50);
    second.SetPos(100);
    EXPECT_EQ(whole.positions.mid(2), (QList<int>{50, 75, 100}));
    second.PumpPendingMessages();
    second.SetStatusText(QStringLiteral("writing"));
    EXPECT_EQ(whole.pumps, 1);
    EXPECT_EQ(whole.texts, QStringList{QStringLiteral("writing")});
    EXPECT_FALSE(second.IsCancelled());
    whole.cancelled = true;
    EXPECT_TRUE(second.IsCancelled());
}

} // namespace
