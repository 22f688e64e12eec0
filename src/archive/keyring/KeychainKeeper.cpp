// The server's password in the desktop's keyring (the Secret Service or
// KWallet, as QtKeychain finds them), never in a file of ours: without a
// keyring nothing is kept.
#include "archive/page/PasswordKeeper.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("Kov Parlex archive server");
// A keyring that does not answer (locked, asking its user) is given up on.
constexpr int kWaitMs = 30000;

// Runs a QtKeychain job to its end.
bool Finish(QKeychain::Job& job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

class KeychainKeeper : public kp::PasswordKeeper {
public:
    std::optional<QString> Read(const QString& key) override
    {
        QKeychain::ReadPasswordJob job(kService);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(key);
        if (!Finish(job))
            return std::nullopt;
        return job.textData();
    }
    bool Write(const QString& key, const QString& password) override
    {
        QKeychain::WritePasswordJob job(kService);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(key);
        job.setTextData(password);
        return Finish(job);
    }
    void Remove(const QString& key) override
    {
        QKeychain::DeletePasswordJob job(kService);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(key);
        Finish(job);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) kp::PasswordKeeper* kp_create_password_keeper()
{
    return new KeychainKeeper;
}
