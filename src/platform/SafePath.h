#pragma once
// Guards for paths that come from outside the program (recording paths read
// from a card's call log, entry names of a firmware package): they must never
// reach outside the folder they are relative to. Every subsystem uses them.

#include <QString>

namespace kp {

// True when `relative` stays inside its root by its text alone: not empty,
// not absolute, no drive prefix such as "C:", and no ".." component. Both
// '/' and '\' count as separators.
bool IsSafeRelativePath(const QString& relative);

// `folder` ending in '/': one is added when it has none. Empty text stays
// empty (no folder is not the file-system root). Folder paths inside the
// program end in '/'.
QString WithTrailingSlash(QString folder);

// `root` joined with `relative` ('\' turned into '/'), or an empty string when
// the relative path is not safe or when any part of it that exists below the
// root is a symbolic link (which could lead anywhere).
QString ResolveUnderRoot(const QString& root, const QString& relative);

} // namespace kp
