#pragma once
// The main window's tab control: a tab strip with one item per page and the
// pages themselves, children of the control, placed below the strip. A page
// is switched by a left-button click on the strip only; a selection changed
// by other means (the keyboard) leaves the page as it is.

#include "about/AboutDlg.h"
#include "archive/page/ArchivePage.h"
#include "calllog/page/CallLogDlg.h"

#include <QTabBar>
#include <QWidget>

#include <array>
#include <functional>

class CKovTabCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 3;
    static constexpr int kCallLogPage = 0;
    static constexpr int kAboutPage = 1;
    static constexpr int kArchivePage = 2;

    // Creates the Call Log page on `session`, whose window CreatePages sets
    // up. The About and Archive pages are made and set up when first asked
    // for (their tab first clicked): the first window need not wait for them,
    // nor for the call archive's database.
    explicit CKovTabCtrl(kp::CardSession& session, QWidget* parent = nullptr);
    // Writes a trace line and deletes the pages.
    ~CKovTabCtrl() override;

    // Appends a text-only tab item; returns its index.
    int InsertItem(const QString& text);
    // Sets up the pages once the tab items exist: page 0 shown and current,
    // the others hidden, tab 0 selected, all placed.
    void CreatePages();
    // Places page 0 in the page rectangle and shows it; places and hides the
    // others.
    void PlacePages();

    // Where pages go, in this control's coordinates: below tab item 0, from
    // its left edge to one pixel inside the right edge, one pixel below the
    // strip to two pixels above the bottom.
    QRect PageRect() const;

    int CurrentPage() const { return m_tabCurrent; }
    // The page, made and set up (hidden) if it was not yet; null for an index
    // without a page.
    QWidget* Page(int index) const;
    CCallLogDlg* CallLogPageObject() const;
    // Made if it was not yet.
    kp::ArchivePage* ArchivePageObject() const;
    // Called once, when the Archive page has been made and set up.
    void SetArchivePageMade(std::function<void(kp::ArchivePage&)> made);
    QTabBar* TabStrip() const { return m_strip; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnLButtonDown();
    void PlacePage(QWidget* page, bool show) const;

    QTabBar* m_strip = nullptr;
    mutable std::array<QWidget*, kPageCount> m_tabPages{}; // About and Archive made on first use
    std::function<void(kp::ArchivePage&)> m_archivePageMade;
    int m_tabCurrent = 0;
};
