#pragma once
// What an archiving run reports while it works, on its own thread. The
// window that shows it lives in the user interface; the run sees only this.

namespace kp::archive {

class ArchiveProgress {
public:
    virtual ~ArchiveProgress() = default;

    // Another writer holds the archive; the run waits for it.
    virtual void WaitingForArchive() { }
    // `done` of `total` calls are handled.
    virtual void Advanced(int done, int total) = 0;
};

} // namespace kp::archive
