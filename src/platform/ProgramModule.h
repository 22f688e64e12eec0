#pragma once
// A plugin library shipped with the program and loaded on first use, so that
// start-up does not map what the first window never needs. It is found at a
// fixed path relative to the running program (never through a search path or
// an environment variable a user could redirect).

#include <QString>

class QLibrary;

namespace kp {

class ProgramModule {
public:
    // `fileName` is the module's file name ("libkovparlex-firmware.so").
    // `folder` overrides where modules lie (tests); empty: ModulesFolder().
    explicit ProgramModule(QString fileName, QString folder = {});
    ~ProgramModule();
    ProgramModule(const ProgramModule&) = delete;
    ProgramModule& operator=(const ProgramModule&) = delete;

    // The module at that place, made on the first call and kept for the
    // program's life (one per path): what it hands out runs its code.
    static ProgramModule& Kept(const QString& fileName, const QString& folder = {});

    // The folder of the modules beside the running program: the same relative
    // path from the program's folder in the build tree and when installed.
    static QString ModulesFolder();

    // The module's full path.
    QString Path() const;

    // Loads the module (once) and returns the address of the exported C
    // function `symbol`, or null with ErrorString() saying why: the file is
    // missing, is not a library of this program, or lacks the function.
    void* Resolve(const char* symbol);
    QString ErrorString() const { return m_error; }

private:
    QString m_path;
    QLibrary* m_library = nullptr;
    QString m_error;
};

} // namespace kp
