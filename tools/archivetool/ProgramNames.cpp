/*
 * Loads the branding resources the settings name, takes the company and product names from them,
 * and deletes the settings and system singletons when the object goes, so nothing may use those
 * after it.
 */
#include "archivetool/ProgramNames.h"

#include "Common/KDSysUtils.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "settings/XMLSettings.h"

namespace kp::archivetool {

ProgramNames::~ProgramNames()
{
    delete CSettings::GetInstance();
    CKDXMLSettings::DestroyInstance();
    delete CKDSysUtils::GetInstance();
}

bool ProgramNames::SetUp(QString* error)
{
    const QString resourceFile = CSettings::GetInstance()->LoadBranding();
    QString reason;
    // An empty path means no branding, which isn't an error: the names are then read without
    // loading a module.
    if (!resourceFile.isEmpty() && !kp::ResourceModule::Load(resourceFile, &reason)) {
        *error = QStringLiteral("cannot load the resources file %1: %2").arg(resourceFile, reason);
        return false;
    }
    CKDSysUtils::GetInstance()->SetNames(kp::LoadResString(kp::ids::IDS_COMPANY_NAME),
                                         kp::LoadResString(kp::ids::IDS_PRODUCT_NAME));
    return true;
}

} // namespace kp::archivetool
