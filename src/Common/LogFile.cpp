/*
 * Turns a printf-style format and its packed arguments into one log line and appends it to a file
 * as little-endian UTF-16. Write expands the message before any lock is taken, then passes it to
 * the forward target if one is set, or else to this object. WriteMessage adds the site, thread,
 * time and level while holding m_lock, and WriteLine, still under that lock, appends the bytes and
 * rotates the file. Until SetFolder has supplied the paths, WriteLine drops the line.
 */
#include "Common/LogFile.h"

#include <QFile>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

constinit CLogFile theLogFile;

namespace kp {

std::uint32_t CurrentThreadId()
{
    return static_cast<std::uint32_t>(::gettid());
}

QString SourceBaseName(QStringView path)
{
    // A missing separator gives -1, so cut + 1 is 0 and the whole text is kept.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1).toString();
}

namespace logfmt {

void log_format_does_not_match_its_arguments() { }

namespace {

constexpr qsizetype kMessageLimit = 1023; // the platform formatter's buffer, less its terminator

// One parsed conversion. A precision of -1 means none was given, which differs from 0: "%.0s"
// prints nothing, "%s" the whole string.
struct FieldFormat {
    bool left = false;
    bool zero = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
};

// The width is a minimum, so a longer body is never cut. Left-aligned fields are filled with
// spaces whatever `fill` says.
void Pad(QString& out, const QString& body, const FieldFormat& field, QChar fill = u' ')
{
    const qsizetype padding = field.width > body.size() ? field.width - body.size() : 0;
    if (field.left) {
        out += body;
        out += QString(padding, u' ');
    } else {
        out += QString(padding, fill);
        out += body;
    }
}

void FormatInteger(QString& out, std::uint32_t bits, char conversion, const FieldFormat& field)
{
    QString sign;
    QString digits;
    QString prefix;
    switch (conversion) {
    case 'd':
    case 'i': {
        const auto value = static_cast<std::int32_t>(bits);
        if (value < 0)
            sign = QStringLiteral("-");
        // Widened to 64 bits before negating, because the magnitude of -2147483648 does not fit in
        // 32 signed bits.
        digits = QString::number(value < 0 ? -static_cast<std::int64_t>(value) : value);
        break;
    }
    case 'u':
        digits = QString::number(bits);
        break;
    default: // x, X
        digits = QString::number(bits, 16);
        if (conversion == 'X')
            digits = digits.toUpper();
        if (field.alternate && bits != 0)
            prefix = conversion == 'X' ? QStringLiteral("0X") : QStringLiteral("0x");
        break;
    }
    // For integers the precision is a minimum digit count, and the sign is not counted: -42 with
    // "%.5d" gives "-00042".
    if (field.precision >= 0 && digits.size() < field.precision)
        digits.prepend(QString(field.precision - digits.size(), u'0'));
    // Zero filling gives way to '-' and to an explicit precision. The zeros go in front of the
    // digits but behind sign and prefix: 31 with "%#08x" has a body of 4 ("0x" and "1f"), gets 4
    // zeros and becomes "0x00001f".
    if (field.zero && !field.left && field.precision < 0) {
        const qsizetype body = sign.size() + prefix.size() + digits.size();
        if (field.width > body)
            digits.prepend(QString(field.width - body, u'0'));
    }
    Pad(out, sign + prefix + digits, field);
}

} // namespace

// Makes one pass over the format. `literal` marks the start of plain text not yet copied; it is
// flushed at each '%' and once more at the end, so UTF-8 sequences are decoded in whole runs and
// not byte by byte.
QString FormatMessage(const char* format, const Arg* args, std::size_t count)
{
    QString out;
    std::size_t next = 0;
    const char* literal = format;
    auto flushLiteral = [&](const char* end) {
        if (end > literal)
            out += QString::fromUtf8(literal, end - literal);
    };
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            ++p;
            continue;
        }
        flushLiteral(p);
        ++p;
        if (*p == '%') {
            out += u'%';
            literal = ++p;
            continue;
        }
        FieldFormat field;
        for (;; ++p) {
            if (*p == '-')
                field.left = true;
            else if (*p == '0')
                field.zero = true;
            else if (*p == '#')
                field.alternate = true;
            else
                break;
        }
        // The clamp keeps the multiplication from overflowing on long digit runs and bounds the
        // padding: 99999 goes 9, 99, 999, 4096, 4096.
        while (*p >= '0' && *p <= '9')
            field.width = std::min(field.width * 10 + (*p++ - '0'), 4096);
        if (*p == '.') {
            ++p;
            field.precision = 0;
            while (*p >= '0' && *p <= '9')
                field.precision = std::min(field.precision * 10 + (*p++ - '0'), 4096);
        }
        // The length letter has no effect, since integer arguments are already packed as 32 bits.
        if (*p == 'l' || *p == 'h')
            ++p;
        const char conversion = *p;
        if (conversion == '\0')
            break;
        ++p;
        literal = p;
        // The format was checked against the arguments at compile time; this
        // only guards a caller that went around the check.
        if (next >= count)
            continue;
        const Arg& arg = args[next++];
        switch (conversion) {
        case 's': {
            const QString text = arg.kind == ArgKind::String ? arg.text : QString();
            // For strings the precision is a maximum: "abcdef" with "%-5.3s" gives "abc" and two
            // spaces.
            Pad(out, field.precision >= 0 ? text.left(field.precision) : text, field);
            break;
        }
        case 'c':
            Pad(out, QString(QChar(char16_t(arg.bits))), field);
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            FormatInteger(out, arg.kind == ArgKind::Integer ? arg.bits : 0, conversion, field);
            break;
        default:
            break;
        }
        // Anything further would be cut off below, so this leaves the outer loop. `literal` equals
        // `p` here, and the last flush adds nothing.
        if (out.size() > kMessageLimit)
            break;
    }
    flushLiteral(p);
    if (out.size() > kMessageLimit) {
        out.truncate(kMessageLimit);
        // When the cut falls between two surrogates, the last kept unit is half a character;
        // dropping it leaves 1022 units.
        if (out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

} // namespace logfmt
} // namespace kp

// Kept behind a plain pointer so that CLogFile itself can stay constant-initialised and trivially
// destructible.
struct CLogFile::Paths {
    QString logPath;
    QString rotatedPath;
    QByteArray logFile; // encoded for the file system
    QByteArray rotatedFile;
};

namespace {

class Guard {
public:
    explicit Guard(pthread_mutex_t* m) : m_m(m) { pthread_mutex_lock(m_m); }
    ~Guard() { pthread_mutex_unlock(m_m); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    pthread_mutex_t* m_m;
};

CLogFile::Clock LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The C library counts years from 1900 and months from 0.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

QString TwoDigits(int v)
{
    return QString::number(v % 100).rightJustified(2, u'0');
}

} // namespace

void CLogFile::SetFolder(const QString& folder)
{
    // Drive and directory of the path: everything up to its last separator.
    const QString dir = folder.left(folder.lastIndexOf(u'/') + 1);
    // The new record is built before locking; only the swap and the delete of the old one need the
    // lock.
    auto* paths = new Paths;
    paths->logPath = dir + QStringLiteral("KovParlex_Log.log");
    paths->rotatedPath = dir + QStringLiteral("KovParlex_Log.old");
    paths->logFile = QFile::encodeName(paths->logPath);
    paths->rotatedFile = QFile::encodeName(paths->rotatedPath);
    Guard guard(&m_lock);
    delete m_paths;
    m_paths = paths;
}

QString CLogFile::LogPath() const
{
    // Locking changes the mutex, hence the cast in a const method. The string is copied while the
    // lock is held, so it stays valid after SetFolder deletes the record.
    Guard guard(const_cast<pthread_mutex_t*>(&m_lock));
    return m_paths ? m_paths->logPath : QString();
}

QString CLogFile::RotatedPath() const
{
    Guard guard(const_cast<pthread_mutex_t*>(&m_lock));
    return m_paths ? m_paths->rotatedPath : QString();
}

void CLogFile::Write(bool error, Site site, const char* format, const kp::logfmt::Arg* args, std::size_t count)
{
    QString message = kp::logfmt::FormatMessage(format, args, count);
    // WriteMessage ends the line itself, so one trailing newline from the format is dropped to
    // avoid an empty line.
    if (!message.isEmpty() && message.back() == u'\n')
        message.chop(1);
    if (CLogFile* target = m_forward.load(std::memory_order_acquire))
        target->WriteMessage(error, site, message);
    else
        WriteMessage(error, site, message);
}

void CLogFile::WriteMessage(bool error, Site site, const QString& message)
{
    // Time, thread and the file itself are taken under the lock, so lines land
    // whole and in order.
    Guard guard(&m_lock);
    // Each hook is loaded once into a local, so resetting it to null in between cannot cause a
    // null call.
    const ClockFunction clock = m_clock.load();
    const Clock now = clock ? clock() : LocalNow();
    const ThreadIdFunction threadId = m_threadId.load();
    const std::uint32_t tid = threadId ? threadId() : kp::CurrentThreadId();

    // A finished line looks like "Main.cpp(42):", tab, "(TID 1F3) 03/09/24 14:05:07", tab,
    // "Trace:", tab, message.
    QString line = kp::SourceBaseName(QString::fromUtf8(site.file));
    line += u'(' + QString::number(site.line) + QStringLiteral("):\t(TID ") + QString::number(tid, 16).toUpper() +
        QStringLiteral(") ");
    line += TwoDigits(now.month) + u'/' + TwoDigits(now.day) + u'/' + TwoDigits(now.year) + u' ';
    line += TwoDigits(now.hour) + u':' + TwoDigits(now.minute) + u':' + TwoDigits(now.second);
    line += error ? QStringLiteral("\tError:\t") : QStringLiteral("\tTrace:\t");
    line += message;
    line += QStringLiteral("\r\n");
    WriteLine(line);
}

// The caller must hold m_lock, which protects m_paths and keeps rotation from overlapping another
// write.
void CLogFile::WriteLine(const QString& line)
{
    if (!m_paths)
        return;
    QByteArray bytes(line.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t unit = line.at(i).unicode();
        bytes[2 * i] = char(unit & 0xFF);
        bytes[2 * i + 1] = char(unit >> 8);
    }

    // Opened anew for every line, so the first line after a rotation creates a fresh file.
    const int fd = ::open(m_paths->logFile.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write() may accept only part of the data, so the rest is retried, also after a signal. Any
    // other failure abandons the remainder of the line.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data += n;
        left -= n;
    }
    struct stat st { };
    const bool haveSize = ::fstat(fd, &st) == 0;
    ::close(fd);

    // Checked after writing, so the line that crosses the limit stays in the old file. With the
    // default limit, 1048576 bytes stay and 1048577 rotate. One previous file is kept.
    if (haveSize && std::int64_t(st.st_size) > std::int64_t(m_sizeLimit.load())) {
        ::unlink(m_paths->rotatedFile.constData());
        ::rename(m_paths->logFile.constData(), m_paths->rotatedFile.constData());
    }
}
