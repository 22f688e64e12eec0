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
    m_events = {};
    m_player->stop();
}

void MultimediaPlayer::Play(const QString& path)
{
    m_source = path;
    m_player->stop();
    m_player->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    m_player->play();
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
