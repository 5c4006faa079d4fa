#pragma once

#include "core/crypto/Bytes.h"
#include "core/secrets/KeyStoreItems.h"

#include <QFuture>

#include <stdexcept>

namespace tw {

class SecretStore;

// The stored store key could not be read or decoded, or a new one could not be saved.
class StoreKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Obtains the 32-byte key of the local store from the system key store,
// creating it only when none is stored. A stored key is never replaced:
// opening the existing store under another key would empty it.
class HiveEncryptionKeyManager {
public:
    static constexpr const char* kKeyItemName = keystore::kStoreKey;

    explicit HiveEncryptionKeyManager(SecretStore& secrets) : secrets_(secrets) {}

    // Synchronous form; throws StoreKeyError (or SecretStoreError).
    Bytes getOrCreateEncryptionKeySync() const;
    // Runs the key-store calls off the calling thread; the manager must outlive the future.
    QFuture<Bytes> getOrCreateEncryptionKey() const;

private:
    SecretStore& secrets_;
};

} // namespace tw
