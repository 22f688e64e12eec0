/*
 * Drives an icon button with Qt events and checks how it looks and reacts. The first test grabs
 * the button as drawn on a white parent, sends it an enter and then a leave event, and compares
 * the pictures first by brightness and then for equality. The second gives the button a single
 * icon and checks which one is current while the pointer is away.
 */
#include "ui/ButtonST.h"
#include "ui/Pictures.h"

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Adds up the grey values of the whole picture, so two results compare only between images of
// equal size.
qint64 brightness(const QImage& image)
{
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum;
}

TEST(ButtonST, DarkerWhileThePointerIsAwayTooltipAndClicks)
{
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::white);
    parent.setPalette(palette);
    parent.resize(60, 60);

    CButtonST button(&parent);
    button.setGeometry(10, 10, 24, 26);
    const QIcon folder = kp::LoadIconResource(kp::pics::IDI_FOLDER);
    button.SetIcon(folder, kp::DarkerIcon(folder));
    button.SetTooltipText(QStringLiteral("Select the location the calls are stored"));
    button.DrawTransparent();
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    EXPECT_EQ(button.toolTip(), QStringLiteral("Select the location the calls are stored"));
    EXPECT_FALSE(button.IsPointerOver());
    // Grabbing the parent, not the button, brings in the background wherever the button paints
    // nothing.
    const QImage idle = parent.grab(button.geometry()).toImage();
    // Transparent: the parent's white shows in the corner.
    EXPECT_EQ(QColor(idle.pixel(0, 0)), QColor(Qt::white));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(15, 15));
    // sendEvent delivers before it returns, so state and picture can be checked at once, without
    // moving the real pointer.
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.IsPointerOver());
    const QImage over = parent.grab(button.geometry()).toImage();
    EXPECT_GT(brightness(over), brightness(idle));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsPointerOver());
    EXPECT_EQ(parent.grab(button.geometry()).toImage(), idle);

    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ButtonST, WithoutAnIdlePictureShowsTheSameOneAlways)
{
    CButtonST button;
    const QIcon folder = kp::LoadIconResource(kp::pics::IDI_FOLDER);
    button.SetIcon(folder);
    // QIcon has no equality operator; equal cache keys show that both share the same contents.
    EXPECT_EQ(button.CurrentIcon().cacheKey(), folder.cacheKey());
}

} // namespace
