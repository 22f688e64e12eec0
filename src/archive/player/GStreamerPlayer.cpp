/*
 * Plays one recording at a time through a playbin pipeline and tells the owner about it through
 * m_events. Play builds a new pipeline and asks for the paused state; that completes later, as a
 * message on the pipeline's bus. The m_poll timer calls Poll, which empties the bus, makes any
 * waiting seek, moves on to playing and reports the position. m_prerolled says whether the
 * pipeline can be seeked now, m_wantPlaying whether it should play once it can, and m_pendingSeek
 * holds a position asked for too early, or -1. Pipeline errors and failed set-up both end in Fail,
 * which drops the pipeline but keeps the source.
 */
#include "archive/player/GStreamerPlayer.h"

#include <QFileInfo>
#include <QUrl>

#include <gst/gst.h>

namespace kp {

namespace {

GstElement* Pipeline(void* pipeline)
{
    return static_cast<GstElement*>(pipeline);
}

// Once per process; a failure (no usable registry) is kept and said on
// every play.
bool InitGStreamer(QString* why)
{
    static QString failure;
    // The static makes later calls reuse the first result. The reason is copied out on every call,
    // so on success the caller's string becomes empty.
    static const bool ok = [] {
        GError* error = nullptr;
        const bool done = gst_init_check(nullptr, nullptr, &error);
        if (!done)
            failure = error ? QString::fromUtf8(error->message) : QStringLiteral("GStreamer cannot start");
        g_clear_error(&error);
        return done;
    }();
    *why = failure;
    return ok;
}

} // namespace

GStreamerPlayer::GStreamerPlayer(QString sinkDescription) : m_sinkDescription(std::move(sinkDescription))
{
    // The bus is read on the user-interface thread, so every event arrives
    // there; 40 ms keeps the position smooth without busy polling.
    m_poll.setInterval(40);
    connect(&m_poll, &QTimer::timeout, this, &GStreamerPlayer::Poll);
}

GStreamerPlayer::~GStreamerPlayer()
{
    // With the callbacks gone first, nothing done during the teardown can reach the owner.
    m_events = {};
    TearDown();
}

// Returns to having no pipeline, and does no harm if there is none. An element must be in the NULL
// state before its last reference goes, hence the order. Source, rate, volume, duration and
// position are kept.
void GStreamerPlayer::TearDown()
{
    m_poll.stop();
    if (GstElement* pipeline = Pipeline(m_pipeline)) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    m_pipeline = nullptr;
    m_prerolled = false;
    m_wantPlaying = false;
    m_pendingSeek = -1;
}

void GStreamerPlayer::Fail(const QString& why)
{
    // The pipeline is gone before the owner hears of the failure, so the callback finds the player
    // idle. As m_source survives, a later Resume plays the recording again from a new pipeline.
    TearDown();
    SetPlaying(false);
    if (m_events.failed)
        m_events.failed(why);
}

// Reports changes only, so callers may repeat the same state freely. m_playing is set before the
// callback, so IsPlaying already agrees with what is being reported.
void GStreamerPlayer::SetPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    if (m_events.playing)
        m_events.playing(playing);
}

void GStreamerPlayer::Play(const QString& path)
{
    TearDown();
    SetPlaying(false);
    m_source = path;
    m_duration = 0;
    m_position = 0;
    m_ended = false;

    QString why;
    if (!InitGStreamer(&why))
        return Fail(why);
    GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
    if (!pipeline)
        return Fail(QStringLiteral("GStreamer's playbin is missing (gstreamer1.0-plugins-base)"));
    // A new element has a floating reference; sinking it makes the reference ours, to be released
    // in TearDown. It is stored before the next steps that can fail, so that Fail also frees the
    // pipeline.
    m_pipeline = gst_object_ref_sink(pipeline);
    // Without the tempo filter a rated seek resamples, and the voice's pitch
    // would follow the speed.
    GstElement* tempo = gst_element_factory_make("scaletempo", nullptr);
    if (!tempo)
        return Fail(QStringLiteral("GStreamer's scaletempo is missing (gstreamer1.0-plugins-good)"));
    // The URI must be absolute and percent-encoded, so a space in a file name becomes %20.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    g_object_set(pipeline, "uri", uri.constData(), "audio-filter", tempo, "volume", m_volume, nullptr);
    if (!m_sinkDescription.isEmpty()) {
        GError* error = nullptr;
        // TRUE gives the bin ghost pads for its unlinked pads, which playbin needs to connect it
        // as its audio sink.
        GstElement* sink = gst_parse_bin_from_description(m_sinkDescription.toUtf8().constData(), TRUE, &error);
        if (!sink) {
            const QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("no sink");
            g_clear_error(&error);
            return Fail(message);
        }
        g_object_set(pipeline, "audio-sink", sink, nullptr);
    }
    m_poll.start();
    StartFromReady();
}

// Prerolls paused first, so that the speed's seek is made before a single
// sample is heard, then plays.
void GStreamerPlayer::StartFromReady()
{
    m_wantPlaying = true;
    m_prerolled = false;
    if (gst_element_set_state(Pipeline(m_pipeline), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        Poll(); // the bus holds the reason
}

// Runs on each timer tick and directly from StartFromReady when the state change fails at once.
// gst_bus_pop does not wait, so the loop ends when the bus is empty. Each popped message is ours
// to release.
void GStreamerPlayer::Poll()
{
    GstElement* pipeline = Pipeline(m_pipeline);
    if (!pipeline)
        return;
    GstBus* bus = gst_element_get_bus(pipeline);
    while (GstMessage* message = gst_bus_pop(bus)) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const QString why = error ? QString::fromUtf8(error->message) : QStringLiteral("playback failed");
            g_clear_error(&error);
            // Returning here skips the releases at the end of the loop and of the method, so both
            // are made before Fail. The error text was copied before its GError was freed.
            gst_message_unref(message);
            gst_object_unref(bus);
            return Fail(why);
        }
        case GST_MESSAGE_EOS:
            // Ready again: playing after the end starts from the beginning.
            gst_element_set_state(pipeline, GST_STATE_READY);
            m_prerolled = false;
            m_wantPlaying = false;
            m_ended = true;
            m_position = m_duration;
            SetPlaying(false);
            if (m_events.position)
                m_events.position(m_position);
            if (m_events.ended)
                m_events.ended();
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            QueryDuration();
            break;
        case GST_MESSAGE_ASYNC_DONE:
            QueryDuration();
            // This message also follows every flushing seek, so the flag lets only the first one
            // after loading through. It is set before SeekTo, or the seek's own message would
            // start this step again. At rate 1.5 with no position waiting, a seek to 0 is still
            // made, as only a seek carries the rate.
            if (!m_prerolled) {
                m_prerolled = true;
                if (m_pendingSeek >= 0 || m_rate != 1.0)
                    SeekTo(m_pendingSeek >= 0 ? m_pendingSeek : 0);
                m_pendingSeek = -1;
                if (m_wantPlaying)
                    gst_element_set_state(pipeline, GST_STATE_PLAYING);
            }
            break;
        case GST_MESSAGE_STATE_CHANGED:
            // The elements inside the pipeline post their own state changes on the same bus; only
            // the pipeline's own state counts as playing.
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
                GstState state = GST_STATE_NULL;
                gst_message_parse_state_changed(message, nullptr, &state, nullptr);
                SetPlaying(state == GST_STATE_PLAYING);
            }
            break;
        default:
            break;
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    if (m_playing) {
        const qint64 before = m_position;
        m_position = Position();
        if (m_position != before && m_events.position)
            m_events.position(m_position);
    }
}

void GStreamerPlayer::QueryDuration()
{
    gint64 ns = 0;
    // A length that is not known yet leaves m_duration alone; later messages ask again.
    // Nanoseconds become milliseconds: 2500000000 gives 2500.
    if (!gst_element_query_duration(Pipeline(m_pipeline), GST_FORMAT_TIME, &ns) || ns <= 0)
        return;
    const qint64 ms = ns / GST_MSECOND;
    if (ms == m_duration)
        return;
    m_duration = ms;
    if (m_events.duration)
        m_events.duration(ms);
}

void GStreamerPlayer::SeekTo(qint64 ms)
{
    // A flushing seek carries the rate; scaletempo reads it from the new
    // segment and stretches the samples instead of resampling them.
    gst_element_seek(Pipeline(m_pipeline), m_rate, GST_FORMAT_TIME,
                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET, ms * GST_MSECOND,
                     GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
}

void GStreamerPlayer::Pause()
{
    if (!m_pipeline)
        return;
    // Clearing this stops Poll from going on to playing if the preroll is still under way.
    m_wantPlaying = false;
    gst_element_set_state(Pipeline(m_pipeline), GST_STATE_PAUSED);
}

// Takes one of three ways: with no pipeline it plays the last source anew, after a stop or the end
// it prerolls the existing pipeline again, and when merely paused it just continues.
void GStreamerPlayer::Resume()
{
    if (!m_pipeline) {
        if (!m_source.isEmpty())
            Play(m_source);
        return;
    }
    if (!m_prerolled) {
        m_ended = false;
        StartFromReady();
        return;
    }
    m_wantPlaying = true;
    gst_element_set_state(Pipeline(m_pipeline), GST_STATE_PLAYING);
}

// Keeps the pipeline in the ready state, so that Resume can start it again without building a new
// one. Any waiting seek is dropped, so that start is from the beginning.
void GStreamerPlayer::Stop()
{
    if (!m_pipeline)
        return;
    gst_element_set_state(Pipeline(m_pipeline), GST_STATE_READY);
    m_prerolled = false;
    m_wantPlaying = false;
    m_pendingSeek = -1;
    m_position = 0;
    SetPlaying(false);
}

void GStreamerPlayer::Seek(qint64 ms)
{
    if (!m_pipeline)
        return;
    // With a duration of 60000, a seek to 75000 goes to 60000. While the duration is unknown there
    // is no upper limit.
    ms = qBound<qint64>(0, ms, m_duration > 0 ? m_duration : ms);
    m_position = ms;
    if (m_prerolled) {
        SeekTo(ms);
    } else {
        // Not loaded yet, or after its end: seek once prerolled, paused
        // unless it was about to play.
        m_pendingSeek = ms;
        if (m_ended) {
            m_ended = false;
            gst_element_set_state(Pipeline(m_pipeline), GST_STATE_PAUSED);
        }
    }
    if (m_events.position)
        m_events.position(ms);
}

qint64 GStreamerPlayer::Position() const
{
    gint64 ns = 0;
    // Falls back to the last known position when the pipeline cannot answer, as before prerolling
    // or after the end.
    if (m_pipeline && m_prerolled && gst_element_query_position(Pipeline(m_pipeline), GST_FORMAT_TIME, &ns) && ns >= 0)
        return ns / GST_MSECOND;
    return m_position;
}

void GStreamerPlayer::SetRate(double rate)
{
    // A rate of 5 becomes 4. A prerolled pipeline takes it at once by a seek to where it is;
    // otherwise Poll applies it after prerolling.
    m_rate = qBound(0.25, rate, 4.0);
    if (m_pipeline && m_prerolled)
        SeekTo(Position());
}

void GStreamerPlayer::SetVolume(double volume)
{
    // Kept as well as set, because Play hands it to each new pipeline.
    m_volume = qBound(0.0, volume, 1.0);
    if (m_pipeline)
        g_object_set(Pipeline(m_pipeline), "volume", m_volume, nullptr);
}

} // namespace kp

// The module's one entry point, looked up by name when the first call plays.
extern "C" __attribute__((visibility("default"))) kp::RecordingPlayer* kp_create_recording_player()
{
    return new kp::GStreamerPlayer();
}
