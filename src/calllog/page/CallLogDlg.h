#pragma once
// The Call Log page: the list of the loaded call log with its sort and
// tooltips, the buttons of the call operations and of the firmware update,
// and the call location with its browse button. The page shows the calls of
// the card session it is handed (the main window's), and the main window
// asks it to reload when a card comes or goes.

#include "calllog/CallList.h"
#include "calllog/CardSession.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class CButtonST;
class CCallDetailsCtrl;
namespace kp {
class CallListTableModel;
}
class QLabel;
class QLineEdit;
class QPushButton;

class CCallLogDlg : public QWidget {
    Q_OBJECT
public:
    // The page's template and its controls.
    static constexpr int IDD = 133;
    enum ControlId : int {
        IDC_IMPORT = 1029,
        IDC_COPY_CALLS = 1030,
        IDC_DELETE_CALLS = 1032,
        IDC_PLAY_CALL = 1033,
        IDC_CALL_LIST = 1052,
        IDC_CALL_LOCATION = 1053,
        IDC_BROWSE = 1054,
        IDC_UPDATE_FIRMWARE = 1119,
    };

    // The operations that other parts of the program plug in.
    enum class Command { UpdateFirmware };
    using CommandHandler = std::function<void(CCallLogDlg& page)>;

    // `session` holds the drive root and the calls shown; it outlives the
    // page.
    explicit CCallLogDlg(kp::CardSession& session, QWidget* parent = nullptr);
    ~CCallLogDlg() override;

    // Initialisation, called once by the page host after construction: the
    // browse button, the list's columns and pictures, the call location, and
    // the log of the drive root when one is known. Returns true.
    bool OnInitDialog();

    // A card arrived at `driveRoot` (loads its CallLog.dat when it exists),
    // or the card in use went away (empty root: the list is emptied).
    void Reload(const QString& driveRoot);
    // Loads the log at `path`. On failure the list stays as it was and Update
    // Firmware is disabled; on success the newest call is selected and
    // focused and Update Firmware enabled.
    bool Load(const QString& path);

    kp::CardSession& Session() const { return m_session; }
    // The session's calls.
    CCallList& Calls();
    CCallDetailsCtrl& List();
    kp::CallListTableModel& TableModel();
    // Selected rows in ascending order, and their number.
    QList<int> SelectedRows() const;
    int SelectedCount() const;
    // After the model changed (a Delete): shows the model's rows in its
    // order, with the header mark of that order, selecting and focusing row 0
    // when there is one.
    void RefreshList();
    // Empties the list (the model drops its calls) and disables Update
    // Firmware.
    void ClearCalls();

    // The control with the given identifier, or null.
    QWidget* GetDlgItem(int id) const;
    // The call location shown in the read-only box.
    QString CallLocationText() const { return m_strCallLocation; }
    // The page's data into its controls (the call location box).
    void UpdateData();

    int RememberedSortColumn() const { return m_sortColumn; }
    bool RememberedSortDescending() const { return m_sortDescending; }
    bool IsBrowsing() const { return m_browsing; }

    void SetCommandHandler(Command command, CommandHandler handler);

    // The folder below which the listed calls' recordings lie, or empty when
    // they must not be touched (no card, or no log loaded).
    QString RecordingsRoot() const { return m_session.RecordingsRoot(); }
    // The selected rows, or every row when none is selected.
    QList<int> TargetRows() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

public slots:
    // Opens a call log chosen by the user in place of the card's; its folder
    // becomes the session's drive root.
    void OnImport();
    // Copies the recordings of the selected calls (all calls when none is
    // selected) to the call location and says how many were copied.
    void OnCopyCalls();
    // After the user confirms, deletes the selected calls (all when none is
    // selected) from the log and their recordings from the card.
    void OnDeleteCalls();
    // Starts the player with the recording of the first selected call that
    // has one.
    void OnPlayCall();
    // Runs the Update Firmware command with its button disabled; afterwards
    // the button is enabled while the page shows the drive root's log.
    void OnUpdateFirmware();
    // Chooses the call location; a click while a chooser is open is ignored.
    void OnBrowse();
    // The list's sort request.
    void OnSortColumn(int column, bool descending);
    // F5: reads the call log of the drive root again (none: nothing).
    void OnReload();

signals:
    // A button's (or the list's double-click's) command starts: the control
    // identifier of the button.
    void commandRequested(int controlId);

private:
    void CreateControls();
    // Places the controls for the page's size.
    void LayOutControls();
    void RunCommand(Command command, int controlId);
    // Copy Calls, Delete Calls and Play Call are enabled while the list
    // shows calls.
    void UpdateCallButtons();

    kp::CardSession& m_session;
    CCallList& m_calls; // the session's
    kp::CallListTableModel* m_tableModel;
    CCallDetailsCtrl* m_list;
    QPushButton* m_import;
    QPushButton* m_copyCalls;
    QPushButton* m_deleteCalls;
    QPushButton* m_playCall;
    QLabel* m_callLocationLabel;
    QLineEdit* m_callLocation;
    CButtonST* m_browse;
    QPushButton* m_updateFirmware;

    QString m_strCallLocation;
    bool m_browsing = false;
    bool m_updatingFirmware = false;
    int m_sortColumn = CCallList::ColDateTime;
    bool m_sortDescending = true;
    std::array<CommandHandler, 1> m_handlers;
};
