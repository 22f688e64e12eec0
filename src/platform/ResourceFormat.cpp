/*
 * Copies the format in one pass from left to right, taking the next argument at each placeholder:
 * "Copied %d of %d files" with "3" and "5" gives "Copied 3 of 5 files".
 */
#include "platform/ResourceFormat.h"

namespace kp {

QString FormatResString(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size() + 16);
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // %d %i %u %s, and the wide-string forms %ls and %ws.
        qsizetype end = i + 1;
        if ((format[end] == u'l' || format[end] == u'w') && end + 1 < format.size() && format[end + 1] == u's')
            ++end;
        const QChar conversion = format[end];
        const bool known = conversion == u'd' || conversion == u'i' || conversion == u'u' || conversion == u's';
        if (!known || next == args.end()) {
            // Only the "%" is copied here; the next rounds copy the rest, so "%x" comes out as
            // "%x".
            out += c;
            continue;
        }
        // Inserted text is not scanned again, so a "%d" inside an argument stays.
        out += *next++;
        i = end;
    }
    return out;
}

} // namespace kp
