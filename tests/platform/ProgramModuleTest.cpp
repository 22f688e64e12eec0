/*
 * Loads a small real shared library through kp::ProgramModule, then provokes the ways loading can
 * fail. The library's path arrives from the build as the KP_SAMPLE_MODULE macro and is split into
 * file name and folder, the two things a module is made from. Resolve() gives a function's address
 * or null, and after a null LastError() holds the reason. The last test pins down which folder is
 * used when none is given.
 */
#include "platform/ProgramModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kSample = QStringLiteral(KP_SAMPLE_MODULE);

TEST(ProgramModule, ResolvesAnExportedFunctionFromTheGivenFolder)
{
    const QFileInfo sample(kSample);
    kp::ProgramModule module(sample.fileName(), sample.absolutePath());
    EXPECT_EQ(module.Path(), sample.absoluteFilePath());
    using Answer = int (*)();
    // The cast must name the function's true signature, here no arguments and an int result,
    // because a wrong one would compile just as well.
    auto answer = reinterpret_cast<Answer>(module.Resolve("kp_sample_module_answer"));
    // A fatal check, since the next line calls through the pointer.
    ASSERT_NE(answer, nullptr) << module.LastError().toStdString();
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(module.LastError().isEmpty());
}

TEST(ProgramModule, KeptIsOnePerPlace)
{
    const QFileInfo sample(kSample);
    kp::ProgramModule& first = kp::ProgramModule::Kept(sample.fileName(), sample.absolutePath());
    // Addresses are compared, not contents: the same name and folder must give back the same
    // object, and another folder a different one, even if that folder does not exist.
    EXPECT_EQ(&kp::ProgramModule::Kept(sample.fileName(), sample.absolutePath()), &first);
    EXPECT_NE(&kp::ProgramModule::Kept(sample.fileName(), QStringLiteral("/nonexistent")), &first);
    EXPECT_NE(first.Resolve("kp_sample_module_answer"), nullptr);
}

TEST(ProgramModule, SaysWhyWhenItCannotBeUsed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile notALibrary(folder.filePath(QStringLiteral("libnot-a-library.so")));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("this is text, not a shared library\n");
    notALibrary.close();
    ASSERT_TRUE(QFile::copy(kSample, folder.filePath(QStringLiteral("libsample.so"))));

    struct Case {
        const char* file;
        const char* symbol;
        const char* says;
    };
    // Each case gets one step further than the one before: no file, a file that is no library, and
    // a real library without the symbol.
    const Case cases[] = {
        {"libmissing.so", "kp_sample_module_answer", "is missing"},
        {"libnot-a-library.so", "kp_sample_module_answer", "could not be loaded"},
        {"libsample.so", "no_such_function", "lacks no_such_function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        kp::ProgramModule module(QString::fromLatin1(c.file), folder.path());
        EXPECT_EQ(module.Resolve(c.symbol), nullptr);
        EXPECT_TRUE(module.LastError().contains(QLatin1String(c.says))) << module.LastError().toStdString();
        EXPECT_TRUE(module.LastError().contains(module.Path())) << "the message names the file";
    }
}

TEST(ProgramModule, TheFolderIsFixedRelativeToTheProgramNotToTheEnvironment)
{
    qputenv("LD_LIBRARY_PATH", "/tmp");
    // cleanPath folds the "..", so a program in /opt/x/bin expects /opt/x/lib/kovparlex.
    const QString expected =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kovparlex"));
    EXPECT_EQ(kp::ProgramModule::ModulesFolder(), expected);
    // A bare name is never handed to the loader's search.
    kp::ProgramModule module(QStringLiteral("libkovparlex-anything.so"));
    EXPECT_TRUE(QFileInfo(module.Path()).isAbsolute());
}

} // namespace
