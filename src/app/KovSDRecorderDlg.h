#pragma once
// The program's main window: one tab control with the Call Log, About and
// Archive pages, the product name and the card's drive root in the title. It follows
// the recorder's card: the startup scan picks the first drive root, and the
// card locator's arrivals and removals change it while the window runs.

#include "card/CardLocator.h"
#include "platform/InstanceChecker.h"

#include <QDialog>
#include <QIcon>

#include <memory>
#include <optional>

class CKovTabCtrl;

namespace kp {
class CardSession;
class MountWatcher;
} // namespace kp

class CKovSDRecorderDlg : public QDialog {
    Q_OBJECT
public:
    // The instance name shared by every copy of the program.
    static const QString kInstanceName;

    // Where the window learns about volumes. The defaults are this process's
    // mounts; tests give a volume list and a mountinfo file of their own.
    struct CardSources {
        std::shared_ptr<const kp::VolumeSource> volumes; // startup scan; null: this process's mounts
        QString mountInfoPath;                           // watched; empty: this process's mountinfo
        kp::PathProbe probe;                             // null: the real file probe
        std::optional<kp::ArrivalTiming> arrivalTiming;  // unset: 20 probes, 100 ms apart
    };

    // Builds the window on its template, loads the icon, starts watching the
    // volumes and runs the startup scan, whose result becomes the card
    // session's drive root.
    explicit CKovSDRecorderDlg(CardSources sources = {}, QWidget* parent = nullptr);
    ~CKovSDRecorderDlg() override;

    // The set-up the window gets before it is shown: registration as the
    // running instance, icon, title, tab items and pages, layout and
    // centring. Returns whether the watch on volumes could be set up.
    bool OnInitDialog();
    // OnInitDialog, then the modal run; returns the dialog's result.
    int DoModal();

    // The title rule applied to the card session's drive root.
    QString ComposeWindowTitle() const;

    kp::CInstanceChecker& InstanceChecker() { return *m_instanceChecker; }
    // The card in use and its log, handed to the pages and commands.
    kp::CardSession& Session() const { return *m_session; }
    CKovTabCtrl* TabCtrl() const { return m_tabCtrl; }
    kp::CardLocator* Locator() const { return m_locator; }
    kp::MountWatcher* Watcher() const { return m_watcher; }

    // True once this window closed for a newer copy and saved the
    // configuration before letting it go on: from then on the newer copy's
    // configuration is the one that counts, and this copy writes none.
    bool ConfigurationHandedOver() const { return m_configurationHandedOver; }

public slots:
    // The locator found a card: the session keeps its root, the Call Log page
    // reloads, and the title shows the root.
    void OnCardFound(const QString& driveRoot);
    // The card in use went away: forget the root and show the bare title.
    void OnCardInUseRemoved();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Held while a blocking operation runs (ui/BlockingOperation).
    void closeEvent(QCloseEvent* event) override;
    // Escape does nothing here.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A newer copy asks this one to close: its open pop-up if it shows one,
    // else this window. Answers whether this window closed; a close held
    // for a running operation is answered when it is carried out.
    void OnCloseRequest(kp::CInstanceChecker::CloseAnswer answer);
    void CarryOutHeldClose();
    // Gives a newer copy its answer; when this window has closed, the
    // configuration is saved first, so that nothing of this copy is
    // written after the newer one has started.
    void Answer(const kp::CInstanceChecker::CloseAnswer& answer, bool closed);
    void LayOut();

    std::unique_ptr<kp::CInstanceChecker> m_instanceChecker;
    kp::CardSession* m_session = nullptr;
    CKovTabCtrl* m_tabCtrl = nullptr;
    QIcon m_hIcon;
    CardSources m_sources;
    kp::CardLocator* m_locator = nullptr;
    kp::MountWatcher* m_watcher = nullptr;
    bool m_initialised = false;
    bool m_closeHeld = false;
    QList<kp::CInstanceChecker::CloseAnswer> m_heldCloseAnswers;
    bool m_configurationHandedOver = false;
};
