#include "about/AboutDlg.h"

#include "Common/SystemInfo.h"
#include "platform/Resources.h"
#include "ui/Accessibility.h"
#include "ui/DialogUnits.h"
#include "ui/HyperLink.h"
#include "ui/LayoutManager.h"
#include "ui/Pictures.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

namespace {

// A bitmap of the template: drawn at its own size from its top-left corner,
// at the screen's full resolution.
class PictureCtrl final : public QWidget {
public:
    PictureCtrl(QWidget* parent, int pictureId, bool onWhite)
        : QWidget(parent)
        , m_picture(kp::LoadBitmapResource(pictureId))
        , m_onWhite(onWhite)
    {
        resize(kp::PictureSize(kp::PictureKind::Bitmap, pictureId));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Drawn for a white page (a branding library's too): white behind
        // them in a dark scheme as well.
        if (m_onWhite)
            painter.fillRect(rect(), Qt::white);
        m_picture.paint(&painter, rect());
    }

private:
    QIcon m_picture;
    bool m_onWhite;
};

// A group box as the templates draw it: a thin frame whose top line runs
// through the title, with the page's white inside (the style's own group
// box tints its panel).
class GroupBoxCtrl final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        const int top = metrics.height() / 2;
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(QRectF(0.5, top + 0.5, width() - 1.0, height() - top - 1.0));

        const int gap = 2;
        const QRect titleRect(metrics.averageCharWidth(), 0, metrics.horizontalAdvance(title()) + 2 * gap,
                              metrics.height());
        painter.fillRect(titleRect, palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine, title());
    }
};

enum class Kind { Group, Text, Link, Picture };

// One control of template 100: position and size in dialog units (pictures
// take their own size), and its text or picture number.
struct TemplateItem {
    int id;
    Kind kind;
    int x, y, width, height;
    const char* text; // null for the product name (string 128)
    int picture = 0;
};

// The maker's own details are branding values; these are the program's
// neutral defaults.
constexpr char kWebSite[] = "www.keldane.example";

constexpr TemplateItem kTemplate[] = {
    {CAboutDlg::IDC_APPLICATION_GROUP, Kind::Group, 7, 7, 519, 107, "Application Information"},
    {CAboutDlg::IDC_PRODUCT_NAME, Kind::Text, 16, 24, 240, 8, nullptr},
    {CAboutDlg::IDC_MAKER_AND_LOCATIONS, Kind::Text, 16, 42, 240, 8, "Keldane, Ltd. - Europe and USA"},
    {CAboutDlg::IDC_LINK_WEB_SITE, Kind::Link, 16, 60, 240, 8, kWebSite},
    {CAboutDlg::IDC_RIGHTS_NOTICE, Kind::Text, 16, 78, 240, 8, "Copyright \u00a9 Keldane, Ltd. All rights reserved."},
    {CAboutDlg::IDC_INTERFACE_TYPE, Kind::Text, 16, 96, 240, 8, "Interface type: Parlex"},
    {CAboutDlg::IDC_PRODUCT_PICTURE, Kind::Picture, 373, 18, 0, 0, "", kp::pics::IDB_PRODUCT},
    {CAboutDlg::IDC_VERSION, Kind::Text, 409, 91, 65, 8, ""},
    {CAboutDlg::IDC_VENDOR_GROUP, Kind::Group, 7, 117, 519, 102, "Vendor Information"},
    {CAboutDlg::IDC_COMPANY_NAME, Kind::Text, 15, 139, 240, 8, "Keldane, Ltd."},
    {CAboutDlg::IDC_LOCATIONS, Kind::Text, 15, 157, 240, 8, "Europe\t\t\tUSA"},
    {CAboutDlg::IDC_LINK_SALES_EUROPE, Kind::Link, 16, 175, 97, 8, "sales.europe@keldane.example"},
    {CAboutDlg::IDC_LINK_SALES_USA, Kind::Link, 122, 175, 97, 8, "sales.usa@keldane.example"},
    {CAboutDlg::IDC_LINK_VENDOR_WEB_SITE, Kind::Link, 15, 193, 240, 8, kWebSite},
    {CAboutDlg::IDC_MAKER_LOGO, Kind::Picture, 400, 132, 0, 0, "", kp::pics::IDB_MAKER_LOGO},
    {CAboutDlg::IDC_SUPPORT_GROUP, Kind::Group, 7, 222, 249, 79, "Support Information"},
    {CAboutDlg::IDC_ENVELOPE, Kind::Picture, 15, 236, 11, 10, "", kp::pics::IDB_ENVELOPE},
    {CAboutDlg::IDC_EMAIL_SUPPORT_LABEL, Kind::Text, 34, 237, 82, 8, "E-mail Support:"},
    {CAboutDlg::IDC_LINK_SUPPORT_MAIL, Kind::Link, 118, 237, 129, 8, "support@keldane.example"},
    {CAboutDlg::IDC_GLOBE, Kind::Picture, 15, 251, 11, 10, "", kp::pics::IDB_GLOBE},
    {CAboutDlg::IDC_ONLINE_SUPPORT_LABEL, Kind::Text, 34, 252, 82, 8, "Online Support:"},
    {CAboutDlg::IDC_LINK_ONLINE_SUPPORT, Kind::Link, 118, 252, 129, 8, kWebSite},
    {CAboutDlg::IDC_TELEPHONE, Kind::Picture, 15, 266, 11, 9, "", kp::pics::IDB_TELEPHONE},
    {CAboutDlg::IDC_PHONE_SUPPORT_LABEL, Kind::Text, 34, 267, 82, 8, "Phone Support:"},
    {CAboutDlg::IDC_PHONE_SUPPORT, Kind::Text, 118, 267, 135, 8, "[ Please contact your reseller ]"},
    {CAboutDlg::IDC_GEARS, Kind::Picture, 15, 281, 11, 10, "", kp::pics::IDB_GEARS},
    {CAboutDlg::IDC_UPDATES_LABEL, Kind::Text, 34, 282, 82, 8, "Updates/Upgrades:"},
    {CAboutDlg::IDC_LINK_UPDATES, Kind::Link, 118, 282, 129, 8, kWebSite},
    {CAboutDlg::IDC_SERVICE_GROUP, Kind::Group, 280, 222, 246, 79, "Service Information"},
    {CAboutDlg::IDC_POINTING_HAND, Kind::Picture, 286, 237, 11, 10, "", kp::pics::IDB_POINTING_HAND},
    {CAboutDlg::IDC_LINK_SOLUTIONS, Kind::Link, 303, 236, 216, 18,
     "Need additional call recording/other telephony products or services?"},
    {CAboutDlg::IDC_LIGHT_BULB, Kind::Picture, 286, 255, 11, 10, "", kp::pics::IDB_LIGHT_BULB},
    {CAboutDlg::IDC_LINK_NEWS, Kind::Link, 303, 255, 216, 8, "What's new at Keldane?"},
    {CAboutDlg::IDC_PERSON, Kind::Picture, 286, 269, 11, 10, "", kp::pics::IDB_PERSON},
    {CAboutDlg::IDC_REGISTER_NOTE, Kind::Text, 303, 269, 216, 17,
     "For free updates/upgrades and support you need to register your application."},
    {CAboutDlg::IDC_LINK_REGISTER, Kind::Link, 303, 289, 216, 8, "Register here for free updates/upgrades"},
};

QString templateText(const TemplateItem& item)
{
    const QString builtIn = item.text ? QString::fromUtf8(item.text) : kp::LoadResString(kp::ids::IDS_PRODUCT_NAME);
    return kp::LoadDialogText(CAboutDlg::IDD, item.id, builtIn);
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QWidget(parent), m_layout(new COXLayoutManager(this))
{
    setObjectName(QStringLiteral("AboutPage"));
    CreateControls();
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::CreateControls()
{
    // White with black text in a light scheme; a dark scheme's own colours
    // (the product picture and the logo keep a white ground of their own).
    kp::SetUpTemplatePage(this, kp::PageColours::WhiteInLightScheme);
    // A click on the page takes the focus, so that Enter and Escape reach it.
    setFocusPolicy(Qt::ClickFocus);
    const kp::DialogUnits du(font());

    // The controls keep the template's places on a canvas at least the
    // template's size; a smaller page (a large font on a small screen)
    // scrolls it rather than pushing its controls into each other.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("AboutScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("AboutCanvas"));
    m_canvas->setFocusPolicy(Qt::ClickFocus);
    m_canvas->setMinimumSize(du.Size(kTemplateWidth, kTemplateHeight));
    m_scroll->setWidget(m_canvas);
    // Runs after the layout rules on every size change (they are attached
    // later, and later filters come first).
    m_canvas->installEventFilter(this);

    // Created in template order: later controls lie above the group boxes,
    // and the links take the focus in this order.
    for (const TemplateItem& item : kTemplate) {
        QWidget* control = nullptr;
        switch (item.kind) {
        case Kind::Group:
            control = new GroupBoxCtrl(templateText(item), m_canvas);
            du.Place(control, item.x, item.y, item.width, item.height);
            break;
        case Kind::Text: {
            auto* label = new QLabel(m_canvas);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setText(templateText(item));
            du.Place(label, item.x, item.y, item.width, item.height);
            control = label;
            break;
        }
        case Kind::Link: {
            auto* link = new CXHyperLink(m_canvas);
            du.Place(link, item.x, item.y, item.width, item.height);
            link->SetWindowText(templateText(item));
            control = link;
            break;
        }
        case Kind::Picture:
            control =
                new PictureCtrl(m_canvas, item.picture,
                                item.picture == kp::pics::IDB_PRODUCT || item.picture == kp::pics::IDB_MAKER_LOGO);
            control->move(du.X(item.x), du.Y(item.y));
            break;
        }
        control->setObjectName(QStringLiteral("item%1").arg(item.id));
        m_items.insert(item.id, control);
    }

    NamePictures();

    m_versionLabel = static_cast<QLabel*>(m_items.value(IDC_VERSION));
    m_linkWebSite = Link(IDC_LINK_WEB_SITE);
    m_linkSalesEurope = Link(IDC_LINK_SALES_EUROPE);
    m_linkSalesUsa = Link(IDC_LINK_SALES_USA);
    m_linkVendorWebSite = Link(IDC_LINK_VENDOR_WEB_SITE);
    m_linkSupportMail = Link(IDC_LINK_SUPPORT_MAIL);
    m_linkOnlineSupport = Link(IDC_LINK_ONLINE_SUPPORT);
    m_linkUpdates = Link(IDC_LINK_UPDATES);
    m_linkSolutions = Link(IDC_LINK_SOLUTIONS);
    m_linkNews = Link(IDC_LINK_NEWS);
    m_linkRegister = Link(IDC_LINK_REGISTER);

    resize(sizeHint());
}

void CAboutDlg::NamePictures()
{
    // A screen reader hears each picture by what it shows: the product, the
    // maker, or the text it stands beside (without its colon).
    const auto textOf = [this](int id) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(id)))
            text = label->text();
        else if (CXHyperLink* link = Link(id))
            text = link->WindowText();
        text = text.trimmed();
        if (text.endsWith(QLatin1Char(':')))
            text.chop(1);
        return text;
    };
    const std::pair<int, QString> pictures[] = {
        {IDC_PRODUCT_PICTURE, textOf(IDC_PRODUCT_NAME)},  {IDC_MAKER_LOGO, textOf(IDC_COMPANY_NAME)},
        {IDC_ENVELOPE, textOf(IDC_EMAIL_SUPPORT_LABEL)},  {IDC_GLOBE, textOf(IDC_ONLINE_SUPPORT_LABEL)},
        {IDC_TELEPHONE, textOf(IDC_PHONE_SUPPORT_LABEL)}, {IDC_GEARS, textOf(IDC_UPDATES_LABEL)},
        {IDC_POINTING_HAND, textOf(IDC_LINK_SOLUTIONS)},  {IDC_LIGHT_BULB, textOf(IDC_LINK_NEWS)},
        {IDC_PERSON, textOf(IDC_REGISTER_NOTE)},
    };
    for (const auto& [id, name] : pictures) {
        if (QWidget* picture = GetDlgItem(id))
            kp::MarkAsPicture(picture, name);
    }
}

QSize CAboutDlg::sizeHint() const
{
    return kp::DialogUnits(font()).Size(kTemplateWidth, kTemplateHeight);
}

void CAboutDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_canvas && event->type() == QEvent::Resize)
        KeepLinksApart();
    return QWidget::eventFilter(watched, event);
}

bool CAboutDlg::ControlsOverlap() const
{
    // Two controls in each other's way, or one that crosses its group's frame.
    QList<QRect> groups;
    QList<QRect> controls;
    for (const TemplateItem& item : kTemplate) {
        if (const QWidget* control = GetDlgItem(item.id))
            (item.kind == Kind::Group ? groups : controls).append(control->geometry());
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            if (controls[i].intersects(controls[j]))
                return true;
        }
        for (const QRect& group : groups) {
            if (group.intersects(controls[i]) && !group.contains(controls[i]))
                return true;
        }
    }
    return false;
}

void CAboutDlg::FitCanvasMinimum()
{
    // The narrowest canvas on which the rules keep every control clear of
    // the others (found by halving; a branding library's texts count), and
    // as tall as the lowest control: a page at least this size never
    // scrolls, a smaller one scrolls rather than piling controls up.
    const kp::DialogUnits du(font());
    const QSize saved = m_canvas->size();
    m_canvas->setMinimumSize(0, 0);
    const auto clearAt = [&](int width) {
        m_canvas->resize(width, du.Y(kTemplateHeight));
        m_layout->RedrawLayout();
        KeepLinksApart();
        return !ControlsOverlap();
    };
    int low = du.X(kTemplateWidth / 2);
    int high = du.X(kTemplateWidth);
    if (clearAt(high)) {
        while (low < high) {
            const int middle = (low + high) / 2;
            if (clearAt(middle))
                high = middle;
            else
                low = middle + 1;
        }
    }
    clearAt(high);
    int bottom = 0;
    for (const QWidget* control : m_items)
        bottom = qMax(bottom, control->geometry().bottom() + 1);
    m_canvas->setMinimumSize(high, bottom + 1);
    m_canvas->resize(saved.expandedTo(m_canvas->minimumSize()));
}

void CAboutDlg::KeepLinksApart()
{
    // A link sizes itself to its text, which may be wider than its template
    // place: the US sales address then starts after the European one.
    if (!m_linkSalesEurope || !m_linkSalesUsa)
        return;
    const kp::DialogUnits du(font());
    const int templateLeft = du.X(122);
    const int afterEurope = m_linkSalesEurope->geometry().right() + 1 + du.X(6);
    m_linkSalesUsa->move(qMax(templateLeft, afterEurope), m_linkSalesUsa->y());
}

bool CAboutDlg::OnInitDialog()
{
    UpdateData(false);

    m_strVersion = ProgramVersionText();

    // The links draw themselves blue on the white page. Six have targets in
    // the string table; the others open their own text.
    const std::pair<CXHyperLink*, int> targets[] = {
        {m_linkNews, kp::ids::IDS_LINK_NEWS},           {m_linkSolutions, kp::ids::IDS_LINK_SOLUTIONS},
        {m_linkRegister, kp::ids::IDS_LINK_REGISTER},   {m_linkSalesEurope, kp::ids::IDS_LINK_SALES_EUROPE},
        {m_linkSupportMail, kp::ids::IDS_LINK_SUPPORT}, {m_linkSalesUsa, kp::ids::IDS_LINK_SALES_USA},
    };
    for (const auto& [link, stringId] : targets)
        link->SetURL(kp::LoadResString(stringId));

    SetLayoutRules();
    FitCanvasMinimum();
    m_layout->RedrawLayout();
    KeepLinksApart();

    UpdateData(false);
    return true;
}

void CAboutDlg::SetLayoutRules()
{
    using L = COXLayoutManager;
    L& layout = *m_layout;
    layout.RemoveAllChildren();
    layout.Attach(m_canvas);

    // The rules' offsets are pixels of the template's own font: they grow
    // with the desktop's font as the template's places do, or a large font
    // would push the texts into each other.
    const kp::DialogUnits du(font());
    const auto x = [&du](int pixels) { return du.PixelsX(pixels); };
    const auto y = [&du](int pixels) { return du.PixelsY(pixels); };

    QWidget* application = GetDlgItem(IDC_APPLICATION_GROUP);
    QWidget* vendor = GetDlgItem(IDC_VENDOR_GROUP);
    QWidget* support = GetDlgItem(IDC_SUPPORT_GROUP);
    QWidget* service = GetDlgItem(IDC_SERVICE_GROUP);

    for (QWidget* group : {application, vendor}) {
        layout.SetConstraint(group, L::Left, L::Left, x(10));
        layout.SetConstraint(group, L::Right, L::Right, x(-10));
    }
    layout.SetConstraint(GetDlgItem(IDC_PRODUCT_PICTURE), L::Right, L::Right, x(-10), application);
    layout.SetConstraint(GetDlgItem(IDC_MAKER_LOGO), L::Right, L::Right, x(-10), application);
    layout.SetConstraint(GetDlgItem(IDC_VERSION), L::Right, L::Right, x(-85), application);

    layout.SetConstraint(support, L::Top, L::Bottom, y(5), vendor);
    layout.SetConstraint(support, L::Left, L::Left, 0, vendor);
    layout.SetPercentConstraint(support, L::Right, 48);

    layout.SetConstraint(service, L::Top, L::Bottom, y(5), vendor);
    layout.SetConstraint(service, L::Right, L::Right, 0, vendor);
    layout.SetConstraint(service, L::Left, L::Right, x(10), support);

    // The service group's pictures follow its left edge, and each text
    // follows its picture.
    const std::pair<int, int> serviceRows[] = {
        {IDC_POINTING_HAND, IDC_LINK_SOLUTIONS},
        {IDC_LIGHT_BULB, IDC_LINK_NEWS},
        {IDC_PERSON, IDC_REGISTER_NOTE},
        {IDC_PERSON, IDC_LINK_REGISTER},
    };
    for (const auto& [pictureId, textId] : serviceRows) {
        QWidget* picture = GetDlgItem(pictureId);
        layout.SetConstraint(picture, L::Left, L::Left, x(10), service);
        layout.SetConstraint(GetDlgItem(textId), L::Left, L::Left, x(25), picture);
    }

    // The support group's second column follows its right edge.
    for (const int id : {IDC_LINK_SUPPORT_MAIL, IDC_LINK_ONLINE_SUPPORT, IDC_PHONE_SUPPORT, IDC_LINK_UPDATES})
        layout.SetConstraint(GetDlgItem(id), L::Left, L::Right, x(-205), support);
}

void CAboutDlg::UpdateData(bool saveAndValidate)
{
    DoDataExchange(saveAndValidate);
}

void CAboutDlg::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate)
        m_strVersion = m_versionLabel->text();
    else
        m_versionLabel->setText(m_strVersion);
}

QWidget* CAboutDlg::GetDlgItem(int id) const
{
    return m_items.value(id);
}

CXHyperLink* CAboutDlg::Link(int id) const
{
    return qobject_cast<CXHyperLink*>(m_items.value(id));
}

QList<CXHyperLink*> CAboutDlg::Links() const
{
    return {m_linkWebSite,       m_linkSalesEurope, m_linkSalesUsa,  m_linkVendorWebSite, m_linkSupportMail,
            m_linkOnlineSupport, m_linkUpdates,     m_linkSolutions, m_linkNews,          m_linkRegister};
}

QString CAboutDlg::ProgramVersionText(const QString& programFile)
{
    const auto words = kp::sysinfo::ReadEmbeddedVersion(programFile);
    if (!words)
        return {};
    const std::uint32_t ms = words->productVersionMS;
    const std::uint32_t ls = words->productVersionLS;
    return kp::LoadResString(kp::ids::IDS_VERSION) +
        QString::asprintf(" %d.%d.%d.%d", int(ms >> 16), int(ms & 0xffff), int(ls >> 16), int(ls & 0xffff));
}

void CAboutDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Swallowed here, so the main window never sees them.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
