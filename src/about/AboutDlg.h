#pragma once
// The About page: the product's name, picture and version, the maker's
// vendor information and logo, and support and service information with
// links to the maker's web pages and e-mail addresses. It has no commands
// and changes nothing in the program. Every text, picture and link target
// comes from the resources, so a branding library can replace them.

#include <QHash>
#include <QString>
#include <QWidget>

class COXLayoutManager;
class CXHyperLink;
class QLabel;
class QScrollArea;

class CAboutDlg : public QWidget {
    Q_OBJECT
public:
    // The page's template and its controls.
    static constexpr int IDD = 100;
    enum ControlId : int {
        IDC_APPLICATION_GROUP = 1001,
        IDC_VENDOR_GROUP = 1002,
        IDC_SUPPORT_GROUP = 1003,
        IDC_SERVICE_GROUP = 1004,
        IDC_LINK_WEB_SITE = 1005,
        IDC_LINK_SALES_EUROPE = 1006,
        IDC_LINK_VENDOR_WEB_SITE = 1007,
        IDC_LINK_SUPPORT_MAIL = 1008,
        IDC_LINK_ONLINE_SUPPORT = 1009,
        IDC_PHONE_SUPPORT = 1010,
        IDC_LINK_UPDATES = 1011,
        IDC_LINK_SOLUTIONS = 1012,
        IDC_LINK_NEWS = 1013,
        IDC_REGISTER_NOTE = 1014,
        IDC_LINK_REGISTER = 1015,
        IDC_LINK_SALES_USA = 1016,
        IDC_MAKER_LOGO = 1022,
        IDC_POINTING_HAND = 1023,
        IDC_LIGHT_BULB = 1024,
        IDC_PERSON = 1025,
        IDC_PRODUCT_PICTURE = 1026,
        IDC_VERSION = 1027,
        // The template's texts and pictures without a number of their own,
        // numbered here so that a branding library can replace the texts
        // (kp_branding_dialog_text(100, number)) and tests can find them.
        IDC_PRODUCT_NAME = 2001,
        IDC_MAKER_AND_LOCATIONS = 2002,
        IDC_RIGHTS_NOTICE = 2003,
        IDC_INTERFACE_TYPE = 2004,
        IDC_COMPANY_NAME = 2005,
        IDC_LOCATIONS = 2006,
        IDC_EMAIL_SUPPORT_LABEL = 2007,
        IDC_ONLINE_SUPPORT_LABEL = 2008,
        IDC_PHONE_SUPPORT_LABEL = 2009,
        IDC_UPDATES_LABEL = 2010,
        IDC_ENVELOPE = 2011,
        IDC_GLOBE = 2012,
        IDC_TELEPHONE = 2013,
        IDC_GEARS = 2014,
    };

    // Creates the page's controls from its template; hidden until the host
    // shows it.
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // Initialisation, called once by the page host: the version label, the
    // link targets and the layout rules. Returns true.
    bool OnInitDialog();

    // Moves the version text between the page and label 1027: from the label
    // when `saveAndValidate`, else into it.
    void UpdateData(bool saveAndValidate = true);

    // The control with the given number, or null.
    QWidget* GetDlgItem(int id) const;
    // The link control with the given number, or null.
    CXHyperLink* Link(int id) const;
    // The ten link controls, in template order.
    QList<CXHyperLink*> Links() const;

    QString VersionText() const { return m_strVersion; }
    // String 159 ("Version:") followed by " major.minor.build.revision" from
    // the version record embedded in `programFile`; empty without a record.
    static QString ProgramVersionText(const QString& programFile = QStringLiteral("/proc/self/exe"));

    COXLayoutManager& Layout() { return *m_layout; }

    QSize sizeHint() const override;

    // The template's size, in dialog units.
    static constexpr int kTemplateWidth = 533;
    static constexpr int kTemplateHeight = 308;

protected:
    // Enter and Escape stop here: they neither close nor change anything.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void DoDataExchange(bool saveAndValidate);
    void SetLayoutRules();
    void NamePictures();
    void KeepLinksApart();
    bool ControlsOverlap() const;
    void FitCanvasMinimum();

    QScrollArea* m_scroll = nullptr;
    QWidget* m_canvas = nullptr; // the template's controls
    QHash<int, QWidget*> m_items;
    CXHyperLink* m_linkWebSite = nullptr;       // 1005, application group
    CXHyperLink* m_linkSalesEurope = nullptr;   // 1006
    CXHyperLink* m_linkSalesUsa = nullptr;      // 1016
    CXHyperLink* m_linkVendorWebSite = nullptr; // 1007, vendor group
    CXHyperLink* m_linkSupportMail = nullptr;   // 1008
    CXHyperLink* m_linkOnlineSupport = nullptr; // 1009
    CXHyperLink* m_linkUpdates = nullptr;       // 1011
    CXHyperLink* m_linkSolutions = nullptr;     // 1012
    CXHyperLink* m_linkNews = nullptr;          // 1013
    CXHyperLink* m_linkRegister = nullptr;      // 1015
    COXLayoutManager* m_layout;
    QLabel* m_versionLabel = nullptr;
    QString m_strVersion;
};
