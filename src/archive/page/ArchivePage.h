#pragma once
// The Archive page: every archived call in a list with the Call Log page's
// columns and pictures plus the note, searched and filtered as the user
// types, played inside the program, annotated in place, exported to a zip
// and deleted. The database is opened when the page is first shown, never
// at start-up; the player module is loaded on the first play.

#include "archive/ArchiveReader.h"
#include "archive/ArchiveTableModel.h"
#include "settings/Settings.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableView;
class QTimer;

namespace kp::archive {
class ServerCallStore;
class ServerListener;
class ServerPasswordSource;
} // namespace kp::archive

namespace kp {

class RecordingPlayer;

class ArchivePage : public QWidget {
    Q_OBJECT
public:
    // How long the list waits after a keystroke for the next one.
    static constexpr int kSearchDelayMs = 60;
    // Left and Right seek this far.
    static constexpr qint64 kSeekStepMs = 5000;

    explicit ArchivePage(QWidget* parent = nullptr);
    ~ArchivePage() override;

    // The page host's set-up (pictures and remembered state); no database yet.
    bool OnInitDialog();

    // Tests: the archive folder (default: this user's) and the folder of the
    // player and export modules (default: beside the program).
    void SetArchiveFolder(const QString& folder) { m_archiveFolder = folder; }
    void SetModulesFolder(const QString& folder) { m_modulesFolder = folder; }
    // Tests: the archive's server (default: the ArchiveServer setting);
    // empty: the local archive.
    void SetArchiveServer(const QString& conninfo)
    {
        m_server = conninfo;
        m_serverSet = true;
    }
    // The shared archive the page shows, or null for the local one.
    archive::ServerCallStore* ServerStore() const { return m_serverStore.get(); }
    archive::ServerListener* Listener() const { return m_listener; }
    // False once the server said this user's role may not archive.
    bool MayArchive() const { return m_mayArchive; }
    // How long the list waits after a change at another desk for the next.
    static constexpr int kLiveDelayMs = 100;

    // Opens the archive when it is not open and queries the list again.
    void Reload();
    // The filter of the controls, applied now (the search field waits for
    // kSearchDelayMs after a keystroke).
    void ApplyFilterNow();
    archive::ArchiveFilter FilterFromControls() const;

    archive::ArchiveTableModel& Model() const;
    QTableView* List() const { return m_list; }
    QLineEdit* SearchField() const { return m_search; }
    QLabel* CountLabel() const { return m_count; }
    QLabel* StatusLabel() const { return m_status; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* PlayButton() const { return m_play; }
    QPushButton* ArchiveCallsButton() const { return m_archiveCalls; }
    QSlider* PositionSlider() const { return m_slider; }
    QLabel* TimeLabel() const { return m_time; }
    RecordingPlayer* Player() const { return m_player.get(); }
    QString ArchiveFolder() const { return m_reader.ArchiveFolder(); }

    // The selected calls' ids in list order, or all the list shows when none
    // is selected.
    QList<qint64> TargetIds() const;

    // The page's state as remembered between runs.
    ArchivePageSettings State() const;
    void RestoreState(const ArchivePageSettings& state);

public slots:
    // Plays the current call (Enter, a double-click outside the note).
    void OnPlaySelected();
    void OnPlayPause();
    void OnExport();
    void OnDelete();
    void SeekBy(qint64 ms);

signals:
    // Archive Calls was pressed: the card's calls are to be archived (the
    // page knows nothing of the card; the program connects this).
    void archiveCallsRequested();
    // The page is about to show its calls (the program brings Archive Calls
    // up to date).
    void aboutToShow();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void UpdateCount();
    void ShowStatus(const QString& text);
    void RememberState();
    bool EnsurePlayer();
    void ShowTime(qint64 position, qint64 duration);
    bool OpenServer(const QString& conninfo);
    void ApplyRights();
    // What the player plays for `call`: the stored file, or for the server
    // the recording streamed into a private file. Empty with the status set.
    QString PlayablePath(const archive::ArchivedCall& call);

    QString m_archiveFolder;
    QString m_modulesFolder;
    archive::ArchiveReader m_reader;
    archive::ArchiveTableModel* m_model = nullptr;
    std::unique_ptr<RecordingPlayer> m_player;
    bool m_restoring = false;

    QLineEdit* m_search = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QComboBox* m_direction = nullptr;
    QCheckBox* m_recordedOnly = nullptr;
    QCheckBox* m_importantOnly = nullptr;
    QLabel* m_count = nullptr;
    QTableView* m_list = nullptr;
    QPushButton* m_play = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_archiveCalls = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_delete = nullptr;
    QTimer* m_searchDelay = nullptr;

    QString m_server;
    bool m_serverSet = false;
    std::unique_ptr<archive::ServerPasswordSource> m_passwords;
    std::unique_ptr<archive::ServerCallStore> m_serverStore;
    archive::ServerListener* m_listener = nullptr;
    QTimer* m_liveDelay = nullptr;
    bool m_mayArchive = true;
    bool m_mayDelete = true;
    QString m_whyNotArchive;
    QString m_whyNotDelete;
    QString m_playFolder; // private (0700), for recordings streamed from the server
};

} // namespace kp
