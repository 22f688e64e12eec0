#pragma once
// Copies the contents of a folder onto the card's root: every file and
// folder, recursively, replacing files of the same name without asking.

#include <QString>

namespace kp {

// Each file is written beside its destination, flushed to the card and then
// renamed into place, so a card pulled mid-copy never holds a half-written
// file under the real name. Symbolic links in the source are not followed;
// a destination that would pass through a link on the card is skipped, and
// nothing is written when the root is not an existing folder. Failures are
// logged and the copy goes on. Returns the number of files copied.
int CopyFolderOntoCard(const QString& sourceFolder, const QString& driveRoot);

} // namespace kp
