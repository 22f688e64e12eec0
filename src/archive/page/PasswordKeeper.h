#pragma once
// The desktop's keyring, for the archive server's password when the user
// lets it keep it (never our files). The implementation (QtKeychain, which
// brings D-Bus along) is a module of its own, loaded on the first password
// asked, so that starting the program never maps it.

#include <QString>

#include <memory>
#include <optional>

namespace kp {

class PasswordKeeper {
public:
    virtual ~PasswordKeeper() = default;
    // The password kept under `key`; nullopt when none is (or the keyring
    // cannot be reached).
    virtual std::optional<QString> Read(const QString& key) = 0;
    virtual bool Write(const QString& key, const QString& password) = 0;
    virtual void Remove(const QString& key) = 0;
};

using CreatePasswordKeeperFunction = PasswordKeeper* (*)();
inline constexpr char kCreatePasswordKeeperSymbol[] = "kp_create_password_keeper";
inline constexpr char kKeyringModuleFileName[] = "libkovparlex-keyring.so";

// Loads the keyring module from beside the program (or `moduleFolder`);
// null with *error when it is missing.
std::unique_ptr<PasswordKeeper> LoadPasswordKeeper(QString* error, const QString& moduleFolder = {});

} // namespace kp
