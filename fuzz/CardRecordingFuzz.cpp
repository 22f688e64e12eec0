// Fuzz target: a recording's path from a card's log (anything at all) looked
// up on a card folder that holds a recording, a subfolder, and links that
// lead out of it.
//
// Checks, besides the sanitizers' own: a recording found is a plain file
// whose real path lies inside the card, reached through no link; what is
// found can be opened as found.

#include "FuzzSupport.h"

#include "archive/CardFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString& Card()
{
    static const QString root = [] {
        const QString base = kpfuzz::ScratchFolder() + QStringLiteral("/lookup/");
        const QString card = base + QStringLiteral("card/");
        QDir().mkpath(card + QStringLiteral("2024/01"));
        kpfuzz::WriteFile(card + QStringLiteral("2024/01/rec001.wav"), QByteArray("RIFF"));
        kpfuzz::WriteFile(card + QStringLiteral("rec002.wav"), QByteArray("RIFF"));
        kpfuzz::WriteFile(base + QStringLiteral("outside.wav"), QByteArray("secret"));
        QFile::link(base + QStringLiteral("outside.wav"), card + QStringLiteral("link.wav"));
        QFile::link(base, card + QStringLiteral("up"));
        return card;
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString& root = Card();
    kp::archive::CardFolder card(root);
    const QString path = QString::fromUtf8(kpfuzz::Bytes(data, size));
    const kp::archive::CardFolder::Recording found = card.Find(path);
    if (found.state != kp::archive::CardFolder::State::Found)
        return 0;
    const QFileInfo info(found.path);
    KP_FUZZ_CHECK(!info.isSymLink() && info.isFile());
    KP_FUZZ_CHECK(info.canonicalFilePath().startsWith(QFileInfo(root).canonicalFilePath() + QLatin1Char('/')));
    const kp::archive::OpenRecording open(found);
    KP_FUZZ_CHECK(open.state() == kp::archive::CardFolder::State::Found);
    KP_FUZZ_CHECK(open.size() == 4);
    return 0;
}
