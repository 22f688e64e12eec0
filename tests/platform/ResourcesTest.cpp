#include "platform/Resources.h"

#include <gtest/gtest.h>

namespace {

TEST(Resources, BuiltInStringsWithoutABrandingLibrary)
{
    kp::ResourceModule::ResetForTests();
    EXPECT_EQ(kp::LoadResString(kp::ids::IDS_PRODUCT_NAME), QStringLiteral("Kov Parlex"));
    EXPECT_EQ(kp::LoadResString(kp::ids::IDS_COMPANY_NAME), QStringLiteral("Keldane"));
    EXPECT_EQ(kp::LoadResString(136), QStringLiteral("Filename"));
    EXPECT_TRUE(kp::LoadResString(99999).isEmpty());
    EXPECT_EQ(kp::LoadDialogText(133, 1029, QStringLiteral("Import")), QStringLiteral("Import"));
}

TEST(Resources, MissingLibraryReportsTheLoadersReason)
{
    QString error;
    EXPECT_FALSE(kp::ResourceModule::Load(QStringLiteral("libkp-no-such-branding.so"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(kp::ResourceModule::IsLoaded());
}

} // namespace
