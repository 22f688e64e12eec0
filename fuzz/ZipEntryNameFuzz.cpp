// Fuzz target: a recording's path from a card's log (anything at all) as it
// becomes an entry name of an exported zip.
//
// Checks, besides the sanitizers' own: the name is never empty, "." or "..",
// holds no separator, drive colon or control character, and names made from
// the same path twice differ.

#include "FuzzSupport.h"

#include "archive/ArchiveExport.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = QString::fromUtf8(kpfuzz::Bytes(data, size));
    QSet<QString> taken;
    const QString first = kp::archive::UniqueRecordingName(path, 1, taken);
    const QString second = kp::archive::UniqueRecordingName(path, 2, taken);
    for (const QString& name : {first, second}) {
        KP_FUZZ_CHECK(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."));
        for (const QChar c : name) {
            KP_FUZZ_CHECK(c != u'/' && c != u'\\' && c != u':');
            KP_FUZZ_CHECK(c.category() != QChar::Other_Control);
        }
    }
    KP_FUZZ_CHECK(first.toCaseFolded() != second.toCaseFolded());
    return 0;
}
