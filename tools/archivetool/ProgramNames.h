#pragma once
// The program's names for a command-line run: the archive's folder follows
// them, and a branding library may change them. What start-up makes for
// them is removed again at the end.

#include <QString>

namespace kp::archivetool {

class ProgramNames {
public:
    ProgramNames() = default;
    ProgramNames(const ProgramNames&) = delete;
    ProgramNames& operator=(const ProgramNames&) = delete;
    ~ProgramNames();

    // Loads the branding library the settings name, if any, and sets the
    // company and product names from it. False with the reason in `error`.
    bool SetUp(QString* error);
};

} // namespace kp::archivetool
