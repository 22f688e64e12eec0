// The About page: its template texts, the version from the record this test
// program carries, its links, its layout rules when it is widened, Enter and
// Escape in the main window, and branding by the sample library.
#include "ui/LinkSeams.h"

#include "about/AboutDlg.h"
#include "app/KovSDRecorderDlg.h"
#include "app/KovTabCtrl.h"
#include "Common/EmbeddedVersion.h"
#include "Common/LogFile.h"
#include "platform/Resources.h"
#include "platform/VolumeSource.h"
#include "settings/Settings.h"
#include "support/ColourSchemes.h"
#include "ui/DialogUnits.h"
#include "ui/HyperLink.h"
#include "ui/LayoutManager.h"
#include "ui/PageColours.h"
#include "ui/Pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// This test program carries the version record, as the program does.
KP_EMBED_PRODUCT_VERSION();

namespace {

using Id = CAboutDlg::ControlId;

// Tries the three kinds of text-bearing control in turn. A control of another kind, or a null one
// (qobject_cast gives null for null), yields a marker, so a wrong id shows up in the failure
// message instead of passing as an empty text.
QString TextOf(const QWidget* control)
{
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    if (auto* link = qobject_cast<const CXHyperLink*>(control))
        return link->WindowText();
    return QStringLiteral("<no text>");
}

// One pixel past the control's last column, unlike QRect::right(), which is one less: x 10 and
// width 100 give 110 here and 109 there. The layout checks can therefore add and subtract gaps
// without a correction of one.
int Right(const QWidget* w)
{
    return w->x() + w->width();
}

// Branding and cached pictures outlive a single page, so both are reset before and after a test.
// Otherwise the branding test could change what a later test sees.
class AboutPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kp::ResourceModule::ResetForTests();
        kp::ClearPictureCache();
    }
    void TearDown() override
    {
        // The page goes first, while the resources and pictures it was built with are still in
        // place.
        m_page.reset();
        kp::ResourceModule::ResetForTests();
        kp::ClearPictureCache();
    }

    // The page as the host makes it: constructed, initialised, shown.
    CAboutDlg& MakePage()
    {
        // A second call within one test replaces the page: the new one is built before the old one
        // is destroyed, and references to the old one end here.
        m_page = std::make_unique<CAboutDlg>();
        EXPECT_TRUE(m_page->OnInitDialog());
        m_page->show();
        // Delivers the events that showing has queued, so that callers read geometry and pixels
        // after the page has settled.
        QCoreApplication::processEvents();
        return *m_page;
    }

    // Looks in the fixture's own page, so MakePage must have run. A missing control is reported
    // with its id but does not stop the test here; the null is handed on to the caller.
    QWidget* Item(int id) const
    {
        QWidget* item = m_page->GetDlgItem(id);
        EXPECT_NE(item, nullptr) << id;
        return item;
    }

    // Saves the page's look for a person to inspect, when asked to by the
    // KP_SCREENSHOT_DIR environment variable.
    void Screenshot(const QString& name) const
    {
        // An unset variable reads as an empty string, so an ordinary run writes no picture.
        const QString folder = qEnvironmentVariable("KP_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            m_page->grab().save(QDir(folder).filePath(name));
    }

    // Stands in for the desktop: tests read the opened targets, beeps, started programs and
    // messages from it, and set openSucceeds to make opening fail. Declared before m_page, so it
    // outlives the page.
    LinkSeams m_seams;
    std::unique_ptr<CAboutDlg> m_page;
};

TEST_F(AboutPageTest, TemplateTextsGroupsAndVersion)
{
    CAboutDlg& page = MakePage();
    // Units taken from the page's own font, so the expected pixels hold whatever font the machine
    // supplies.
    const kp::DialogUnits du(page.font());
    EXPECT_EQ(page.size(), du.Size(533, 308));
    EXPECT_EQ(page.palette().color(QPalette::Window), QColor(Qt::white));

    const std::pair<int, const char*> texts[] = {
        {Id::IDC_APPLICATION_GROUP, "Application Information"},
        {Id::IDC_VENDOR_GROUP, "Vendor Information"},
        {Id::IDC_SUPPORT_GROUP, "Support Information"},
        {Id::IDC_SERVICE_GROUP, "Service Information"},
        {Id::IDC_PRODUCT_NAME, "Kov Parlex"},
        {Id::IDC_INTERFACE_TYPE, "Interface type: Parlex"},
        {Id::IDC_COMPANY_NAME, "Keldane, Ltd."},
        {Id::IDC_EMAIL_SUPPORT_LABEL, "E-mail Support:"},
        {Id::IDC_ONLINE_SUPPORT_LABEL, "Online Support:"},
        {Id::IDC_PHONE_SUPPORT_LABEL, "Phone Support:"},
        {Id::IDC_UPDATES_LABEL, "Updates/Upgrades:"},
        {Id::IDC_PHONE_SUPPORT, "[ Please contact your reseller ]"},
        {Id::IDC_LINK_SOLUTIONS, "Need additional call recording/other telephony products or services?"},
        {Id::IDC_LINK_NEWS, "What's new at Keldane?"},
        {Id::IDC_REGISTER_NOTE, "For free updates/upgrades and support you need to register your application."},
        {Id::IDC_LINK_REGISTER, "Register here for free updates/upgrades"},
        {Id::IDC_LINK_WEB_SITE, "www.keldane.example"},
        {Id::IDC_LINK_SUPPORT_MAIL, "support@keldane.example"},
        {Id::IDC_VERSION, "Version: " KP_PROJECT_VERSION},
    };
    for (const auto& [id, text] : texts) {
        EXPECT_EQ(TextOf(Item(id)), QString::fromUtf8(text)) << id;
    }
    // The value the page holds, apart from the label's text, which the table above has compared
    // already.
    EXPECT_EQ(page.VersionText(), QStringLiteral("Version: " KP_PROJECT_VERSION));
    EXPECT_EQ(TextOf(Item(Id::IDC_LOCATIONS)).count(u'\t'), 3) << "two locations, three tabs apart";

    // Controls without rules stay where the template puts them; pictures
    // take their own size.
    EXPECT_EQ(Item(Id::IDC_PRODUCT_NAME)->geometry(), du.Rect(16, 24, 240, 8));
    EXPECT_EQ(Item(Id::IDC_EMAIL_SUPPORT_LABEL)->geometry(), du.Rect(34, 237, 82, 8));
    // The US sales address at its place, or after the European one where
    // that one's text is wider than its place.
    const QRect europe = Item(Id::IDC_LINK_SALES_EUROPE)->geometry();
    // europe.right() + 1 is the first free pixel after the European address. If du.X(122) were 200
    // and du.X(6) 10, an address whose right() is 150 leaves this one at 200 (161 is less), while
    // one whose right() is 209 pushes it to 220.
    EXPECT_EQ(Item(Id::IDC_LINK_SALES_USA)->pos(), QPoint(qMax(du.X(122), europe.right() + 1 + du.X(6)), du.Y(175)));
    EXPECT_FALSE(europe.intersects(Item(Id::IDC_LINK_SALES_USA)->geometry()));
    EXPECT_EQ(Item(Id::IDC_ENVELOPE)->pos(), QPoint(du.X(15), du.Y(236)));
    EXPECT_EQ(Item(Id::IDC_PRODUCT_PICTURE)->size(), QSize(199, 100));
    EXPECT_EQ(Item(Id::IDC_MAKER_LOGO)->size(), QSize(153, 100));
    // The same ten that EachLinkOpensItsTarget clicks; a link added to the page needs a row there
    // too.
    EXPECT_EQ(page.Links().size(), 10);
    Screenshot(QStringLiteral("about-template.png"));
}

// Covers a file without a record, a path with no file, and the call without a path, which finds
// this test program's own record. Qt treats null and empty strings as equal, so either passes for
// the first two.
TEST_F(AboutPageTest, VersionTextNeedsARecord)
{
    QTemporaryDir dir;
    const QString notAProgram = dir.filePath(QStringLiteral("plain.txt"));
    QFile file(notAProgram);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no version record here");
    // Closing flushes the buffered text, so the reader below meets the real content and not an
    // empty file.
    file.close();
    EXPECT_EQ(CAboutDlg::ProgramVersionText(notAProgram), QString());
    EXPECT_EQ(CAboutDlg::ProgramVersionText(dir.filePath(QStringLiteral("missing"))), QString());
    EXPECT_EQ(CAboutDlg::ProgramVersionText(), QStringLiteral("Version: " KP_PROJECT_VERSION));

    // The label shows what the page holds, and the page takes back what the
    // label shows.
    CAboutDlg& page = MakePage();
    auto* label = static_cast<QLabel*>(Item(Id::IDC_VERSION));
    label->setText(QStringLiteral("edited"));
    // True picks the direction from the controls to the page's values, so the next check sees the
    // text set on the label.
    page.UpdateData(true);
    EXPECT_EQ(page.VersionText(), QStringLiteral("edited"));
}

TEST_F(AboutPageTest, EachLinkOpensItsTarget)
{
    CAboutDlg& page = MakePage();
    const std::pair<int, const char*> targets[] = {
        {Id::IDC_LINK_WEB_SITE, "https://www.keldane.example"},
        {Id::IDC_LINK_SALES_EUROPE, "mailto:sales.europe@keldane.example"},
        {Id::IDC_LINK_SALES_USA, "mailto:sales.usa@keldane.example"},
        {Id::IDC_LINK_VENDOR_WEB_SITE, "https://www.keldane.example"},
        {Id::IDC_LINK_SUPPORT_MAIL, "mailto:support@keldane.example"},
        {Id::IDC_LINK_ONLINE_SUPPORT, "https://www.keldane.example"},
        {Id::IDC_LINK_UPDATES, "https://www.keldane.example"},
        {Id::IDC_LINK_SOLUTIONS, "https://www.keldane.example/solutions.htm"},
        {Id::IDC_LINK_NEWS, "https://www.keldane.example/news.htm"},
        {Id::IDC_LINK_REGISTER, "https://www.keldane.example/register/index.htm"},
    };
    for (const auto& [id, target] : targets) {
        SCOPED_TRACE(id);
        // Emptied for each link, so the comparison below demands exactly one opening: a link that
        // opens nothing, opens twice or opens another's target fails.
        m_seams.opened.clear();
        CXHyperLink* link = page.Link(id);
        // Fatal, because the lines below use the pointer; the remaining rows are then not tried.
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(page.Links().contains(link));
        EXPECT_EQ(link->toolTip(), QString::fromUtf8(target));
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        EXPECT_EQ(m_seams.opened, QStringList{QString::fromUtf8(target)});
    }
    // These two are not cleared in the loop, so they speak for all the clicks together.
    EXPECT_EQ(m_seams.beeps, 0);
    EXPECT_TRUE(m_seams.programs.isEmpty());
}

TEST_F(AboutPageTest, FailedOpenBeepsAndLeavesThePageAsItWas)
{
    CAboutDlg& page = MakePage();
    m_seams.openSucceeds = false;
    // Taken before the pointer touches the link, as the reference for the comparison at the end.
    const QImage before = page.grab().toImage();

    CXHyperLink* news = page.Link(Id::IDC_LINK_NEWS);
    QTest::mouseClick(news, Qt::LeftButton, {}, news->rect().center());
    // The simulated click does not take the pointer away again, so a Leave event is sent by hand.
    // Without it a hover look could remain and spoil the picture comparison.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(news, &leave);

    // The failed attempt is still recorded; the user hears one beep and gets no message box.
    EXPECT_EQ(m_seams.opened, QStringList{QStringLiteral("https://www.keldane.example/news.htm")});
    EXPECT_EQ(m_seams.beeps, 1);
    EXPECT_TRUE(m_seams.messages.isEmpty());
    EXPECT_EQ(page.grab().toImage(), before);
}

// Checks the rules at three widths, computing each expected edge from the groups' actual
// positions, so a control is tested against its neighbour and not against a fixed number.
TEST_F(AboutPageTest, WideningStretchesTheUpperGroupsAndSplitsTheLowerOnes)
{
    CAboutDlg& page = MakePage();
    const QSize templateSize = page.size();
    // Noted before the first resize, as the reference for a control that must not move.
    const QRect productName = Item(Id::IDC_PRODUCT_NAME)->geometry();
    // The rules' pixels, grown with the font as the template's places.
    const kp::DialogUnits du(page.font());
    // Scales horizontal distances; the vertical gap between the groups goes through PixelsY
    // instead.
    const auto px = [&du](int pixels) { return du.PixelsX(pixels); };

    // Zero is included because the rules must hold at the template size too. Widths start from the
    // template each time and do not add up, and the height grows by a third as much: 0, 100 and
    // 300.
    for (const int extra : {0, 300, 900}) {
        const int width = templateSize.width() + extra;
        SCOPED_TRACE(width);
        page.resize(width, templateSize.height() + extra / 3);
        QCoreApplication::processEvents();

        QWidget* application = Item(Id::IDC_APPLICATION_GROUP);
        QWidget* vendor = Item(Id::IDC_VENDOR_GROUP);
        QWidget* support = Item(Id::IDC_SUPPORT_GROUP);
        QWidget* service = Item(Id::IDC_SERVICE_GROUP);
        for (QWidget* group : {application, vendor}) {
            EXPECT_EQ(group->x(), px(10));
            EXPECT_EQ(Right(group), width - px(10));
        }
        // These three hang on the group's right edge and move with it. At width 1000, with px
        // leaving numbers unchanged, the group ends at 990, the version at 905 and both pictures
        // at 980.
        EXPECT_EQ(Right(Item(Id::IDC_VERSION)), Right(application) - px(85));
        EXPECT_EQ(Right(Item(Id::IDC_PRODUCT_PICTURE)), Right(application) - px(10));
        EXPECT_EQ(Right(Item(Id::IDC_MAKER_LOGO)), Right(application) - px(10));

        EXPECT_EQ(support->x(), vendor->x());
        // Whole-number division drops the fraction: width 1000 gives 480, and 1033 gives 495, not
        // 495.84. The service group then starts px(10) further right and runs to the vendor
        // group's edge, so it takes up the rounding.
        EXPECT_EQ(Right(support), width * 48 / 100);
        EXPECT_EQ(support->y(), vendor->y() + vendor->height() + du.PixelsY(5));
        EXPECT_EQ(service->x(), Right(support) + px(10));
        EXPECT_EQ(Right(service), Right(vendor)) << "the service group fills the rest";
        EXPECT_EQ(service->y(), support->y());

        for (const int id : {Id::IDC_POINTING_HAND, Id::IDC_LIGHT_BULB, Id::IDC_PERSON}) {
            EXPECT_EQ(Item(id)->x(), service->x() + px(10)) << id;
        }
        EXPECT_EQ(Item(Id::IDC_LINK_SOLUTIONS)->x(), Item(Id::IDC_POINTING_HAND)->x() + px(25));
        EXPECT_EQ(Item(Id::IDC_LINK_NEWS)->x(), Item(Id::IDC_LIGHT_BULB)->x() + px(25));
        EXPECT_EQ(Item(Id::IDC_REGISTER_NOTE)->x(), Item(Id::IDC_PERSON)->x() + px(25));
        EXPECT_EQ(Item(Id::IDC_LINK_REGISTER)->x(), Item(Id::IDC_PERSON)->x() + px(25));
        // Measured back from the support group's right edge, so this column moves as the group
        // grows: with an edge at 480 and unscaled pixels it starts at 275.
        for (const int id :
             {Id::IDC_LINK_SUPPORT_MAIL, Id::IDC_LINK_ONLINE_SUPPORT, Id::IDC_PHONE_SUPPORT, Id::IDC_LINK_UPDATES})
            EXPECT_EQ(Item(id)->x(), Right(support) - px(205)) << id;

        EXPECT_EQ(Item(Id::IDC_PRODUCT_NAME)->geometry(), productName) << "no rule: template place";
        if (extra == 300)
            Screenshot(QStringLiteral("about-widened.png"));
    }
}

// The page follows the scheme: white with black text and blue links in a
// light one, the scheme's colours and a light blue for links in a dark one.
// The product picture and the logo, drawn for white, keep a white ground.
TEST_F(AboutPageTest, TextsAndLinksAreReadableInLightAndDarkSchemes)
{
    for (const kptest::Scheme& scheme : kptest::LightAndDarkSchemes()) {
        SCOPED_TRACE(scheme.name);
        // In place before MakePage, so the page is built under this scheme and not recoloured
        // afterwards.
        const kptest::ScopedPalette desktop(scheme.palette);
        CAboutDlg& page = MakePage();
        const bool dark = kp::IsDarkPalette(scheme.palette);
        const QColor ground = page.palette().color(QPalette::Window);
        EXPECT_EQ(ground, dark ? scheme.palette.color(QPalette::Window) : QColor(Qt::white));
        // Links are skipped here and checked in the next loop, since plain texts must reach a
        // ratio of 7.0 and links 4.5.
        for (const QWidget* text : page.findChildren<QWidget*>()) {
            if (qobject_cast<const QLabel*>(text) || qobject_cast<const QGroupBox*>(text)) {
                EXPECT_GE(kptest::ContrastRatio(text->palette().color(QPalette::WindowText), ground), 7.0)
                    << text->objectName().toStdString();
            }
        }
        for (const CXHyperLink* link : page.Links()) {
            EXPECT_GE(kptest::ContrastRatio(link->ShownColour(), ground), 4.5);
            // The exact blue is fixed for the light scheme; in a dark one the contrast alone
            // decides.
            if (!dark) {
                EXPECT_EQ(link->ShownColour(), QColor(0, 0, 238));
            }
        }

        // As drawn: a text and a link on the page's ground, and the product
        // picture on white.
        const QImage picture = page.grab().toImage();
        for (const int id : {int(Id::IDC_PHONE_SUPPORT), int(Id::IDC_LINK_NEWS)}) {
            const QRect area = Item(id)->geometry();
            // Counts pixels that stand out clearly from the ground, each adding one. Softened
            // glyph edges may fall below the ratio, so the test asks for more than ten such pixels
            // and not for an exact number.
            int ink = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    ink += kptest::ContrastRatio(picture.pixelColor(x, y), ground) >= 4.5;
            EXPECT_GT(ink, 10) << id;
            // Just outside the control's top left corner the page must show its plain ground.
            EXPECT_EQ(picture.pixelColor(area.topLeft() - QPoint(2, 2)), ground);
        }
        // One pixel inside the picture's corner, which has to be white in the dark scheme as well.
        EXPECT_EQ(picture.pixelColor(Item(Id::IDC_PRODUCT_PICTURE)->geometry().topLeft() + QPoint(1, 1)),
                  QColor(Qt::white));
        Screenshot(QStringLiteral("about-%1.png").arg(QLatin1String(scheme.name)));
    }
}

TEST_F(AboutPageTest, SampleBrandingSuppliesTextsPictureAndTarget)
{
    QString error;
    // Loaded before MakePage, so that the page finds the branding when it is built. Fatal, because
    // without the library the checks below would compare the built-in texts.
    ASSERT_TRUE(kp::ResourceModule::Load(QStringLiteral(KP_BRANDING_SAMPLE), &error)) << qPrintable(error);
    CAboutDlg& page = MakePage();

    EXPECT_EQ(TextOf(Item(Id::IDC_PRODUCT_NAME)), QStringLiteral("Sample Call Manager")) << "the branded product name";
    EXPECT_EQ(TextOf(Item(Id::IDC_COMPANY_NAME)), QStringLiteral("Sample Calls Ltd."));
    EXPECT_EQ(TextOf(Item(Id::IDC_LINK_WEB_SITE)), QStringLiteral("www.sample-calls.example"));
    EXPECT_EQ(TextOf(Item(Id::IDC_LINK_SUPPORT_MAIL)), QStringLiteral("help@sample-calls.example"));
    EXPECT_EQ(TextOf(Item(Id::IDC_INTERFACE_TYPE)), QStringLiteral("Interface type: Parlex")) << "not branded";

    // The branded logo: the sample's green square.
    const QImage logo = Item(Id::IDC_MAKER_LOGO)->grab().toImage();
    // The same size as the built-in logo in the template test, so branding does not disturb the
    // layout.
    EXPECT_EQ(logo.size(), QSize(153, 100));
    EXPECT_EQ(logo.pixelColor(60, 10), QColor(0x1f, 0x8a, 0x4c));

    CXHyperLink* support = page.Link(Id::IDC_LINK_SUPPORT_MAIL);
    QTest::mouseClick(support, Qt::LeftButton, {}, support->rect().center());
    CXHyperLink* web = page.Link(Id::IDC_LINK_WEB_SITE);
    QTest::mouseClick(web, Qt::LeftButton, {}, web->rect().center());
    CXHyperLink* news = page.Link(Id::IDC_LINK_NEWS);
    QTest::mouseClick(news, Qt::LeftButton, {}, news->rect().center());
    // The list is not cleared between the clicks, so it also shows their order. Mail and web site
    // lead to the sample's addresses, while the news link keeps its built-in one.
    EXPECT_EQ(m_seams.opened,
              (QStringList{QStringLiteral("mailto:help@sample-calls.example"),
                           QStringLiteral("https://www.sample-calls.example"),
                           QStringLiteral("https://www.keldane.example/news.htm")}));
    Screenshot(QStringLiteral("about-branded.png"));
    page.resize(page.width() + 300, page.height());
    Screenshot(QStringLiteral("about-branded-widened.png"));
}

// In the main window -------------------------------------------------------

class AboutInMainWindowTest : public AboutPageTest {
protected:
    // Redirects the environment before a window exists; MakeWindow relies on this having run.
    void SetUp() override
    {
        AboutPageTest::SetUp();
        theLogFile.SetLevel(0);
        // Private folders for everything the window reads and writes,
        // including its running-instance record.
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            // qgetenv gives a null array for a variable that is not set and a non-null empty one
            // for a variable set to nothing. TearDown needs that difference.
            m_saved.append({name, qgetenv(name)});
            const QString folder = m_root.filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            // mkpath alone leaves the rights to the process's umask, while the XDG rules want the
            // runtime folder open to its owner only.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(name, QFile::encodeName(folder));
        }
        QFile mountInfo(m_root.filePath(QStringLiteral("mountinfo")));
        // A failure here skips the test's body, but TearDown still runs; the loop above has
        // finished by then, so m_saved holds all the variables to restore.
        ASSERT_TRUE(mountInfo.open(QIODevice::WriteOnly));
        // A mount table with just the root file system, so the result does not depend on the
        // machine's drives. The text reaches the disk when mountInfo goes out of scope, before
        // MakeWindow passes on the path.
        mountInfo.write("20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
    }
    void TearDown() override
    {
        // Window first, then the shared settings, and the variables last: whatever the first two
        // write while going away still lands in the private folders and not in the user's own.
        m_window.reset();
        delete CSettings::GetInstance();
        for (const auto& [name, value] : m_saved) {
            // Null means the variable was not set before, so it is removed; setting it to an empty
            // value would not be the same state.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        AboutPageTest::TearDown();
    }

    // Builds the window on a volume source made here and the mount table from SetUp, then
    // initialises and shows it in the order MakePage uses for the page.
    CKovSDRecorderDlg& MakeWindow()
    {
        CKovSDRecorderDlg::CardSources sources;
        sources.volumes = std::make_shared<kp::ListVolumeSource>();
        sources.mountInfoPath = m_root.filePath(QStringLiteral("mountinfo"));
        m_window = std::make_unique<CKovSDRecorderDlg>(sources);
        m_window->OnInitDialog();
        m_window->show();
        QCoreApplication::processEvents();
        return *m_window;
    }

    // Removed with its contents on destruction. Declared before m_window, so the folders outlast
    // the window even without TearDown.
    QTemporaryDir m_root;
    // The names point at string literals, which live as long as the program; the values are
    // copies.
    QList<std::pair<const char*, QByteArray>> m_saved;
    std::unique_ptr<CKovSDRecorderDlg> m_window;
};

TEST_F(AboutInMainWindowTest, EnterAndEscapeLeaveThePageAndTheProgramAsTheyWere)
{
    CKovSDRecorderDlg& window = MakeWindow();
    CKovTabCtrl* tabs = window.TabCtrl();
    QTabBar* strip = tabs->TabStrip();
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(CKovTabCtrl::kAboutPage).center());
    ASSERT_EQ(tabs->CurrentPage(), CKovTabCtrl::kAboutPage);
    // This page belongs to the tab control and m_page stays null, so Item and Screenshot cannot be
    // used in this test.
    auto* page = static_cast<CAboutDlg*>(tabs->Page(CKovTabCtrl::kAboutPage));
    ASSERT_TRUE(page->isVisible());
    EXPECT_EQ(page->geometry(), tabs->PageRect());
    EXPECT_EQ(TextOf(page->GetDlgItem(Id::IDC_VERSION)), QStringLiteral("Version: " KP_PROJECT_VERSION));

    // With the focus on the page itself, and on one of its links.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(page->width() - 3, page->height() - 3));
    for (QWidget* focus : {static_cast<QWidget*>(page), static_cast<QWidget*>(page->Link(Id::IDC_LINK_NEWS))}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        focus->setFocus();
        // Fatal, because key presses without the focus would prove nothing about this case.
        ASSERT_TRUE(focus->hasFocus());
        // Taken after the focus has moved, so a focus mark is in both pictures and does not count
        // as a change.
        const QImage before = page->grab().toImage();
        QSignalSpy finished(&window, &QDialog::finished); // Rejected is 0, as an unset result is
        // Qt tells the main Return key from the keypad's Enter, and QDialog by default answers
        // both with its default button and Escape with a reject, so all three are tried.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(focus, key);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(window.isVisible()) << "the main window is still open";
        EXPECT_EQ(finished.count(), 0) << "neither accepted nor rejected";
        EXPECT_EQ(tabs->CurrentPage(), CKovTabCtrl::kAboutPage);
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(page->grab().toImage(), before);
    }
    // Nothing is cleared between the two rounds, so this covers the keys sent to the page as well
    // as those sent to the link.
    EXPECT_TRUE(m_seams.opened.isEmpty()) << "Enter opens no link";
    EXPECT_EQ(m_seams.beeps, 0);

    // Widening the window widens the page, and the page follows its rules.
    window.resize(window.width() + 250, window.height() + 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->geometry(), tabs->PageRect());
    // Two edges suffice to show that the rules run inside the window too: a page 1000 wide ends
    // its support group at 480. The widening test checks the rest.
    EXPECT_EQ(Right(page->GetDlgItem(Id::IDC_APPLICATION_GROUP)), page->width() - kp::DialogUnits().PixelsX(10));
    EXPECT_EQ(Right(page->GetDlgItem(Id::IDC_SUPPORT_GROUP)), page->width() * 48 / 100);
}

} // namespace
