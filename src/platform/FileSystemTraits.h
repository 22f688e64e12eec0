#pragma once
// What a file system does with names and inode numbers, where that decides
// how a file may be recognised or replaced. Cards are FAT or exFAT, through
// the kernel or a FUSE driver, and those differ from the computer's disk.

#include <QString>

namespace kp {

struct FileSystemTraits {
    // "ext4", "vfat", "fuse.fusefat", ...; empty when not known.
    QString type;
    // A file keeps its inode number for as long as it exists. FAT and exFAT
    // keep none on the medium: the kernel and FUSE drivers make them up and
    // make them up anew after dropping a file from memory.
    bool stableInodes = true;
    // Names differ only by letter case are the same file (FAT, exFAT).
    bool caseInsensitive = false;
    // Renaming a file over another gives it the other's short (8.3) name.
    // The kernel's vfat moves the file into the replaced one's directory
    // entry; the FUSE FAT driver keeps the renamed file's own entry, whose
    // short name it made up when it created the file ("~1").
    bool renameKeepsShortName = true;
};

// The traits of the file system that holds `path` (a file or a folder that
// exists). Unknown file systems get the defaults above.
FileSystemTraits FileSystemTraitsOf(const QString& path);

} // namespace kp
