#pragma once
// What the settings tests share about XML files.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <gtest/gtest.h>

namespace kptest {

// What a reader that follows the declaration makes of a file's bytes (the
// companion player reads its file that way): the encoding named there, else
// UTF-8.
inline QString DecodeAsDeclared(const QByteArray& bytes)
{
    QByteArray encoding("UTF-8");
    const qsizetype end = bytes.indexOf("?>");
    const qsizetype at = bytes.indexOf("encoding=\"");
    if (bytes.startsWith("<?xml") && at >= 0 && at < end) {
        const qsizetype start = at + 10;
        encoding = bytes.mid(start, bytes.indexOf('"', start) - start);
    }
    QStringDecoder decoder(encoding.constData());
    EXPECT_TRUE(decoder.isValid()) << encoding.constData();
    return decoder.decode(bytes);
}

} // namespace kptest
