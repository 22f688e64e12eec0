#pragma once
// The program's diagnostic log: one line per event, naming the source file and
// line, the writing thread, the local date and time and the level.
//
//   LOG_TRACE("Failed to create the MMF %s\n", name);   // written at level 2
//   LOG_ERROR("Running on: %s", description);           // written at level 1 and 2
//
// Formats are narrow ASCII literals in the printf style of the platform the
// program grew up on: %s takes a string (QString, QStringView, QLatin1String,
// const char* as UTF-8), %d and %i a signed and %u, %x and %X an unsigned
// 32-bit integer, %c a character code, %% a percent sign; flags '-', '0', '#',
// a width and a precision are accepted. A format that does not match its
// arguments does not compile. The arguments themselves are never read as
// formats, so a '%' in a path is written as it is.
//
// `theLogFile` is constant-initialised and never destroyed, so it may be used
// from any static constructor or destructor of the program.

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include <pthread.h>

namespace kp {

// Id of the calling thread as the system knows it (the kernel's thread id):
// what log lines and lock owners show.
std::uint32_t CurrentThreadId();

// Base name of a source path: the text after its last '/' or '\', or the
// whole text when it has neither.
QString SourceBaseName(QStringView path);

namespace logfmt {

enum class ArgKind : unsigned char { String, Integer };

template<typename T>
constexpr bool kIsStringArg = std::is_same_v<T, QString> || std::is_same_v<T, QStringView> ||
    std::is_same_v<T, QLatin1StringView> || std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
    std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;

template<typename T>
constexpr bool kIsIntegerArg = (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4) ||
    (std::is_enum_v<T> && sizeof(T) <= 4);

template<typename T> constexpr ArgKind KindOf()
{
    static_assert(kIsStringArg<T> || kIsIntegerArg<T>,
                  "log arguments are strings (for %s) or integers of at most 32 bits "
                  "(for %d, %i, %u, %x, %X, %c)");
    return kIsStringArg<T> ? ArgKind::String : ArgKind::Integer;
}

// Not constexpr on purpose: reaching it during constant evaluation is what
// turns a bad format into a compile error, and its name tells why.
void log_format_does_not_match_its_arguments();

// Walks a format and checks every conversion against the argument kinds.
// Kept in step with the formatter in LogFile.cpp.
template<std::size_t N> consteval void CheckFormat(const char* f, const std::array<ArgKind, N>& kinds)
{
    std::size_t used = 0;
    for (std::size_t i = 0; f[i] != '\0'; ++i) {
        if (f[i] != '%')
            continue;
        ++i;
        if (f[i] == '%')
            continue;
        while (f[i] == '-' || f[i] == '0' || f[i] == '#')
            ++i;
        while (f[i] >= '0' && f[i] <= '9')
            ++i;
        if (f[i] == '.') {
            ++i;
            while (f[i] >= '0' && f[i] <= '9')
                ++i;
        }
        if (f[i] == 'l' || f[i] == 'h')
            ++i;
        ArgKind want;
        switch (f[i]) {
        case 's':
            want = ArgKind::String;
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'c':
            want = ArgKind::Integer;
            break;
        default:
            log_format_does_not_match_its_arguments(); // unknown conversion
            return;
        }
        if (used >= N || kinds[used] != want)
            log_format_does_not_match_its_arguments();
        ++used;
    }
    if (used != N)
        log_format_does_not_match_its_arguments(); // arguments left over
}

template<typename... Args> struct Format {
    template<std::size_t L>
    consteval Format(const char (&text)[L]) // NOLINT: implicit on purpose
        : text(text)
    {
        CheckFormat<sizeof...(Args)>(text, std::array<ArgKind, sizeof...(Args)>{KindOf<Args>()...});
    }
    const char* text;
};

// One argument, ready for the formatter.
struct Arg {
    ArgKind kind;
    std::uint32_t bits = 0; // integers: the 32-bit pattern
    QString text;           // strings
};

template<typename T> Arg MakeArg(const T& v)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, QString>)
        return Arg{ArgKind::String, 0, v};
    else if constexpr (std::is_same_v<D, QStringView> || std::is_same_v<D, QLatin1StringView>)
        return Arg{ArgKind::String, 0, v.toString()};
    else if constexpr (std::is_array_v<T>)
        return Arg{ArgKind::String, 0, QString::fromUtf8(v)};
    else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>)
        return Arg{ArgKind::String, 0, v ? QString::fromUtf8(v) : QString()};
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>)
        return Arg{ArgKind::String, 0, QString::fromUtf8(v.data(), qsizetype(v.size()))};
    else
        return Arg{ArgKind::Integer, static_cast<std::uint32_t>(v), {}};
}

// Formats `format` with `args`. The result is cut at the platform
// formatter's limit of 1023 characters, never inside a surrogate pair.
QString FormatMessage(const char* format, const Arg* args, std::size_t count);

} // namespace logfmt
} // namespace kp

class CLogFile {
public:
    enum Level : int { Off = 0, ErrorsOnly = 1, Everything = 2 };

    // Where a line comes from; the macros fill it in.
    struct Site {
        const char* file;
        int line;
    };

    // Local date and time as the line shows them.
    struct Clock {
        int year, month, day, hour, minute, second;
    };
    using ClockFunction = Clock (*)();
    using ThreadIdFunction = std::uint32_t (*)();

    constexpr CLogFile() = default;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Both files go to the folder given by the directory part of `folder`:
    // "/x/Log/" puts them in /x/Log, "/x/Log" in /x.
    void SetFolder(const QString& folder);
    void SetLevel(int level) { m_level.store(level, std::memory_order_relaxed); }
    void SetSizeLimit(int bytes) { m_sizeLimit.store(bytes, std::memory_order_relaxed); }

    int Level() const
    {
        const CLogFile* target = m_forward.load(std::memory_order_acquire);
        return target ? target->Level() : m_level.load(std::memory_order_relaxed);
    }
    QString LogPath() const;
    QString RotatedPath() const;

    // A copy of the log inside a loaded module hands its lines to the
    // program's log and follows its level instead of writing files of its
    // own: one writer keeps the lines in order and rotates the file alone.
    // Null: written here.
    void ForwardTo(CLogFile* target) { m_forward.store(target == this ? nullptr : target, std::memory_order_release); }

    // A fixed clock and thread id for tests; null restores the real ones.
    void SetClockForTests(ClockFunction clock) { m_clock.store(clock); }
    void SetThreadIdForTests(ThreadIdFunction threadId) { m_threadId.store(threadId); }

    template<typename... Args>
    void Trace(Site site, kp::logfmt::Format<std::decay_t<Args>...> format, const Args&... args)
    {
        Emit(false, site, format.text, args...);
    }
    template<typename... Args>
    void Error(Site site, kp::logfmt::Format<std::decay_t<Args>...> format, const Args&... args)
    {
        Emit(true, site, format.text, args...);
    }

private:
    struct Paths;

    bool Wanted(bool error) const
    {
        const int level = Level();
        return level == 2 || (level == 1 && error);
    }

    template<typename... Args> void Emit(bool error, Site site, const char* format, const Args&... args)
    {
        if (!Wanted(error))
            return;
        const int savedErrno = errno; // the caller's error code survives the call
        if constexpr (sizeof...(Args) == 0) {
            Write(error, site, format, nullptr, 0);
        } else {
            const kp::logfmt::Arg packed[] = {kp::logfmt::MakeArg(args)...};
            Write(error, site, format, packed, sizeof...(Args));
        }
        errno = savedErrno;
    }

    void Write(bool error, Site site, const char* format, const kp::logfmt::Arg* args, std::size_t count);
    void WriteMessage(bool error, Site site, const QString& message);
    void WriteLine(const QString& line);

    // Everything here is constant-initialised and trivially destructible, so
    // the object outlives every other static object of the program.
    pthread_mutex_t m_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    Paths* m_paths = nullptr; // replaced under the lock, never freed at exit
    std::atomic<int> m_sizeLimit{1048576};
    std::atomic<int> m_level{0};
    std::atomic<ClockFunction> m_clock{nullptr};
    std::atomic<ThreadIdFunction> m_threadId{nullptr};
    std::atomic<CLogFile*> m_forward{nullptr};
};

static_assert(std::is_trivially_destructible_v<CLogFile>);

extern constinit CLogFile theLogFile;

#define LOG_TRACE(...) theLogFile.Trace(CLogFile::Site{__FILE__, __LINE__}, __VA_ARGS__)
#define LOG_ERROR(...) theLogFile.Error(CLogFile::Site{__FILE__, __LINE__}, __VA_ARGS__)
