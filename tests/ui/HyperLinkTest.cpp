// The link control: what a click opens, what a failed open does, how it looks
// with and without the pointer over it, and how it sizes itself.
#include "ui/LinkSeams.h"

#include "ui/HyperLink.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class HyperLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_parent = std::make_unique<QWidget>();
        m_parent->setAutoFillBackground(true);
        SetBackground(Qt::white);
        m_parent->resize(500, 200);
        m_link = new CXHyperLink(m_parent.get());
        m_link->move(20, 30);
        m_parent->show();
    }

    void SetBackground(const QColor& colour)
    {
        QPalette palette = m_parent->palette();
        palette.setColor(QPalette::Window, colour);
        m_parent->setPalette(palette);
    }

    void Click(Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(m_link, button, {}, m_link->rect().center());
    }

    void Hover(bool over)
    {
        if (over) {
            const QPointF inside = m_link->rect().center();
            QEnterEvent enter(inside, m_link->mapTo(m_parent.get(), inside), m_link->mapToGlobal(inside));
            QApplication::sendEvent(m_link, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(m_link, &leave);
        }
    }

    // What the link looks like on its parent.
    QImage LinkImage() const
    {
        return m_parent->grab(m_link->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    LinkSeams m_seams;
    std::unique_ptr<QWidget> m_parent;
    CXHyperLink* m_link = nullptr;
};

// A pixel that is `background` blended with the link colour only.
bool IsLinkOver(QRgb pixel, const QColor& background)
{
    // Blend weight of the link colour, from the red channel (link red is 0).
    const double weight = background.red() == 0 ? 0.0 : 1.0 - qRed(pixel) / double(background.red());
    const auto expect = [&](int back, int link) { return back + (link - back) * weight; };
    return std::abs(qGreen(pixel) - expect(background.green(), 0)) <= 3 &&
        std::abs(qBlue(pixel) - expect(background.blue(), 238)) <= 3;
}

// Rows in which at least 90 % of the pixels are not the background: an
// underline.
int FullRows(const QImage& image, QRgb background)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        int marked = 0;
        for (int x = 0; x < image.width(); ++x)
            marked += image.pixel(x, y) != background;
        rows += marked * 10 >= image.width() * 9;
    }
    return rows;
}

TEST_F(HyperLinkTest, ClickOpensExactlyItsTarget)
{
    struct Case {
        const char* text;
        const char* target;
        const char* opens;
    };
    const Case cases[] = {
        {"support@keldane.example", "mailto:support@keldane.example", "mailto:support@keldane.example"},
        {"What's new at Keldane?", "https://www.keldane.example/news.htm", "https://www.keldane.example/news.htm"},
        // Without a target the link opens its own text, with https:// when it
        // names no scheme.
        {"www.keldane.example", "", "https://www.keldane.example"},
        {"www.keldane.example:8080/a", "", "https://www.keldane.example:8080/a"},
        {"  http://plain.example/x ", "", "http://plain.example/x"},
        {"Register", "  www.keldane.example/register/index.htm", "https://www.keldane.example/register/index.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_seams.opened.clear();
        m_link->SetWindowText(QString::fromUtf8(c.text));
        m_link->SetURL(QString::fromUtf8(c.target));
        QSignalSpy opened(m_link, &CXHyperLink::opened);

        Click();

        EXPECT_EQ(m_seams.opened, QStringList{QString::fromUtf8(c.opens)});
        EXPECT_EQ(m_seams.beeps, 0);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.at(0).at(0).toString(), QString::fromUtf8(c.opens));
        EXPECT_TRUE(opened.at(0).at(1).toBool());
        EXPECT_EQ(m_link->toolTip(), QString::fromUtf8(c.opens)) << "the tooltip shows the target";
    }
}

TEST_F(HyperLinkTest, FailedOpenBeepsAndChangesNothingElse)
{
    m_link->SetWindowText(QStringLiteral("What's new at Keldane?"));
    m_link->SetURL(QStringLiteral("https://www.keldane.example/news.htm"));
    m_seams.openSucceeds = false;
    const QRect geometry = m_link->geometry();
    const QImage look = LinkImage();

    Click();

    EXPECT_EQ(m_seams.opened, QStringList{QStringLiteral("https://www.keldane.example/news.htm")});
    EXPECT_EQ(m_seams.beeps, 1);
    EXPECT_TRUE(m_seams.messages.isEmpty()) << "no message box, only the sound";
    EXPECT_EQ(m_link->WindowText(), QStringLiteral("What's new at Keldane?"));
    EXPECT_EQ(m_link->GetURL(), QStringLiteral("https://www.keldane.example/news.htm"));
    EXPECT_EQ(m_link->geometry(), geometry);
    Hover(false);
    EXPECT_EQ(LinkImage(), look);

    // A link with nothing to open beeps without asking the desktop.
    m_seams.opened.clear();
    m_seams.openSucceeds = true;
    m_link->SetWindowText(QString());
    m_link->SetURL(QString());
    m_link->resize(40, 12);
    QTest::mouseClick(m_link, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(m_seams.opened.isEmpty());
    EXPECT_EQ(m_seams.beeps, 2);
}

TEST_F(HyperLinkTest, OnlyAWholeLeftClickOrSpaceOpens)
{
    m_link->SetWindowText(QStringLiteral("www.keldane.example"));

    Click(Qt::RightButton);
    Click(Qt::MiddleButton);
    EXPECT_TRUE(m_seams.opened.isEmpty());

    // Pressed on the link, released off it: no click.
    QTest::mousePress(m_link, Qt::LeftButton, {}, m_link->rect().center());
    QTest::mouseRelease(m_link, Qt::LeftButton, {}, m_link->rect().bottomRight() + QPoint(30, 30));
    EXPECT_TRUE(m_seams.opened.isEmpty());

    // Enter is not the link's key (the page it sits on swallows it).
    m_link->setFocus();
    QTest::keyClick(m_link, Qt::Key_Return);
    EXPECT_TRUE(m_seams.opened.isEmpty());
    QTest::keyClick(m_link, Qt::Key_Space);
    EXPECT_EQ(m_seams.opened, QStringList{QStringLiteral("https://www.keldane.example")});
    EXPECT_EQ(m_seams.beeps, 0);
}

TEST_F(HyperLinkTest, BlueTextOnTransparentBackgroundUnderlinedOnlyUnderThePointer)
{
    m_link->SetWindowText(QStringLiteral("www.keldane.example"));
    EXPECT_EQ(m_link->cursor().shape(), Qt::PointingHandCursor);

    for (const QColor background : {QColor(Qt::white), QColor(255, 240, 200)}) {
        SCOPED_TRACE(background.name().toStdString());
        SetBackground(background);

        // Idle: the link colour blended into the parent's background, and
        // somewhere the link colour itself.
        Hover(false);
        const QImage idle = LinkImage();
        bool solid = false;
        for (int y = 0; y < idle.height(); ++y)
            for (int x = 0; x < idle.width(); ++x) {
                const QRgb p = idle.pixel(x, y);
                ASSERT_TRUE(IsLinkOver(p, background)) << x << "," << y << " " << qPrintable(QColor(p).name());
                solid = solid || QColor(p) == CXHyperLink::LinkColour();
            }
        EXPECT_TRUE(solid) << "some pixels are pure (0, 0, 238)";
        EXPECT_EQ(FullRows(idle, background.rgb()), 0) << "no underline";

        // Pointer over it: the same colour, now underlined.
        Hover(true);
        EXPECT_TRUE(m_link->IsHovering());
        const QImage over = LinkImage();
        EXPECT_GE(FullRows(over, background.rgb()), 1) << "underlined";
        for (int y = 0; y < over.height(); ++y)
            for (int x = 0; x < over.width(); ++x) {
                ASSERT_TRUE(IsLinkOver(over.pixel(x, y), background)) << "no other colour while hovering";
            }

        Hover(false);
        EXPECT_FALSE(m_link->IsHovering());
        EXPECT_EQ(LinkImage(), idle);
    }
}

TEST_F(HyperLinkTest, SizesItselfToItsText)
{
    const QFontMetrics metrics = m_link->fontMetrics();

    // One line: exactly the text's width and the font's height, top-left kept.
    m_link->setGeometry(20, 30, 300, metrics.height());
    m_link->SetWindowText(QStringLiteral("www.keldane.example"));
    EXPECT_EQ(m_link->geometry(),
              QRect(20, 30, metrics.horizontalAdvance(QStringLiteral("www.keldane.example")), metrics.height()));
    m_link->SetWindowText(QStringLiteral("a considerably longer address than before.example"));
    EXPECT_EQ(m_link->width(),
              metrics.horizontalAdvance(QStringLiteral("a considerably longer address than before.example")));
    EXPECT_EQ(m_link->pos(), QPoint(20, 30));

    // A control two lines tall wraps within its width.
    auto* wrapped = new CXHyperLink(m_parent.get());
    const QString text = QStringLiteral("Need additional call recording/other telephony products or services?");
    const int wrapWidth = metrics.horizontalAdvance(text) * 2 / 3;
    wrapped->setGeometry(10, 80, wrapWidth, metrics.height() * 9 / 4);
    wrapped->SetWindowText(text);
    EXPECT_EQ(wrapped->pos(), QPoint(10, 80));
    EXPECT_LE(wrapped->width(), wrapWidth);
    EXPECT_GT(wrapped->width(), wrapWidth / 2);
    EXPECT_EQ(wrapped->height(), 2 * metrics.lineSpacing()) << "two lines";
}

} // namespace
