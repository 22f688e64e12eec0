#pragma once
// How an operation that can fail with a reason says so (docs/CONVENTIONS.md):
// it returns false and puts the reason in *error, which callers may leave
// null.

#include <QString>

namespace kp {

inline void SetError(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

// SetError, then false: `return Fail(error, reason);`.
inline bool Fail(QString* error, const QString& reason)
{
    SetError(error, reason);
    return false;
}

} // namespace kp
