// Fuzz target: the CSV writer, with any text in a cell (notes and card names
// come from the user and the card).
//
// Checks, besides the sanitizers' own: each cell reads back (RFC 4180) as it
// was, after the single quote the formula guard puts before a cell that
// begins with = + - @, a tab or CR; and no cell read back begins so.

#include "FuzzSupport.h"

#include "archive/CallsCsv.h"

#include <QList>

namespace {

// One field as a spreadsheet reads it.
QString ReadBack(const QString& field)
{
    if (!field.startsWith(u'"'))
        return field;
    QString inner = field.mid(1, field.size() - 2);
    inner.replace(QLatin1String("\"\""), QLatin1String("\""));
    return inner;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const QByteArray& piece : kpfuzz::Bytes(data, size).split('\0')) {
        const QString cell = QString::fromUtf8(piece);
        const QString field = kp::CsvField(cell);
        const QString read = ReadBack(field);
        const bool guarded = !cell.isEmpty() && QStringView(u"=+-@\t\r").contains(cell.front());
        KP_FUZZ_CHECK(read == (guarded ? QLatin1Char('\'') + cell : cell));
        KP_FUZZ_CHECK(read.isEmpty() || !QStringView(u"=+-@\t\r").contains(read.front()));
        // A field that is not quoted holds nothing that would end it.
        if (!field.startsWith(u'"'))
            KP_FUZZ_CHECK(!field.contains(u',') && !field.contains(u'\n') && !field.contains(u'\r'));
    }
    return 0;
}
