#pragma once
// Hand-edited settings files hold a bare '&' now and then ("Calls & more"),
// which XML does not allow but readers have always taken as the character
// itself. The XML library means to do the same, but after a reference that
// shortens the text ("&amp;") it copies the wrong bytes for such an '&':
// "R&amp;D & more" reads as "R&D ; more". So every '&' that does not start
// a reference the library resolves is made "&amp;" before it parses.

#include <QByteArray>

namespace kp {

// `xml` with each '&' in text and attribute values that does not begin one
// of the five predefined entities or a character reference ("&#65;",
// "&#x41;") written as "&amp;". Comments, CDATA sections, processing
// instructions and declarations are left exactly as they are.
QByteArray EscapeStrayAmpersands(const QByteArray& xml);

} // namespace kp
