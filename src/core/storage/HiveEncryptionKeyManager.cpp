/*
 * Fetches the 32-byte store key from the secret store, or creates and saves one when no text is
 * stored there. The key is kept as padded base64url text, and each text copy made here is wiped
 * once used. The asynchronous form runs the same code in the background.
 */
#include "core/storage/HiveEncryptionKeyManager.h"

#include "core/async/Background.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/log/Console.h"
#include "core/secrets/SecretStore.h"

namespace tw {
namespace {

bool isPaddedBase64Url(const std::string& text) {
    // The stored form always carries its padding; anything else is not ours.
    if (text.empty() || text.size() % 4 != 0) return false;
    // The size is at least 4 here, so size - 2 cannot wrap. '=' is accepted only in the last two
    // places.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '-' || c == '_';
        if (!alphabet && !(c == '=' && i >= text.size() - 2)) return false;
    }
    return true;
}

} // namespace

Bytes HiveEncryptionKeyManager::getOrCreateEncryptionKeySync() const {
    // A failing read propagates: nothing is written when the store cannot be read.
    std::optional<std::string> stored = secrets_.read(kKeyItemName);
    if (stored && !stored->empty()) {
        std::optional<Bytes> key = isPaddedBase64Url(*stored) ? base64UrlDecode(*stored) : std::nullopt;
        // Wiped before the check, so the failing path clears it too.
        secureWipe(*stored);
        if (!key) {
            throw StoreKeyError("the stored key of the local store is not valid base64url");
        }
        consoleLine("[KEY_MANAGER] Existing encryption key retrieved from secure storage.");
        // Moved, because returning *key directly would copy the key bytes.
        return std::move(*key);
    }

    consoleLine("[KEY_MANAGER] Generating new 256-bit AES encryption key.");
    Bytes key = secureRandomBytes(32);
    std::string encoded = base64UrlEncode(key, true);
    try {
        secrets_.write(kKeyItemName, encoded);
    } catch (const std::exception& e) {
        secureWipe(encoded);
        secureWipe(key);
        consoleLine(std::string("[KEY_MANAGER] Error saving key to secure storage: ") + e.what());
        // No key is returned unless it was saved; data encrypted under an unsaved one could not be
        // opened again.
        throw;
    }
    secureWipe(encoded);
    consoleLine("[KEY_MANAGER] New encryption key saved to secure storage.");
    return key;
}

QFuture<Bytes> HiveEncryptionKeyManager::getOrCreateEncryptionKey() const {
    return runInBackground([this] { return getOrCreateEncryptionKeySync(); });
}

} // namespace tw
