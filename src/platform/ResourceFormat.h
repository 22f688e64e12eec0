#pragma once
// Filling the printf-style placeholders of resource strings. A branding
// library may replace any string, so the text is never handed to printf:
// placeholders are filled from the given arguments only, in order.

#include <QString>

#include <QStringList>

namespace kp {

// `format` with each %d, %i, %u and %s (and their wide forms %ls, %ws)
// replaced, in order, by the next of `args`, and "%%" by "%". A placeholder
// without an argument left, or a conversion of another kind, stays as
// written.
QString FormatResString(const QString& format, const QStringList& args);

} // namespace kp
