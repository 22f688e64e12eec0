#pragma once
// Lets GoogleTest show a QString (and so a QStringList) as text in its
// failure messages rather than as a row of two-byte objects. A test program
// includes it in all of its files that compare strings, or in none, so that
// every file prints them alike.

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
