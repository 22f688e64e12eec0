/*
 * Declares a RecordingPlayer that wraps a QMediaPlayer and its QAudioOutput, both made in the
 * constructor.
 */
#pragma once
// The recording player on Qt Multimedia (built into the player module only).

#include "archive/page/RecordingPlayer.h"

#include <QObject>

// Declared only, so that including this header does not pull in the Qt Multimedia headers.
class QAudioOutput;
class QMediaPlayer;

namespace kp {

class MultimediaPlayer : public QObject, public RecordingPlayer {
    Q_OBJECT
public:
    MultimediaPlayer();
    ~MultimediaPlayer() override;

    void SetEvents(Events events) override { m_events = std::move(events); }
    void Play(const QString& path) override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Seek(qint64 ms) override;
    bool IsPlaying() const override;
    qint64 Position() const override;
    qint64 Duration() const override;
    QString Source() const override { return m_source; }
    void SetRate(double rate) override;
    double Rate() const override { return m_rate; }
    void SetVolume(double volume) override;
    double Volume() const override;

private:
    // Both are children of this object, which deletes them; no delete is needed.
    QMediaPlayer* m_player;
    QAudioOutput* m_output;
    Events m_events;
    QString m_source;
    // Kept here because Play sets it again after changing the source.
    double m_rate = 1.0;
};

} // namespace kp
