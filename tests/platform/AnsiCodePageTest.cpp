/*
 * Checks the Windows-1252 conversions in both directions: a table of byte and text pairs must
 * convert each way without loss, and a character the code page lacks must turn into a single
 * question mark.
 */
#include "platform/AnsiCodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiCodePage, DecodesTheWindows1252Specials)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"rec001.wav", QStringLiteral("rec001.wav")},
        {"\x80", QString(QChar(0x20AC))},               // euro sign
        {"\x9F", QString(QChar(0x0178))},               // Y with diaeresis
        {"\xE9t\xE9", QStringLiteral("\u00e9t\u00e9")}, // Latin-1 range
        {"\x81", QString(QChar(0x0081))},               // undefined byte kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::FromAnsi(c.bytes), c.text) << c.bytes.toHex().constData();
        EXPECT_EQ(kp::ToAnsi(c.text), c.bytes) << c.bytes.toHex().constData();
    }
}

TEST(AnsiCodePage, UnmappableCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(kp::ToAnsi(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
}

} // namespace
