#pragma once
// Playing one archived recording at a time, as the page needs it. The
// implementation (Qt Multimedia, which brings the sound system's libraries
// along) lives in a module of its own that is loaded on the first play, so
// that starting the program never maps it; this interface names no type of
// it. Events come back through plain callbacks on the user-interface thread.

#include <QString>

#include <functional>
#include <memory>

namespace kp {

class RecordingPlayer {
public:
    struct Events {
        std::function<void(qint64 ms)> position;
        std::function<void(qint64 ms)> duration;
        std::function<void(bool playing)> playing;
        std::function<void()> ended;                    // played to its end
        std::function<void(const QString& why)> failed; // cannot be played
    };

    virtual ~RecordingPlayer() = default;

    virtual void SetEvents(Events events) = 0;
    // Loads `path` (stopping what played before) and starts playing it.
    virtual void Play(const QString& path) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    virtual void Seek(qint64 ms) = 0;
    virtual bool IsPlaying() const = 0;
    virtual qint64 Position() const = 0;
    virtual qint64 Duration() const = 0;
    virtual QString Source() const = 0;
    // Playback speed (1 normal; the page offers 0.5 to 2) and loudness (0
    // silent .. 1 full), kept for the recordings played after.
    virtual void SetRate(double rate) = 0;
    virtual double Rate() const = 0;
    virtual void SetVolume(double volume) = 0;
    virtual double Volume() const = 0;
};

// The module's one exported function: a new player (owned by the caller).
using CreateRecordingPlayerFunction = RecordingPlayer* (*)();
inline constexpr char kCreateRecordingPlayerSymbol[] = "kp_create_recording_player";
inline constexpr char kPlayerModuleFileName[] = "libkovparlex-player.so";

// Loads the player module from beside the program (or `moduleFolder`) and
// makes a player; null with *error saying why (the module is missing or
// broken).
std::unique_ptr<RecordingPlayer> LoadRecordingPlayer(QString* error, const QString& moduleFolder = {});

} // namespace kp
