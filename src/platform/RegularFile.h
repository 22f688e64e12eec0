#pragma once
// Opening a file that came from outside the program (a card's call log, a
// recording) for reading: a symbolic link is never followed (it could lead
// off the card) and a pipe or device never blocks open(); only a regular
// file is handed back open.

#include <QString>

#include <cerrno>
#include <sys/stat.h>

namespace kp {

struct RegularFile {
    int fd = -1;          // the open file, owned by the caller; -1: not opened
    int error = 0;        // errno of open() or fstat(); 0 when the file is not regular
    struct stat info { }; // what fstat() found (also for a file that is not regular)

    bool IsOpen() const { return fd >= 0; }
    // open() refused a symbolic link as the last component.
    bool RefusedLink() const { return error == ELOOP; }
};

RegularFile OpenRegularFile(const QString& path);

// The system's text for an errno value.
QString ErrnoText(int error);

} // namespace kp
