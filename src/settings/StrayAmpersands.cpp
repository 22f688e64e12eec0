/*
 * Copies the XML byte by byte in one pass, rewriting as it goes. At each '<' it first tries to
 * take a whole block of unparsed markup; at each '&' it looks ahead for a complete reference, and
 * escapes the '&' if there is none.
 */
#include "settings/StrayAmpersands.h"

#include <QByteArrayView>

namespace kp {
namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when the text at `at` (an '&') is a reference the library resolves.
bool StartsReference(QByteArrayView text, qsizetype at)
{
    const QByteArrayView rest = text.sliced(at);
    for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        if (rest.startsWith(entity))
            return true;
    }
    if (!rest.startsWith("&#"))
        return false;
    qsizetype i = 2;
    const bool hex = i < rest.size() && rest[i] == 'x';
    if (hex)
        ++i;
    // At least one digit and the ';' are required: "&#x;" stops with i == first, and "&#65 " lacks
    // the ';', so both count as stray.
    const qsizetype first = i;
    while (i < rest.size() && (hex ? IsHexDigit(rest[i]) : IsDigit(rest[i])))
        ++i;
    return i > first && i < rest.size() && rest[i] == ';';
}

} // namespace

QByteArray EscapeStrayAmpersands(const QByteArray& xml)
{
    // Markup whose content is not parsed for references: copied up to its end.
    struct Verbatim {
        const char* open;
        const char* close;
    };
    // The first match wins, so "<!" must stay last: tried earlier, it would end "<!-- a > b & c
    // -->" at the first '>' and the '&' would be escaped.
    static constexpr Verbatim kVerbatim[] = {
        {"<!--", "-->"},
        {"<![CDATA[", "]]>"},
        {"<?", "?>"},
        {"<!", ">"},
    };

    const QByteArrayView text(xml);
    QByteArray out;
    out.reserve(xml.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            bool copied = false;
            for (const Verbatim& v : kVerbatim) {
                if (!text.sliced(i).startsWith(v.open))
                    continue;
                // Searching past the opener keeps "<!-->" from closing itself. Without a closer,
                // the rest is copied unchanged.
                const qsizetype end = text.indexOf(QByteArrayView(v.close), i + qstrlen(v.open));
                const qsizetype stop = end < 0 ? text.size() : end + qstrlen(v.close);
                out.append(text.sliced(i, stop - i));
                i = stop;
                copied = true;
                break;
            }
            if (copied)
                continue;
        } else if (c == '&' && !StartsReference(text, i)) {
            out.append("&amp;");
            ++i;
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

} // namespace kp
