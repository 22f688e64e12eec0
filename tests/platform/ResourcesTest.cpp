/*
 * Checks the texts the program shows when no branding library is loaded, the error when such a
 * library cannot be loaded, and the filling of placeholders in a text. The loaded library is state
 * shared by the whole process, so the first test resets it before it looks up strings by number.
 */
#include "platform/Resources.h"
#include "platform/ResourceFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(Resources, BuiltInStringsWithoutABrandingLibrary)
{
    kp::ResourceModule::ResetForTests();
    EXPECT_EQ(kp::LoadResString(kp::ids::IDS_PRODUCT_NAME), QStringLiteral("Kov Parlex"));
    EXPECT_EQ(kp::LoadResString(kp::ids::IDS_COMPANY_NAME), QStringLiteral("Keldane"));
    EXPECT_EQ(kp::LoadResString(136), QStringLiteral("Filename"));
    // An unknown number gives an empty string, while a dialog text falls back to the default
    // passed in.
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

TEST(Resources, PlaceholdersAreFilledFromTheArgumentsOnly)
{
    struct Case {
        const char* format;
        QStringList args;
        const char* expected;
    };
    // Arguments are used up from left to right by the known placeholders alone. In "%x %p %n %d"
    // with the one argument 4, the first three stay as they are and use nothing up, so 4 lands in
    // %d.
    const Case cases[] = {
        {"Copied %d of %d files", {"3", "5"}, "Copied 3 of 5 files"},
        {"This will delete %d call(s)\n\nAre you sure?", {"10"}, "This will delete 10 call(s)\n\nAre you sure?"},
        {"%s: %ls, %ws, %i, %u", {"a", "b", "c", "1", "2"}, "a: b, c, 1, 2"},
        {"100%% of %d", {"7"}, "100% of 7"},
        // A branded text with more placeholders than arguments, or others
        // than these, reads nothing it was not given.
        {"%d of %d of %d", {"1", "2"}, "1 of 2 of %d"},
        {"%x %p %n %d", {"4"}, "%x %p %n 4"},
        {"ends in %", {}, "ends in %"},
        {"%s", {"%d"}, "%d"}, // an argument is not read as a format
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::FormatResString(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
    }
}

} // namespace
