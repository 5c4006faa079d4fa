/*
 * Opens a wrapped workspace key in two stages: AES-256-GCM decrypts the stored blob under the user
 * key, then the resulting text is decoded from base64 into the key bytes. Everything up to the
 * UTF-8 check fails as WorkspaceDecryptionException, while the second decode lies outside the try
 * and has its own exception type.
 */
#include "features/workspace/WorkspaceCryptoService.h"

#include "core/crypto/AesGcm.h"
#include "core/crypto/Encoding.h"
#include "core/log/Console.h"

namespace tw {

SecretBytes WorkspaceCryptoService::decryptWmkWithUmk(std::string_view wrappedWmk, const SecretBytes& umk) const {
    if (wrappedWmk.empty()) return {};
    SecretBytes plain;
    try {
        const auto bytes = base64Decode(wrappedWmk);
        if (!bytes) throw std::runtime_error("Base64 invalide");
        constexpr std::size_t header = kAesGcmNonceSize + kAesGcmTagSize;
        if (bytes->size() < header) throw std::runtime_error("Ciphertext trop court");
        const ByteView all(*bytes);
        // GCM ciphertext is as long as its plaintext: a 72-byte blob less the 28-byte header
        // leaves 44 bytes, the base64 length of a 32-byte key.
        plain = SecretBytes(bytes->size() - header);
        aes256GcmDecryptInto(ByteView(umk.data(), umk.size()), all.subspan(0, kAesGcmNonceSize), {},
                             all.subspan(header), all.subspan(kAesGcmNonceSize, kAesGcmTagSize),
                             MutableByteView(plain.data(), plain.size()));
        if (!isValidUtf8(plain.data(), plain.size())) throw std::runtime_error("Texte déchiffré non UTF-8");
    } catch (const std::exception& e) {
        consoleLine(std::string("[WORKSPACE_CRYPTO] Décryptage échoué: ") + e.what());
        throw WorkspaceDecryptionException(e.what());
    }
    auto key = base64Decode(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    if (!key) throw WorkspaceKeyFormatError("La clé d'espace de travail déchiffrée n'est pas du base64");
    return SecretBytes(std::move(*key));
}

} // namespace tw
