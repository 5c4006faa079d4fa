#pragma once

#include "core/secrets/SecretStore.h"

#include <QString>

namespace tw {

// The system key store (Secret Service on Linux, Keychain on macOS) through
// QtKeychain. There is no fallback: when no key store answers, every call
// throws SecretStoreError, and secrets are never written to a plain file.
class KeychainSecretStore : public SecretStore {
public:
    // The name under which every item of the application is grouped.
    static constexpr const char* kDefaultServiceName = "app.tarnwick.desktop.secure_storage";

    explicit KeychainSecretStore(QString serviceName = QString::fromLatin1(kDefaultServiceName));

    std::optional<std::string> read(const std::string& name) override;
    void write(const std::string& name, const std::string& value) override;
    void remove(const std::string& name) override;

private:
    QString serviceName_;
};

} // namespace tw
