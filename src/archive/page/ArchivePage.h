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
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableView;
class QTimer;

namespace kp {

class DayField;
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
    QPushButton* PlayButton() const { return m_play; }
    QPushButton* ArchiveCallsButton() const { return m_archiveCalls; }
    QSlider* PositionSlider() const { return m_slider; }
    QLabel* TimeLabel() const { return m_time; }
    RecordingPlayer* Player() const { return m_player.get(); }
    DayField* FromField() const { return m_from; }
    DayField* ToField() const { return m_to; }
    QString ArchiveFolder() const { return m_reader.ArchiveFolder(); }

    // The selected calls' ids in list order, or all the list shows when none
    // is selected.
    QList<qint64> TargetIds() const;

    // The status line: the last outcome on this page (an archiving run's
    // too, told by the program).
    void ShowStatus(const QString& text);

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
    // Play is offered for a call with a recording, or while one plays.
    void UpdatePlayButton();
    void RememberState();
    bool EnsurePlayer();
    void ShowTime(qint64 position, qint64 duration);

    QString m_archiveFolder;
    QString m_modulesFolder;
    archive::ArchiveReader m_reader;
    archive::ArchiveTableModel* m_model = nullptr;
    std::unique_ptr<RecordingPlayer> m_player;
    bool m_restoring = false;

    QLineEdit* m_search = nullptr;
    DayField* m_from = nullptr;
    DayField* m_to = nullptr;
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
};

} // namespace kp
