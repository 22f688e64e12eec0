#pragma once
// The recording player on GStreamer's playbin (built into the player module
// only). Speed changes go through the scaletempo filter, so the pitch stays.

#include "archive/page/RecordingPlayer.h"

#include <QObject>
#include <QTimer>

namespace kp {

class GStreamerPlayer : public QObject, public RecordingPlayer {
    Q_OBJECT
public:
    // `sinkDescription` (a gst-launch description of a bin) replaces the
    // sound device; empty plays to the desktop's default output.
    explicit GStreamerPlayer(QString sinkDescription = {});
    ~GStreamerPlayer() override;

    void SetEvents(Events events) override { m_events = std::move(events); }
    void Play(const QString& path) override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Seek(qint64 ms) override;
    bool IsPlaying() const override { return m_playing; }
    qint64 Position() const override;
    qint64 Duration() const override { return m_duration; }
    QString Source() const override { return m_source; }
    void SetRate(double rate) override;
    double Rate() const override { return m_rate; }
    void SetVolume(double volume) override;
    double Volume() const override { return m_volume; }

private:
    void Poll();
    void Fail(const QString& why);
    void TearDown();
    void StartFromReady();
    void SeekTo(qint64 ms);
    void QueryDuration();
    void SetPlaying(bool playing);

    QString m_sinkDescription;
    void* m_pipeline = nullptr; // GstElement*, kept out of this header
    QTimer m_poll;
    Events m_events;
    QString m_source;
    double m_rate = 1.0;
    double m_volume = 1.0;
    qint64 m_duration = 0;
    qint64 m_position = 0;
    qint64 m_pendingSeek = -1;
    bool m_prerolled = false;
    bool m_wantPlaying = false;
    bool m_playing = false;
    bool m_ended = false;
};

} // namespace kp
