#pragma once
// The one place that decides how the recorder's and the firmware server's
// 8-bit text becomes the program's UTF-16 text and back: Windows-1252.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kp {

// Decodes Windows-1252 bytes. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value,
// as the system's converter does, so no byte is ever lost.
QString FromAnsi(QByteArrayView bytes);

// Encodes to Windows-1252; characters the code page lacks become '?'.
QByteArray ToAnsi(const QString& text);

} // namespace kp
