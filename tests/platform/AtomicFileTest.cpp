// The crash-safe file writer: what a killed writer leaves behind, and folders
// that take no new file.
#include "platform/AtomicFile.h"

#include "common/WithoutPermissionOverride.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that can't be opened reads as empty, so checks for a missing file go through Entries or
// QFile::exists instead.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Hidden and System keep dot files and special files in the list, so a leftover of any sort shows
// up. The order is by name, which lets callers compare against a sorted list.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs a write of `path` in a child process that is killed after `bytes`
// have gone out, between naming its temporary file and renaming it.
void WriteAndGetKilled(const QString& path, int bytes)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kp::WriteFileAtomically(path, [bytes](QIODevice& out) {
            out.write(QByteArray(bytes, 'k'));
            ::kill(::getpid(), SIGKILL);
            return true;
        });
        ::_exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that never reached the kill exits with 0 and fails here. As a fatal failure only
    // leaves this helper, the caller goes on to its own checks of the folder.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(AtomicFile, TheNextWriteRemovesTemporaryFilesThatKilledWritersLeft)
{
    for (const QString& name : {QStringLiteral("CallLog.dat"), QStringLiteral("config.xml")}) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(name);
        ASSERT_TRUE(WriteRaw(path, "old"));

        WriteAndGetKilled(path, 4096);
        QStringList afterKill = Entries(dir.path());
        ASSERT_EQ(afterKill.size(), 2) << "the killed writer leaves its temporary file";
        // What remains is the temporary file, whose random part the test can't know in advance.
        afterKill.removeOne(name);
        // SIGKILL lets no destructor or flush run, so the full size shows that the bytes had
        // already reached the file.
        EXPECT_EQ(QFileInfo(dir.filePath(afterKill.front())).size(), 4096);
        EXPECT_EQ(Read(path), "old");

        // Beside it: a stale file of the same naming, one that a writer at
        // work holds locked, and names that are not ours to remove.
        ASSERT_TRUE(WriteRaw(dir.filePath(name + ".kpsave-Zz9Zz9"), "stale"));
        const QString live = dir.filePath(name + ".kpsave-Live01");
        ASSERT_TRUE(WriteRaw(live, "being written"));
        QFile liveFile(live);
        ASSERT_TRUE(liveFile.open(QIODevice::ReadWrite));
        // A flock belongs to the open file, not the process, so a writer in this same process that
        // opens the file anew still finds it locked.
        ASSERT_EQ(::flock(liveFile.handle(), LOCK_EX), 0);
        // Each name misses the pattern in one way: three or seven characters after the last dot
        // part instead of six, an underscore among the six, another file's name, or an extra
        // letter in front.
        const QStringList notOurs = {name + ".backup",        name + ".kpsave-abc",      name + ".kpsave-abcdefg",
                                     name + ".kpsave-ab_cde", "other.xml.kpsave-AbCdEf", "x" + name + ".kpsave-AbCdEf"};
        for (const QString& other : notOurs) {
            ASSERT_TRUE(WriteRaw(dir.filePath(other), "keep"));
        }
        // This folder and the link below match the pattern by name but are not regular files, so
        // both must stay. The link's target is among the files checked for "keep".
        ASSERT_TRUE(QDir(dir.path()).mkdir(name + ".kpsave-Dir001"));
        ASSERT_TRUE(QFile::link(dir.filePath(name + ".backup"), dir.filePath(name + ".kpsave-Link01")));

        QString error;
        ASSERT_TRUE(kp::WriteFileAtomically(path, QByteArray("new"), &error)) << error.toStdString();
        EXPECT_EQ(Read(path), "new");
        // Ten names remain: the six above, the file itself, the folder, the link and the locked
        // file. The killed writer's file and Zz9Zz9 must be gone.
        QStringList expected = notOurs;
        expected << name << name + ".kpsave-Dir001" << name + ".kpsave-Link01" << name + ".kpsave-Live01";
        expected.sort();
        EXPECT_EQ(Entries(dir.path()), expected);
        for (const QString& other : notOurs) {
            EXPECT_EQ(Read(dir.filePath(other)), "keep") << other.toStdString();
        }

        // Once its writer is gone, the locked one is stale as well.
        liveFile.close();
        ASSERT_TRUE(kp::WriteFileAtomically(path, QByteArray("newer")));
        EXPECT_FALSE(QFile::exists(live));
    }
}

TEST(AtomicFile, AFolderThatTakesNoNewFileGetsTheFileWrittenInPlace)
{
    struct Case {
        const char* name;
        int oldSize;
        int newSize;
        rlim_t sizeLimit; // the medium's room, as a file size limit
        QFile::Permissions fileMode;
        bool written;
    };
    const auto rw = QFile::ReadOwner | QFile::WriteOwner;
    // With 100 old bytes, 300 new ones and a limit of 200, the write can't fit, and the old 100
    // bytes must survive. The read-only case shrinks the file, so that size can't be why it fails.
    const Case cases[] = {
        {"shorter", 300, 100, RLIM_INFINITY, rw, true},
        {"longer", 100, 300, RLIM_INFINITY, rw, true},
        {"same size", 200, 200, RLIM_INFINITY, rw, true},
        {"empty", 200, 0, RLIM_INFINITY, rw, true},
        {"longer than the room left", 100, 300, 200, rw, false},
        {"file not writable", 100, 50, RLIM_INFINITY, QFile::ReadOwner, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("card");
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString path = folder + "/CallLog.dat";
        const QByteArray old(c.oldSize, 'o');
        const QByteArray replacement(c.newSize, 'n');
        ASSERT_TRUE(WriteRaw(path, old));
        ASSERT_TRUE(QFile::setPermissions(path, c.fileMode));
        // Without write permission on the folder no entry can be created, renamed or removed, yet
        // a file already in it can still be opened for writing if its own mode allows.
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

        bool written = false;
        QString error;
        {
            kptest::WithoutPermissionOverride asAUser;
            // The probe tells whether the mode bits really bind this process. If they don't, the
            // skip ends the whole test, including the remaining cases and the part after the loop.
            if (WriteRaw(folder + "/probe", "x")) {
                QFile::setPermissions(folder, rw | QFile::ExeOwner);
                GTEST_SKIP() << "the folder still takes new files here";
            }
            FileSizeLimit room(c.sizeLimit);
            ASSERT_TRUE(room.Active());
            written = kp::WriteFileAtomically(path, replacement, &error);
        }
        // The temporary folder can only be cleaned up once entries in here can be deleted again,
        // so this comes before the checks.
        QFile::setPermissions(folder, rw | QFile::ExeOwner);

        EXPECT_EQ(written, c.written) << error.toStdString();
        EXPECT_EQ(error.isEmpty(), c.written);
        // A failed write must leave the old content whole, neither truncated nor partly
        // overwritten.
        EXPECT_EQ(Read(path), c.written ? replacement : old);
        EXPECT_EQ(Entries(folder), QStringList{"CallLog.dat"});
    }

    // No file to write in place: the write fails and creates nothing.
    QTemporaryDir dir;
    const QString folder = dir.filePath("card");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // Starts as true so that only the call's own result can satisfy the check below.
    bool written = true;
    {
        kptest::WithoutPermissionOverride asAUser;
        written = kp::WriteFileAtomically(folder + "/config.xml", QByteArray("x"));
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(written);
    EXPECT_TRUE(Entries(folder).isEmpty());
}

} // namespace
