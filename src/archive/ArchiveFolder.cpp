#include "archive/CoreOnly.h"

#include "archive/ArchiveFolder.h"

#include "Common/KDSysUtils.h"
#include "platform/Resources.h"

namespace kp::archive {
namespace {

QString WithSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString DefaultArchiveFolder()
{
    CKDSysUtils* utils = CKDSysUtils::GetInstance();
    QString data;
    if (!utils || !utils->GetFolderPath(CKDSysUtils::LocalAppData, data))
        return {};
    // Start-up names the program after its (possibly branded) resources;
    // before that, the built-in names.
    QString company = utils->Company();
    QString product = utils->Application();
    if (company.isEmpty())
        company = LoadResString(ids::IDS_COMPANY_NAME);
    if (product.isEmpty())
        product = LoadResString(ids::IDS_PRODUCT_NAME);
    return WithSlash(data) + company + QLatin1Char('/') + product + QStringLiteral("/Archive/");
}

QString DatabasePath(const QString& archiveFolder)
{
    return WithSlash(archiveFolder) + QStringLiteral("archive.sqlite");
}

QString LockPath(const QString& archiveFolder)
{
    return WithSlash(archiveFolder) + QStringLiteral("archive.lock");
}

QString RecordingsFolder(const QString& archiveFolder)
{
    return WithSlash(archiveFolder) + QStringLiteral("recordings/");
}

} // namespace kp::archive
