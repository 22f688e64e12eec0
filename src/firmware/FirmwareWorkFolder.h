#pragma once
// The private folder an update downloads and unpacks in: made fresh (mode
// 0700) under the temporary folder, so nothing another user planted there is
// ever opened or deleted, and removed with all it holds when the update ends.
//
// The update holds a lock on its folder for as long as it works in it. A
// program killed mid-update cannot remove its folder; the next update does:
// a folder of this kind that belongs to the user and that nobody holds
// locked has no update any more.

#include <QString>

namespace kp {

class FirmwareWorkFolder {
public:
    // Sweeps the folders that updates which are gone left in `base`, then
    // makes and locks a new one there.
    explicit FirmwareWorkFolder(const QString& base);
    ~FirmwareWorkFolder();
    FirmwareWorkFolder(const FirmwareWorkFolder&) = delete;
    FirmwareWorkFolder& operator=(const FirmwareWorkFolder&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    // The folder, ending with '/'.
    QString Path() const { return m_path; }
    QString LastError() const { return m_error; }

    // Removes the update folders in `base` that nobody holds.
    static void RemoveStale(const QString& base);

    static constexpr const char* kPrefix = "kovparlex-firmware-";

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

} // namespace kp
