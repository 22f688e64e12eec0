/*
 * Checks the pictures that the kp functions return for a kind and a number: size, colour,
 * transparency, shape, and which source supplies them. Most tests load an icon, render it to an
 * image at a chosen scale and inspect the pixels, so they judge what is drawn. The loaded branding
 * library and the picture cache are shared between tests, so the fixture resets both before and
 * after each of its tests. The last test stands outside the fixture and writes a sheet for viewing
 * when an environment variable names a folder.
 */
#include "ui/Pictures.h"

#include <QBuffer>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLibrary>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using kp::PictureKind;

// The scale multiplies the device pixels, so 16x16 at 2.0 should come back as 32x32. ARGB32 is not
// premultiplied, so a half-transparent pixel still reads with its own colour.
QImage render(const QIcon& icon, QSize size, qreal dpr)
{
    return icon.pixmap(size, dpr).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The mean colour of the clearly opaque pixels, and how many there are.
QColor meanColour(const QImage& image, int* opaque)
{
    long long r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Smoothed edges and other faint pixels are left out, so the mean reflects the solid
            // areas only.
            if (qAlpha(p) < 200)
                continue;
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++n;
        }
    *opaque = int(n);
    // Avoids dividing by zero for an empty or transparent image; the caller recognises this case
    // by an opaque count of 0.
    if (n == 0)
        return {};
    return QColor(int(r / n), int(g / n), int(b / n));
}

struct Expected {
    PictureKind kind;
    int id;
    QSize size;
    // Hue range (degrees, may pass 360) of the mean colour; -1 for no check.
    int hueLow;
    int hueHigh;
};

class Pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cache is cleared after the module is reset, so a picture taken from an earlier
        // test's library cannot be served again.
        kp::ResourceModule::ResetForTests();
        kp::ClearPictureCache();
    }
    void TearDown() override
    {
        // Repeated after the test so that a branding library loaded here does not affect tests
        // outside this fixture, such as the picture sheet.
        kp::ResourceModule::ResetForTests();
        kp::ClearPictureCache();
    }
};

TEST_F(Pictures, OwnDrawingsForEveryNumberWithTheDescribedColours)
{
    // Sizes are those at scale 1. An entry without a hue check must still have the right size and
    // draw at least one nearly opaque pixel.
    const Expected table[] = {
        {PictureKind::Icon, kp::pics::IDI_INCOMING, {16, 16}, 90, 160},    // green
        {PictureKind::Icon, kp::pics::IDI_OUTGOING, {16, 16}, 200, 230},   // blue
        {PictureKind::Icon, kp::pics::IDI_MEMO, {16, 16}, 260, 300},       // purple
        {PictureKind::Icon, kp::pics::IDI_RECORDED, {16, 16}, -1, -1},     // floppy: several colours
        {PictureKind::Icon, kp::pics::IDI_IMPORTANT, {16, 16}, 200, 230},  // blue circle
        {PictureKind::Icon, kp::pics::IDI_UNANSWERED, {16, 16}, 345, 375}, // red (the range wraps)
        {PictureKind::Icon, kp::pics::IDI_FOLDER, {16, 16}, 35, 55},       // yellow
        {PictureKind::Icon, kp::pics::IDR_MAINFRAME, {32, 32}, -1, -1},
        {PictureKind::Bitmap, kp::pics::IDB_SORT_UP, {9, 5}, -1, -1},
        {PictureKind::Bitmap, kp::pics::IDB_SORT_DOWN, {9, 5}, -1, -1},
        // The About page's pictures.
        {PictureKind::Bitmap, kp::pics::IDB_ENVELOPE, {16, 16}, 35, 60},      // pale yellow paper
        {PictureKind::Bitmap, kp::pics::IDB_GLOBE, {16, 16}, 150, 230},       // blue sea, green land
        {PictureKind::Bitmap, kp::pics::IDB_TELEPHONE, {16, 14}, 345, 375},   // red
        {PictureKind::Bitmap, kp::pics::IDB_GEARS, {16, 16}, -1, -1},         // grey and orange
        {PictureKind::Bitmap, kp::pics::IDB_POINTING_HAND, {17, 16}, -1, -1}, // skin and a blue cuff
        {PictureKind::Bitmap, kp::pics::IDB_LIGHT_BULB, {16, 16}, 35, 60},    // yellow
        {PictureKind::Bitmap, kp::pics::IDB_PERSON, {16, 16}, 200, 230},      // blue
        {PictureKind::Bitmap, kp::pics::IDB_MAKER_LOGO, {153, 100}, -1, -1},
        {PictureKind::Bitmap, kp::pics::IDB_PRODUCT, {199, 100}, -1, -1},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.id);
        const QIcon icon = kp::LoadPicture(e.kind, e.id);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(kp::PictureSize(e.kind, e.id), e.size);
        // The size laid out before the drawing is read is the one the
        // drawing itself declares.
        EXPECT_EQ(QImageReader(kp::OwnPicturePath(e.kind, e.id), "svg").size(), e.size);

        // Drawn afresh for a doubled scale: all device pixels are used, not a
        // stretched copy of the small picture.
        const QImage twice = render(icon, e.size, 2.0);
        EXPECT_EQ(twice.size(), e.size * 2);
        int opaque = 0;
        const QColor mean = meanColour(twice, &opaque);
        EXPECT_GT(opaque, 0);
        if (e.hueLow >= 0) {
            // Measures the distance upwards from hueLow around the colour circle, so that ranges
            // past 360 work. For red, 345 to 375, a mean hue of 10 gives (10 - 345 + 360) % 360 =
            // 25, within the allowed 30, while a hue of 340 gives 355 and fails.
            const int fromLow = (mean.hsvHue() - e.hueLow + 360) % 360;
            EXPECT_LE(fromLow, e.hueHigh - e.hueLow) << mean.name().toStdString();
        }
    }
}

TEST_F(Pictures, TheWindowIconUsesItsOwnDrawingAtSixteenPixels)
{
    // At 16 pixels the scalable drawing blurs; the title bar and task lists
    // get the drawing made for that size, larger sizes the scalable one.
    auto drawn = [](const char* path, int side) {
        // Reads the drawing directly, without going through kp::LoadPicture, to have an
        // independent image to compare with. Both sides are converted to one format because QImage
        // treats images of different formats as unequal.
        QImageReader reader(QString::fromLatin1(path), "svg");
        reader.setScaledSize(QSize(side, side));
        return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QIcon icon = kp::LoadPicture(PictureKind::Icon, kp::pics::IDR_MAINFRAME);
    const QImage small = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(small, drawn(":/pictures/mainframe-16.svg", 16));
    // Shows that the two drawings really differ at this size; otherwise the match above would not
    // prove which one was used.
    EXPECT_NE(small, drawn(":/pictures/mainframe.svg", 16));
    const QImage large = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(large, drawn(":/pictures/mainframe.svg", 32));
}

TEST_F(Pictures, BlankIsFullyTransparentAndUnknownNumbersGiveNothing)
{
    const QImage blank = render(kp::LoadIconResource(kp::pics::IDI_BLANK), {16, 16}, 1.0);
    // A null icon renders to an empty image, so this must stop the test before the loop reads
    // pixels outside it.
    ASSERT_EQ(blank.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(qAlpha(blank.pixel(x, y)), 0);
        }

    EXPECT_TRUE(kp::LoadIconResource(4242).isNull());
    EXPECT_TRUE(kp::PictureSize(PictureKind::Icon, 4242).isEmpty());
    // Numbers are per kind: 165 is a bitmap, not an icon.
    EXPECT_TRUE(kp::LoadIconResource(kp::pics::IDB_SORT_UP).isNull());
}

TEST_F(Pictures, SortTrianglesPointUpAndDown)
{
    // Finds the row with the most pixels that are more than half opaque. On a tie the topmost row
    // wins, because only a larger count replaces the best one. Starting at -1 lets row 0 count
    // even when it is empty.
    auto widestRow = [](const QImage& image) {
        int best = -1, bestCount = -1;
        for (int y = 0; y < image.height(); ++y) {
            int count = 0;
            for (int x = 0; x < image.width(); ++x)
                count += qAlpha(image.pixel(x, y)) > 128;
            if (count > bestCount) {
                bestCount = count;
                best = y;
            }
        }
        return best;
    };
    // Twice the natural 9x5 size gives ten rows, 0 to 9. The base may then fall in any of the last
    // three rows (7 to 9) or the first three (0 to 2), which leaves room for smoothing at the
    // edges.
    const QImage up = render(kp::LoadBitmapResource(kp::pics::IDB_SORT_UP), {18, 10}, 1.0);
    const QImage down = render(kp::LoadBitmapResource(kp::pics::IDB_SORT_DOWN), {18, 10}, 1.0);
    EXPECT_GE(widestRow(up), 7);   // base at the bottom
    EXPECT_LE(widestRow(down), 2); // base at the top
}

TEST_F(Pictures, DarkerIconKeepsShapeAndDarkensColour)
{
    const QIcon folder = kp::LoadIconResource(kp::pics::IDI_FOLDER);
    const QImage normal = render(folder, {16, 16}, 2.0);
    const QImage darker = render(kp::DarkerIcon(folder), {16, 16}, 2.0);
    ASSERT_EQ(normal.size(), darker.size());
    int darkened = 0;
    for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x) {
            const QRgb a = normal.pixel(x, y), b = darker.pixel(x, y);
            ASSERT_EQ(qAlpha(a), qAlpha(b));
            // Equality is allowed because a pixel that is already black cannot get darker; the
            // count below makes sure that a real change took place.
            ASSERT_LE(qGray(b), qGray(a));
            darkened += qAlpha(a) > 200 && qGray(b) < qGray(a);
        }
    // The 32x32 rendering has 1024 pixels; requiring more than 100 darker solid ones rules out an
    // unchanged copy.
    EXPECT_GT(darkened, 100);
    EXPECT_TRUE(kp::DarkerIcon(QIcon()).isNull());
}

TEST_F(Pictures, BrandingLibraryIsAskedFirst)
{
    // The library hands back the PNG we give it for bitmap 165.
    QImage green(7, 3, QImage::Format_ARGB32);
    // Both the 7x3 size and the pure green differ from our own 9x5 sort triangle, so either one
    // shows that the library supplied the picture.
    green.fill(QColor(0, 255, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(green.save(&buffer, "PNG"));

    ASSERT_TRUE(kp::ResourceModule::Load(QStringLiteral(KP_TEST_BRANDING_PICTURES)));
    // Opens the same file that ResourceModule has just loaded, to reach the test function which
    // sets the PNG to be handed out.
    QLibrary library(QStringLiteral(KP_TEST_BRANDING_PICTURES));
    using SetPng = void (*)(const unsigned char*, int);
    auto setPng = reinterpret_cast<SetPng>(library.resolve("kp_test_set_png"));
    ASSERT_NE(setPng, nullptr);
    // The byte array lives until the end of the test, so the pointer stays valid for all the
    // lookups below.
    setPng(reinterpret_cast<const unsigned char*>(png.constData()), int(png.size()));
    // Forces the lookups below to ask the library again instead of reusing anything cached before
    // the PNG was set.
    kp::ClearPictureCache();

    // SVG from the library.
    EXPECT_EQ(kp::PictureSize(PictureKind::Icon, kp::pics::IDI_FOLDER), QSize(20, 20));
    const QImage folder = render(kp::LoadIconResource(kp::pics::IDI_FOLDER), {16, 16}, 1.0);
    // The centre pixel is read, away from any smoothing at the edges.
    EXPECT_EQ(QColor(folder.pixel(8, 8)), QColor(255, 0, 0));
    // PNG from the library.
    EXPECT_EQ(kp::PictureSize(PictureKind::Bitmap, kp::pics::IDB_SORT_UP), QSize(7, 3));
    const QImage up = render(kp::LoadBitmapResource(kp::pics::IDB_SORT_UP), {7, 3}, 1.0);
    EXPECT_EQ(QColor(up.pixel(3, 1)), QColor(0, 255, 0));
    // What the library lacks stays ours.
    EXPECT_EQ(kp::PictureSize(PictureKind::Bitmap, kp::pics::IDB_SORT_DOWN), QSize(9, 5));
    EXPECT_FALSE(kp::LoadIconResource(kp::pics::IDI_MEMO).isNull());
}

} // namespace

namespace {

// With KP_SCREENSHOT_DIR set, writes a sheet of every picture at 1x, 2x and
// 4x (device pixels) for a person to look at.
TEST(PictureSheet, WrittenOnRequest)
{
    const QString dir = qEnvironmentVariable("KP_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KP_SCREENSHOT_DIR not set";
    const std::pair<kp::PictureKind, int> all[] = {
        {kp::PictureKind::Icon, kp::pics::IDI_BLANK},        {kp::PictureKind::Icon, kp::pics::IDI_INCOMING},
        {kp::PictureKind::Icon, kp::pics::IDI_OUTGOING},     {kp::PictureKind::Icon, kp::pics::IDI_MEMO},
        {kp::PictureKind::Icon, kp::pics::IDI_RECORDED},     {kp::PictureKind::Icon, kp::pics::IDI_IMPORTANT},
        {kp::PictureKind::Icon, kp::pics::IDI_UNANSWERED},   {kp::PictureKind::Icon, kp::pics::IDI_FOLDER},
        {kp::PictureKind::Icon, kp::pics::IDR_MAINFRAME},    {kp::PictureKind::Bitmap, kp::pics::IDB_SORT_UP},
        {kp::PictureKind::Bitmap, kp::pics::IDB_SORT_DOWN},  {kp::PictureKind::Bitmap, kp::pics::IDB_ENVELOPE},
        {kp::PictureKind::Bitmap, kp::pics::IDB_GLOBE},      {kp::PictureKind::Bitmap, kp::pics::IDB_TELEPHONE},
        {kp::PictureKind::Bitmap, kp::pics::IDB_GEARS},      {kp::PictureKind::Bitmap, kp::pics::IDB_POINTING_HAND},
        {kp::PictureKind::Bitmap, kp::pics::IDB_LIGHT_BULB}, {kp::PictureKind::Bitmap, kp::pics::IDB_PERSON},
    };
    // A 16-pixel picture at 4x is 64 pixels wide and fits in a cell together with its 4-pixel
    // offset. Each picture gets one column and each scale one row, so 18 pictures make a sheet of
    // 1440x240.
    const int cell = 80;
    QImage sheet(cell * int(std::size(all)), cell * 3, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int column = 0;
    for (const auto& [kind, id] : all) {
        const QIcon icon = kp::LoadPicture(kind, id);
        const QSize size = kp::PictureSize(kind, id);
        const qreal scales[] = {1, 2, 4};
        for (int row = 0; row < 3; ++row) {
            const QPixmap pm = icon.pixmap(size, scales[row]);
            QPixmap device = pm;
            // With its own ratio kept, the painter would draw the 2x and 4x pictures at the
            // logical size of the 1x one. A ratio of 1 puts every device pixel on the sheet.
            device.setDevicePixelRatio(1);
            painter.drawPixmap(column * cell + 4, row * cell + 4, device);
        }
        ++column;
    }
    // Painting must be finished before the image is saved.
    painter.end();
    // The folder must already exist, since saving does not create it and the test would fail.
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/pictures.png")));
}

} // namespace
