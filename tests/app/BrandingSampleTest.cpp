// The sample branding library through the program's resource lookup: what it
// replaces comes from it, everything else stays the program's own.
#include "platform/Resources.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace {

class BrandingSampleTest : public ::testing::Test {
protected:
    void TearDown() override { kp::ResourceModule::ResetForTests(); }
};

TEST_F(BrandingSampleTest, ReplacesProductNameSomeTextsAndTheWindowIcon)
{
    QString error;
    ASSERT_TRUE(kp::ResourceModule::Load(QStringLiteral(KP_BRANDING_SAMPLE), &error)) << qPrintable(error);

    EXPECT_EQ(kp::LoadResString(kp::ids::IDS_PRODUCT_NAME), QStringLiteral("Sample Call Manager"));
    EXPECT_EQ(kp::LoadResString(kp::ids::IDS_CALL_LOG), QStringLiteral("Recorded Calls"));
    EXPECT_EQ(kp::LoadResString(kp::ids::IDS_ABOUT), QStringLiteral("About This Edition"));
    EXPECT_EQ(kp::LoadResString(kp::ids::IDS_SCANNING), QString::fromUtf8("Searching\xe2\x80\xa6"));
    // Not replaced: the program's own.
    EXPECT_EQ(kp::LoadResString(kp::ids::IDS_COMPANY_NAME), QStringLiteral("Keldane"));
    EXPECT_EQ(kp::LoadResString(kp::ids::IDS_NO_CALLS), QStringLiteral("No calls to display"));
    EXPECT_EQ(kp::LoadDialogText(104, -1, QStringLiteral("Kov Call Tessel")), QStringLiteral("Sample Call Manager"));
    EXPECT_EQ(kp::LoadDialogText(133, 1000, QStringLiteral("own")), QStringLiteral("own"));

    const QByteArray icon = kp::ResourceModule::Picture(kp::PictureKind::Icon, 128);
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_TRUE(kp::ResourceModule::Picture(kp::PictureKind::Bitmap, 128).isEmpty());
    EXPECT_TRUE(kp::ResourceModule::Picture(kp::PictureKind::Icon, 129).isEmpty());

    // The icon is a drawable picture: green square, white wave.
    QSvgRenderer svg(icon);
    ASSERT_TRUE(svg.isValid());
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0x1f, 0x8a, 0x4c));
}

} // namespace
