#include "platform/ProgramModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

namespace kp {

ProgramModule::ProgramModule(QString fileName, QString folder)
{
    if (folder.isEmpty())
        folder = ModulesFolder();
    m_path = QDir(folder).filePath(fileName);
}

ProgramModule::~ProgramModule()
{
    // Never unloaded: objects and strings the module handed out stay valid
    // until the program ends.
    delete m_library;
}

ProgramModule& ProgramModule::Kept(const QString& fileName, const QString& folder)
{
    static auto* modules = new QHash<std::pair<QString, QString>, ProgramModule*>;
    ProgramModule*& kept = (*modules)[{fileName, folder}];
    if (!kept)
        kept = new ProgramModule(fileName, folder);
    return *kept;
}

QString ProgramModule::ModulesFolder()
{
    // applicationDirPath() reads /proc/self/exe on Linux: where the program
    // really is, whatever PATH or argv[0] say.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QStringLiteral(KP_MODULES_FROM_PROGRAM));
}

QString ProgramModule::Path() const
{
    return m_path;
}

void* ProgramModule::Resolve(const char* symbol)
{
    m_error.clear();
    if (!m_library) {
        // An absolute file name: QLibrary neither searches nor adds suffixes.
        if (!QFileInfo(m_path).isFile()) {
            m_error = QStringLiteral("The module %1 is missing").arg(m_path);
            return nullptr;
        }
        m_library = new QLibrary(m_path);
        m_library->setLoadHints(QLibrary::PreventUnloadHint);
    }
    if (!m_library->isLoaded() && !m_library->load()) {
        m_error = QStringLiteral("The module %1 could not be loaded: %2").arg(m_path, m_library->errorString());
        return nullptr;
    }
    void* address = reinterpret_cast<void*>(m_library->resolve(symbol));
    if (!address)
        m_error = QStringLiteral("The module %1 lacks %2").arg(m_path, QString::fromLatin1(symbol));
    return address;
}

} // namespace kp
