/*
 * Computes SHA-256 digests piece by piece with one of two engines: libcrypto functions looked up
 * at run time, or Qt's own hash. The constructor picks the engine, and from then on the presence
 * of a libcrypto context in the state decides the path of Add, Result and the destructor, so a
 * hash never changes engine midway. The table of libcrypto functions is filled once and shared by
 * all hashes.
 */
#include "archive/CoreOnly.h"

#include "archive/Sha256.h"

#include <QCryptographicHash>
#include <QLibrary>

#include <openssl/evp.h>

#include <atomic>

namespace kp::archive {
namespace {

// The few libcrypto functions a digest needs, resolved once.
struct Libcrypto {
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;

    bool Ok() const { return newContext && freeContext && sha256 && init && update && final; }
};

const Libcrypto& libcrypto()
{
    static const Libcrypto api = [] {
        // The soname the program was built against, as the loader would have
        // found it had the program been linked with it.
        QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
        // The function pointers outlive this QLibrary object, so the library has to stay mapped
        // for the rest of the process.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        Libcrypto resolved;
        if (!library.load())
            return resolved;
        resolved.newContext = reinterpret_cast<decltype(resolved.newContext)>(library.resolve("EVP_MD_CTX_new"));
        resolved.freeContext = reinterpret_cast<decltype(resolved.freeContext)>(library.resolve("EVP_MD_CTX_free"));
        resolved.sha256 = reinterpret_cast<decltype(resolved.sha256)>(library.resolve("EVP_sha256"));
        resolved.init = reinterpret_cast<decltype(resolved.init)>(library.resolve("EVP_DigestInit_ex"));
        resolved.update = reinterpret_cast<decltype(resolved.update)>(library.resolve("EVP_DigestUpdate"));
        resolved.final = reinterpret_cast<decltype(resolved.final)>(library.resolve("EVP_DigestFinal_ex"));
        // All or nothing: one missing function empties the whole table, so callers test Ok() once
        // instead of each pointer.
        return resolved.Ok() ? resolved : Libcrypto{};
    }();
    return api;
}

std::atomic<bool> g_forceQt{false};

} // namespace

struct Sha256::State {
    EVP_MD_CTX* context = nullptr; // libcrypto's, else Qt's below
    QCryptographicHash qt{QCryptographicHash::Sha256};
};

Sha256::Sha256() : m_state(new State)
{
    if (CurrentEngine() != Engine::Libcrypto)
        return;
    const Libcrypto& api = libcrypto();
    m_state->context = api.newContext();
    // EVP_DigestInit_ex returns 1 on success. On failure the context goes back to null, which
    // makes this hash run on Qt's engine instead.
    if (m_state->context && api.init(m_state->context, api.sha256(), nullptr) != 1) {
        api.freeContext(m_state->context);
        m_state->context = nullptr;
    }
}

Sha256::~Sha256()
{
    if (m_state->context)
        libcrypto().freeContext(m_state->context);
    delete m_state;
}

void Sha256::Add(const char* data, std::size_t size)
{
    if (m_state->context)
        libcrypto().update(m_state->context, data, size);
    else
        m_state->qt.addData(QByteArrayView(data, qsizetype(size)));
}

QByteArray Sha256::Result()
{
    if (!m_state->context)
        return m_state->qt.result();
    // EVP_MAX_MD_SIZE has room for the largest digest; `length` comes back as 32 for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    libcrypto().final(m_state->context, digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

Sha256::Engine Sha256::CurrentEngine()
{
    // The flag is tested first, so forcing Qt's engine also avoids loading libcrypto here.
    return !g_forceQt.load() && libcrypto().Ok() ? Engine::Libcrypto : Engine::Qt;
}

void Sha256::ForceQtEngineForTests(bool force)
{
    g_forceQt.store(force);
}

} // namespace kp::archive
