/*
 * Passes the player's calls on to a QMediaPlayer that sounds through a QAudioOutput. The
 * constructor connects its signals to lambdas that call the matching callback in m_events, each
 * checked first because the owner may leave it unset. State is read back from the Qt objects; only
 * the source path and rate are kept here.
 */
#include "archive/player/MultimediaPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace kp {

MultimediaPlayer::MultimediaPlayer() : m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (m_events.position)
            m_events.position(ms);
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        if (m_events.duration)
            m_events.duration(ms);
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        if (m_events.playing)
            m_events.playing(state == QMediaPlayer::PlayingState);
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia && m_events.ended)
            m_events.ended();
        else if (status == QMediaPlayer::InvalidMedia && m_events.failed)
            m_events.failed(m_player->errorString());
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& why) {
        if (m_events.failed)
            m_events.failed(why);
    });
}

MultimediaPlayer::~MultimediaPlayer()
{
    // Stopping can emit a state change, so the callbacks are dropped first and the owner is not
    // called while this object is being destroyed.
    m_events = {};
    m_player->stop();
}

void MultimediaPlayer::Play(const QString& path)
{
    m_source = path;
    m_player->stop();
    // The path is made absolute first, since a relative one would give a relative URL.
    m_player->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    // A new source starts at the normal rate.
    m_player->setPlaybackRate(m_rate);
    m_player->play();
}

// The clamped rate is kept in m_rate so that Play can set it again for the next source.
void MultimediaPlayer::SetRate(double rate)
{
    // Qt 6.4's GStreamer backend changes the rate by a rated seek and has no
    // tempo filter in its pipeline, so the pitch follows the speed there.
    m_rate = qBound(0.25, rate, 4.0);
    m_player->setPlaybackRate(m_rate);
}

void MultimediaPlayer::SetVolume(double volume)
{
    m_output->setVolume(float(qBound(0.0, volume, 1.0)));
}

double MultimediaPlayer::Volume() const
{
    // The output holds a float, so a volume set as 0.3 comes back as about 0.30000001; do not
    // compare it exactly.
    return m_output->volume();
}

void MultimediaPlayer::Pause()
{
    m_player->pause();
}

void MultimediaPlayer::Resume()
{
    m_player->play();
}

void MultimediaPlayer::Stop()
{
    m_player->stop();
}

void MultimediaPlayer::Seek(qint64 ms)
{
    // With a duration of 60000, 75000 becomes 60000; an unknown duration sets no upper limit.
    m_player->setPosition(qBound<qint64>(0, ms, m_player->duration() > 0 ? m_player->duration() : ms));
}

bool MultimediaPlayer::IsPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

qint64 MultimediaPlayer::Position() const
{
    return m_player->position();
}

qint64 MultimediaPlayer::Duration() const
{
    return m_player->duration();
}

} // namespace kp

// The module's one entry point, looked up by name when the first call plays.
extern "C" __attribute__((visibility("default"))) kp::RecordingPlayer* kp_create_recording_player()
{
    return new kp::MultimediaPlayer();
}
