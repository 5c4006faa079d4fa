#pragma once

#include "core/crypto/Bytes.h"

#include <QFuture>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw {

// The one failure of MetadataCryptoService::decrypt, whatever went wrong.
class MetadataDecryptionError : public std::runtime_error {
public:
    static constexpr const char* kMessage = "Déchiffrement échoué : Clé invalide ou données corrompues.";
    MetadataDecryptionError() : std::runtime_error(kMessage) {}
};

// The cipher of the zero-trust cloud documents: a 32-byte metadata key from
// the recovery phrase (Argon2id), and AES-256-GCM blobs
// base64(nonce 12 | tag 16 | ciphertext). Holds no key and no phrase.
class MetadataCryptoService {
public:
    static constexpr std::size_t kKeySize = 32;
    // Byte i of the salt is i ^ kSaltConstant. Every metadata key depends on
    // it: it must never change.
    static constexpr std::uint8_t kSaltConstant = 0xA7;
    static const std::array<std::uint8_t, 16>& salt();

    // Argon2id v1.3, 3 passes, 4096 KiB, 1 lane, over the phrase trimmed and
    // lower-cased (inner white space kept). Costs 4 MiB and some tens of
    // milliseconds: never on the UI thread. Accepts any text.
    static SecretBytes deriveKeyNow(std::string_view phrase);
    // deriveKeyNow on the thread pool.
    QFuture<SecretBytes> deriveKey(std::string phrase) const;

    // The empty text gives the empty blob. Throws std::invalid_argument when
    // the key is not 32 bytes.
    std::string encrypt(std::string_view text, const SecretBytes& key) const;
    // The empty blob gives the empty text. Every failure (bad base64, short
    // blob, wrong key, altered data, malformed UTF-8) writes one console line
    // and throws MetadataDecryptionError.
    std::string decrypt(std::string_view blob, const SecretBytes& key) const;
};

} // namespace tw
