// The recordings' digest: libcrypto loaded on the first hash, Qt's hash where
// libcrypto is missing; both give the same digest, whatever the pieces.
#include "archive/Sha256.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

using kp::archive::Sha256;

// Hashes `data` in pieces of `piece` bytes and gives the digest in hex. Empty data never enters
// the loop, so Result() is then asked of a hash that was given nothing.
QByteArray Digest(const QByteArray& data, qsizetype piece)
{
    Sha256 hash;
    // The last piece is cut to what is left: 3,145,745 bytes in pieces of 131,072 are 24 full ones
    // and one of 17.
    for (qsizetype at = 0; at < data.size(); at += piece)
        hash.Add(data.constData() + at, std::size_t(qMin(piece, data.size() - at)));
    return hash.Result().toHex();
}

TEST(Sha256, BothEnginesGiveTheStandardDigestWhateverThePieces)
{
    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    quint32 x = 11;
    for (char& c : large) {
        // The arithmetic wraps at 32 bits, as unsigned types allow, and the fixed seed gives the
        // same bytes on each run.
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    struct Case {
        const char* what;
        QByteArray data;
        QByteArray digest;
    };
    const Case cases[] = {
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"3 MiB", large, QCryptographicHash::hash(large, QCryptographicHash::Sha256).toHex()},
    };
    for (const bool forceQt : {false, true}) {
        Sha256::ForceQtEngineForTests(forceQt);
        EXPECT_EQ(Sha256::CurrentEngine(), forceQt ? Sha256::Engine::Qt : Sha256::Engine::Libcrypto)
            << "libcrypto is installed here: hashing must not fall back to the slow engine";
        for (const Case& c : cases) {
            for (const qsizetype piece : {qsizetype(1) << 17, qsizetype(4097)}) {
                SCOPED_TRACE(std::string(c.what) + (forceQt ? " (Qt)" : " (libcrypto)") + " in pieces of " +
                             std::to_string(piece));
                EXPECT_EQ(Digest(c.data, piece), c.digest);
            }
        }
    }
    // The choice of engine is static and outlives this test, so it is put back for tests that
    // follow in the same process.
    Sha256::ForceQtEngineForTests(false);
}

} // namespace
