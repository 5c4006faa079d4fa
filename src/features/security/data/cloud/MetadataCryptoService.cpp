/*
 * Derives the metadata key from a recovery phrase and turns text into base64 blobs and back.
 * Derivation uses a fixed salt and fixed costs, so the same phrase gives the same key wherever it
 * is typed. The caller keeps that key and passes it to encrypt and decrypt, which hold no state
 * between calls.
 */
#include "features/security/data/cloud/MetadataCryptoService.h"

#include "core/async/Background.h"
#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/kdf/Argon2id.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/bip39/PhraseText.h"
#include "core/log/Console.h"

namespace tw {

namespace {

void requireKey(const SecretBytes& key) {
    if (key.size() != MetadataCryptoService::kKeySize) {
        throw std::invalid_argument("the metadata key must be 32 bytes");
    }
}

} // namespace

const std::array<std::uint8_t, 16>& MetadataCryptoService::salt() {
    // Built once, on the first call, and safely so across threads. The bytes start 0xA7, 0xA6,
    // 0xA5 and end with 0xA8 (15 ^ 0xA7).
    static const std::array<std::uint8_t, 16> value = [] {
        std::array<std::uint8_t, 16> s{};
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i ^ kSaltConstant);
        return s;
    }();
    return value;
}

SecretBytes MetadataCryptoService::deriveKeyNow(std::string_view phrase) {
    // The one phrase rule of the metadata key, shared with every check of it.
    std::string password = bip39::trimLowerPhrase(phrase);
    const auto& s = salt();
    SecretBytes key = argon2id(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(password.data()),
                                                             password.size()),
                               std::span<const std::uint8_t>(s.data(), s.size()), Argon2idParams{3, 4096, 1}, kKeySize);
    // The normalised phrase is a second copy of the secret, apart from the caller's, and needs its
    // own wipe.
    secureWipe(password);
    return key;
}

QFuture<SecretBytes> MetadataCryptoService::deriveKey(std::string phrase) const {
    // The task owns its copy of the phrase; the lambda is mutable so that this copy can be wiped
    // after use.
    return runInBackground([phrase = std::move(phrase)]() mutable {
        SecretBytes key = deriveKeyNow(phrase);
        secureWipe(phrase);
        return key;
    });
}

std::string MetadataCryptoService::encrypt(std::string_view text, const SecretBytes& key) const {
    // This comes before the key check, so empty text gives an empty blob even with a key of the
    // wrong size.
    if (text.empty()) return {};
    requireKey(key);
    // Each call needs a fresh nonce, because reusing one under the same key breaks GCM. It also
    // means that the same text encrypts to a different blob each time.
    const Bytes nonce = secureRandomBytes(kAesGcmNonceSize);
    // The tag goes before the ciphertext: nonce at 0, tag at 12, ciphertext at 28. A text of 10
    // bytes makes 38 bytes, or 52 base64 characters.
    Bytes out(kAesGcmNonceSize + kAesGcmTagSize + text.size());
    std::copy(nonce.begin(), nonce.end(), out.begin());
    aes256GcmEncryptInto(ByteView(key.data(), key.size()), ByteView(nonce), {},
                         ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                         MutableByteView(out.data() + kAesGcmNonceSize + kAesGcmTagSize, text.size()),
                         MutableByteView(out.data() + kAesGcmNonceSize, kAesGcmTagSize));
    return base64Encode(out);
}

std::string MetadataCryptoService::decrypt(std::string_view blob, const SecretBytes& key) const {
    if (blob.empty()) return {};
    try {
        const auto bytes = base64Decode(blob);
        if (!bytes) throw std::runtime_error("Invalid base64 data.");
        constexpr std::size_t header = kAesGcmNonceSize + kAesGcmTagSize;
        // Exactly 28 bytes passes, as an empty ciphertext whose tag is still verified. Anything
        // shorter would make the size subtraction below wrap around.
        if (bytes->size() < header) throw std::runtime_error("Invalid or corrupted ciphertext length.");
        // Inside the try, so a key of the wrong size ends as MetadataDecryptionError here, not as
        // the std::invalid_argument that encrypt throws.
        requireKey(key);
        const ByteView all(*bytes);
        Bytes plain(bytes->size() - header);
        aes256GcmDecryptInto(ByteView(key.data(), key.size()), all.subspan(0, kAesGcmNonceSize), {},
                             all.subspan(header), all.subspan(kAesGcmNonceSize, kAesGcmTagSize), MutableByteView(plain));
        if (!isValidUtf8(plain)) {
            secureWipe(plain);
            throw std::runtime_error("Malformed UTF-8 in the decrypted text.");
        }
        std::string text = toString(plain);
        secureWipe(plain);
        return text;
    } catch (const std::exception& e) {
        // The cause goes to the console only; the caller gets the same error for every cause.
        consoleLine(std::string("[METADATA_CRYPTO] Decryption error: ") + e.what());
        throw MetadataDecryptionError();
    }
}

} // namespace tw
