#pragma once
// A plugin library shipped with the program and loaded on first use, so that
// start-up does not map what the first window never needs. It is found at a
// fixed path relative to the running program (never through a search path or
// an environment variable a user could redirect).

#include <QString>

#include <memory>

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
    // function `symbol`, or null with LastError() saying why: the file is
    // missing, is not a library of this program, or lacks the function.
    void* Resolve(const char* symbol);
    QString LastError() const { return m_error; }

private:
    QString m_path;
    QLibrary* m_library = nullptr;
    QString m_error;
};

// The one way a module is used: its exported C function `symbol`, of type
// `Function`, or null with *error saying why the module failed (missing, not
// a library of this program, or without the function).
template<typename Function> Function ResolveFunction(ProgramModule& module, const char* symbol, QString* error)
{
    auto function = reinterpret_cast<Function>(module.Resolve(symbol));
    if (!function && error)
        *error = module.LastError();
    return function;
}

// A T made by the kept module's exported factory `symbol` (a C function
// returning a new T), or null with *error saying why the module failed.
template<typename T>
std::unique_ptr<T> MakeFromKeptModule(const QString& fileName, const char* symbol, const QString& folder,
                                      QString* error)
{
    // Kept for the program's life: what the module makes runs its code.
    auto create = ResolveFunction<T* (*)()>(ProgramModule::Kept(fileName, folder), symbol, error);
    return create ? std::unique_ptr<T>(create()) : nullptr;
}

} // namespace kp
