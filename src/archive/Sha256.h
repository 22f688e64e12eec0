#pragma once
// SHA-256 of the recordings the archive stores. OpenSSL's libcrypto hashes at
// disk speed (Qt's own hash runs at about a tenth of it), but it is loaded on
// the first hash rather than linked: the program's start-up must not map it.
// Without libcrypto, Qt's hash gives the same digest, slower.

#include <QByteArray>

#include <cstddef>

namespace kp::archive {

class Sha256 {
public:
    enum class Engine { Libcrypto, Qt };

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const char* data, std::size_t size);
    // The 32-byte digest of everything added; the hash is spent.
    QByteArray Result();

    // The engine hashes use: libcrypto where it can be loaded.
    static Engine CurrentEngine();
    // Tests hash with Qt's engine as where libcrypto is missing.
    static void ForceQtEngineForTests(bool force);

private:
    struct State;
    State* m_state;
};

} // namespace kp::archive
