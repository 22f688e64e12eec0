/*
 * Checks the two guards for file paths that come from data. IsSafeRelativePath() judges the text
 * alone, while ResolveUnderRoot() also looks at the disk and returns the full path, or an empty
 * string as its refusal.
 */
#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SafePath, RelativePathsThatStayInside)
{
    struct Case {
        const char16_t* path;
        bool safe;
    };
    // Backslashes count as separators on this platform too, and a drive letter is refused with or
    // without a slash after it. "a/.." never leaves the root but is refused all the same, as is
    // "///", which names nothing.
    const Case cases[] = {
        {u"2013/05/rec001.wav", true},
        {u"2013\\05\\rec001.wav", true},
        {u"rec.wav", true},
        {u"a/./b.wav", true},
        {u"..rec.wav", true}, // a name that merely starts with dots
        {u"", false},
        {u"/etc/passwd", false},
        {u"\\etc\\passwd", false},
        {u"C:\\x.wav", false},
        {u"c:x.wav", false},
        {u"..", false},
        {u"../x.wav", false},
        {u"2013/../../x.wav", false},
        {u"2013\\..\\..\\x.wav", false},
        {u"a/..", false},
        {u"///", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::IsSafeRelativePath(QString::fromUtf16(c.path)), c.safe)
            << QString::fromUtf16(c.path).toStdString();
    }
}

TEST(SafePath, ResolveRefusesSymbolicLinksBelowTheRoot)
{
    QTemporaryDir root;
    QTemporaryDir outside;
    ASSERT_TRUE(QDir(root.path()).mkpath("2013/05"));
    ASSERT_TRUE(QFile::link(outside.path(), root.filePath("2013/link")));
    // The target x.wav is never created, so an ordinary existence test would report this link as
    // absent.
    ASSERT_TRUE(QFile::link(outside.filePath("x.wav"), root.filePath("2013/05/file.wav")));

    EXPECT_EQ(kp::ResolveUnderRoot(root.path(), "2013\\05\\rec.wav"), root.path() + "/2013/05/rec.wav");
    EXPECT_EQ(kp::ResolveUnderRoot(root.path() + "/", "2013/05/rec.wav"), root.path() + "/2013/05/rec.wav");
    // Neither folder exists yet: missing parts are accepted, so the path can serve for a file
    // still to be written.
    EXPECT_EQ(kp::ResolveUnderRoot(root.path(), "new/folder/x.wav"), root.path() + "/new/folder/x.wav");
    EXPECT_TRUE(kp::ResolveUnderRoot(root.path(), "2013/link/x.wav").isEmpty());
    EXPECT_TRUE(kp::ResolveUnderRoot(root.path(), "2013/05/file.wav").isEmpty()) << "a dangling link is still a link";
    EXPECT_TRUE(kp::ResolveUnderRoot(root.path(), "../x.wav").isEmpty());
    EXPECT_TRUE(kp::ResolveUnderRoot(QString(), "x.wav").isEmpty());
}

} // namespace
