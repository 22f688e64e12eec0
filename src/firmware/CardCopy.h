#pragma once
// Copies the contents of a folder onto the card's root: every file and
// folder, recursively, replacing files of the same name without asking.

#include "firmware/FirmwareProgressReport.h"

#include <QString>

#include <cstdint>

namespace kp {

// The card the firmware goes to, as it was when the update began: its root
// folder, which file system holds it (device and mount) and which folder it
// is there. A card pulled (even lazily unmounted, leaving the bare mount
// point behind) or swapped for another since then no longer matches.
class FirmwareCard {
public:
    FirmwareCard() = default; // no card: nothing is copied

    // The card at `root` as it is now; empty `root`: no card.
    static FirmwareCard At(const QString& root);

    const QString& Root() const { return m_root; }
    bool IsEmpty() const { return m_root.isEmpty(); }
    // True while `root` is still that folder on that mounted file system.
    bool StillThere() const;

private:
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t mount = 0; // 0 where the kernel does not tell
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    static bool Identify(const QString& root, Identity* identity);

    QString m_root;
    bool m_known = false;
    Identity m_identity;
};

// Each file is written beside its destination, flushed to the card and then
// renamed into place, so a card pulled mid-copy never holds a half-written
// file under the real name. Symbolic links in the source are not followed;
// a destination that would pass through a link on the card is skipped.
//
// Nothing is written unless the card is still there and has room for all of
// it (each file rounded up to the card's blocks, the files it replaces freed
// only once their successors stand, plus `spaceReserve`). Before each file
// the card is checked again; the root and the folders above it are never
// created. The first failure ends the copy. Progress shows the share of the
// files copied. Returns true when every file was copied; *copied (when not
// null) counts them.
bool CopyFolderOntoCard(const QString& sourceFolder, const FirmwareCard& card, const FirmwareProgressReport& progress,
                        qint64 spaceReserve, int* copied = nullptr);

} // namespace kp
