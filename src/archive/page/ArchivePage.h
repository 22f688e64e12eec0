#pragma once
// The Archive page: every archived call in a list with the Call Log page's
// columns and pictures plus the note, searched and filtered as the user
// types, played inside the program, annotated in place, exported to a zip
// and deleted. The database is opened when the page is first shown, never
// at start-up; the player module is loaded on the first play. Statistics of
// the calls the filters pass (charts, from a module loaded when they are
// first shown) take the list's place at the Statistics button; their queries
// and the player's waveform run in the background.

#include "archive/ArchiveReader.h"
#include "archive/ArchiveStats.h"
#include "archive/ArchiveTableModel.h"
#include "archive/page/WaveformSlider.h"
#include "settings/Settings.h"

#include <QThreadPool>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTableView;
class QTimer;

namespace kp::archive {
class ServerCallStore;
class ServerListener;
class ServerPasswordSource;
} // namespace kp::archive

namespace kp {

class DayField;
class ArchiveKeeping;
class RecordingPlayer;
class StatisticsView;

class ArchivePage : public QWidget {
    Q_OBJECT
public:
    // How long the list waits after a keystroke for the next one.
    static constexpr int kSearchDelayMs = 60;
    // Left and Right seek this far.
    static constexpr qint64 kSeekStepMs = 5000;
    // The callers the statistics name.
    static constexpr int kTopCallers = 10;
    // The player's speeds, slowest first (the pitch stays at each one).
    static constexpr double kSpeeds[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    static constexpr int kVolumeStep = 10; // percent a key moves the volume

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
    QPushButton* RetentionButton() const { return m_retention; }
    QComboBox* TagFilter() const { return m_tagFilter; }
    QCheckBox* ProtectedFilter() const { return m_protectedOnly; }
    ArchiveKeeping& Keeping() const { return *m_keeping; }
    QPushButton* VerifyButton() const { return m_verify; }
    QSlider* PositionSlider() const { return m_slider; }
    QLabel* TimeLabel() const { return m_time; }
    RecordingPlayer* Player() const { return m_player.get(); }
    DayField* FromField() const { return m_from; }
    DayField* ToField() const { return m_to; }
    WaveformSlider* Waveform() const { return m_slider; }
    QComboBox* SpeedBox() const { return m_speed; }
    QSlider* VolumeSlider() const { return m_volume; }

    // The statistics in place of the list (loading the charts module the
    // first time), or the list again.
    void ShowStatistics(bool shown);
    bool StatisticsShown() const;
    QPushButton* StatisticsButton() const { return m_showStatistics; }
    QComboBox* PeriodBox() const { return m_period; }
    QLabel* TotalsLabel() const { return m_totals; }
    StatisticsView* Statistics() const { return m_statistics.get(); }
    // The figures last drawn.
    const archive::ArchiveStatistics& ShownStatistics() const { return m_stats; }
    // A chart of the view as a PNG or SVG file (by the name's suffix); false
    // when it cannot be written.
    bool SaveChart(QWidget* chart, const QString& path);
    void CopyChart(QWidget* chart);
    // Tests: until the statistics and waveforms asked for are computed.
    void WaitForBackgroundWork();
    QString ArchiveFolder() const { return m_reader.ArchiveFolder(); }
    // The connection tags, protection, the retention's plan and the
    // statistics work on: the server's, or this computer's archive's; null
    // while neither is open.
    QSqlDatabase* KeepingDatabase();
    bool OnServer() const { return m_serverStore != nullptr; }
    // What the user may do: everything in the local archive, what the
    // server's roles give on a server.
    const archive::StoreRights& Rights() const { return m_rights; }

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
    // The retention rule's dialog; Run Now runs it at once.
    void OnRetention();
    // Checks the archive (every recording read) under the progress window,
    // with Cancel, and says what it found.
    void OnVerify();
    void SeekBy(qint64 ms);
    // The line under the list: the last outcome on this page (an archiving
    // run's too, told by the program).
    void ShowStatus(const QString& text);
    // The tag filter's choices from the archive's tags, keeping the one
    // chosen while it exists.
    void FillTagFilter();
    // One speed (of kSpeeds) or kVolumeStep faster or slower, louder or
    // quieter per step.
    void StepSpeed(int steps);
    void StepVolume(int steps);
    // Asks where and saves `chart`.
    void OnSaveChart(QWidget* chart);

signals:
    // Archive Calls was pressed: the card's calls are to be archived (the
    // page knows nothing of the card; the program connects this).
    void archiveCallsRequested();
    // The page is about to show its calls (the program brings Archive Calls
    // up to date).
    void aboutToShow();
    // New figures were drawn; the waveform of the recording playing was.
    void statisticsDrawn();
    void waveformDrawn();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The list queried again (the server's calls changed), the current call
    // kept current wherever it is now.
    void RefreshKeepingCurrent();
    void CreateControls();
    void UpdateCount();
    void ShowCount();
    // Play is offered for a call with a recording, or while one plays.
    void UpdatePlayButton();
    void RememberState();
    bool EnsurePlayer();
    void ShowTime(qint64 position, qint64 duration);
    bool OpenServer(const QString& conninfo);
    void ApplyRights();
    // What the player plays for `call`: the stored file, or for the server
    // the recording streamed into a private file. Empty with the status set.
    QString PlayablePath(const archive::ArchivedCall& call);
    bool EnsureStatisticsView();
    void RequestStatistics();
    void DrawStatistics();
    void RequestWaveform(const QString& recordingPath, const QString& storedName);
    void ApplySpeedAndVolume();

    QString m_archiveFolder;
    QString m_modulesFolder;
    archive::ArchiveReader m_reader;
    archive::ArchiveTableModel* m_model = nullptr;
    std::unique_ptr<RecordingPlayer> m_player;
    bool m_restoring = false;
    std::unique_ptr<StatisticsView> m_statistics;
    archive::ArchiveStatistics m_stats;
    // Each request's number: an answer to an older one is dropped.
    quint64 m_statsRequest = 0;
    quint64 m_waveformRequest = 0;
    // The statistics' queries and waveforms; waited for when the page goes.
    QThreadPool m_background;

    QLineEdit* m_search = nullptr;
    DayField* m_from = nullptr;
    DayField* m_to = nullptr;
    QComboBox* m_direction = nullptr;
    QCheckBox* m_recordedOnly = nullptr;
    QCheckBox* m_importantOnly = nullptr;
    QComboBox* m_tagFilter = nullptr;
    QCheckBox* m_protectedOnly = nullptr;
    QString m_restoredTag; // the remembered tag filter, until the tags are read
    QLabel* m_count = nullptr;
    QTableView* m_list = nullptr;
    QPushButton* m_play = nullptr;
    WaveformSlider* m_slider = nullptr;
    QComboBox* m_speed = nullptr;
    QSlider* m_volume = nullptr;
    QPushButton* m_showStatistics = nullptr;
    QStackedWidget* m_views = nullptr;
    QWidget* m_statisticsPage = nullptr;
    QComboBox* m_period = nullptr;
    QLabel* m_totals = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_archiveCalls = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_retention = nullptr;
    ArchiveKeeping* m_keeping = nullptr;
    QPushButton* m_verify = nullptr;
    QTimer* m_searchDelay = nullptr;

    QString m_server;
    bool m_serverSet = false;
    std::unique_ptr<archive::ServerPasswordSource> m_passwords;
    std::unique_ptr<archive::ServerCallStore> m_serverStore;
    archive::ServerListener* m_listener = nullptr;
    QTimer* m_liveDelay = nullptr;
    archive::StoreRights m_rights;
    bool m_mayArchive = true;
    bool m_mayDelete = true;
    QString m_whyNotArchive;
    QString m_whyNotDelete;
    QString m_playFolder;              // private (0700), for recordings streamed from the server
    QObject* m_noteDelegate = nullptr; // NoteDelegate (ArchivePage.cpp)
};

} // namespace kp
