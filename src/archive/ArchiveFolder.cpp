/*
 * Builds the archive's paths as plain strings. DefaultArchiveFolder gives the user's folder, and
 * the other functions append a fixed name to whatever folder they are given, so code that reads,
 * writes or locks one archive must start from the same folder.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveFolder.h"

#include "Common/KDSysUtils.h"
#include "platform/Resources.h"
#include "platform/SafePath.h"

namespace kp::archive {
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
    // Each name falls back by itself: a company set at start-up can stand beside the built-in
    // product name.
    if (company.isEmpty())
        company = LoadResString(ids::IDS_COMPANY_NAME);
    if (product.isEmpty())
        product = LoadResString(ids::IDS_PRODUCT_NAME);
    return WithTrailingSlash(data) + company + QLatin1Char('/') + product + QStringLiteral("/Archive/");
}

QString DatabasePath(const QString& archiveFolder)
{
    return WithTrailingSlash(archiveFolder) + QStringLiteral("archive.sqlite");
}

QString LockPath(const QString& archiveFolder)
{
    return WithTrailingSlash(archiveFolder) + QStringLiteral("archive.lock");
}

QString RecordingsFolder(const QString& archiveFolder)
{
    return WithTrailingSlash(archiveFolder) + QStringLiteral("recordings/");
}

} // namespace kp::archive
