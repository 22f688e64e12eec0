#pragma once
// A tag as a call carries it: its name and its colour.

#include <QString>

namespace kp::archive {

struct Tag {
    qint64 id = 0;
    QString name;
    QString colour; // "#rrggbb"

    bool operator==(const Tag&) const = default;
};

} // namespace kp::archive
