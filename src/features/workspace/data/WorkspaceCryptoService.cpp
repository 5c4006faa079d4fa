/*
 * Encrypts workspace texts and wraps workspace keys through one pair of AES-GCM helpers; wrapping
 * only adds a base64 step inside and a length check on the way back. An invitation code feeds
 * three separate derivations: the invitation's id, the join token with its hash, and the transport
 * key. They all normalise the code first, so they agree however its letters were typed. No state
 * is kept between calls.
 */
#include "features/workspace/data/WorkspaceCryptoService.h"

#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/kdf/Hkdf.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/kdf/Pbkdf2.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "core/log/Console.h"

#include <QString>

namespace tw {

namespace {

constexpr std::size_t kHeader = kAesGcmNonceSize + kAesGcmTagSize;

// A fresh random nonce for each call makes equal texts give different blobs and keeps a nonce from
// being reused under one key. A 5-byte text gives 28 + 5 = 33 bytes, which is 44 base64
// characters.
std::string aesEncrypt(std::string_view text, const SecretBytes& key) {
    if (text.empty()) return {};
    const Bytes nonce = secureRandomBytes(kAesGcmNonceSize);
    Bytes out(kHeader + text.size());
    std::copy(nonce.begin(), nonce.end(), out.begin());
    const MutableByteView all(out);
    aes256GcmEncryptInto(ByteView(key.data(), key.size()), nonce, {},
                         ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                         all.subspan(kHeader), all.subspan(kAesGcmNonceSize, kAesGcmTagSize));
    std::string blob = base64Encode(out);
    secureWipe(out);
    return blob;
}

// A blob of exactly 28 bytes passes the length check and stands for an empty plaintext, still
// subject to its tag. The cause of a failure goes to the console only; the caller sees one
// exception type.
std::string aesDecrypt(std::string_view blob, const SecretBytes& key) {
    if (blob.empty()) return {};
    try {
        const auto bytes = base64Decode(blob);
        if (!bytes) throw std::runtime_error("Base64 invalide");
        if (bytes->size() < kHeader) throw std::runtime_error("Ciphertext trop court");
        const ByteView all(*bytes);
        std::string plain(bytes->size() - kHeader, '\0');
        aes256GcmDecryptInto(ByteView(key.data(), key.size()), all.subspan(0, kAesGcmNonceSize), {},
                             all.subspan(kHeader), all.subspan(kAesGcmNonceSize, kAesGcmTagSize),
                             MutableByteView(reinterpret_cast<std::uint8_t*>(plain.data()), plain.size()));
        if (!isValidUtf8(plain)) {
            secureWipe(plain);
            throw std::runtime_error("Texte déchiffré non UTF-8");
        }
        return plain;
    } catch (const std::exception& e) {
        consoleLine(std::string("[WORKSPACE_CRYPTO] Décryptage échoué: ") + e.what());
        throw WorkspaceDecryptionException();
    }
}

// The 32 key bytes become 44 characters of text, then a 72-byte blob, then 96 characters. The
// intermediate text is the key in readable form, so it is wiped.
std::string wrapKey(const SecretBytes& key, const SecretBytes& wrappingKey) {
    std::string text = base64Encode(key.bytes());
    std::string out = aesEncrypt(text, wrappingKey);
    secureWipe(text);
    return out;
}

SecretBytes unwrapKey(std::string_view wrapped, const SecretBytes& wrappingKey) {
    if (wrapped.empty()) {
        // A member document without its copy must not open with a 0-byte key.
        consoleLine("[WORKSPACE_CRYPTO] Décryptage échoué: clé enveloppée vide");
        throw WorkspaceDecryptionException();
    }
    std::string text = aesDecrypt(wrapped, wrappingKey);
    auto key = base64Decode(text);
    // Wiped before the result is checked, so that the failing path clears it too.
    secureWipe(text);
    if (!key) throw WorkspaceKeyFormatError("La clé d'espace de travail déchiffrée n'est pas du base64");
    SecretBytes out(std::move(*key));
    // A valid tag proves only that the holder of the wrapping key wrote the blob, not that it
    // contains a key of the right length.
    if (out.size() != WorkspaceCryptoService::kKeySize) {
        consoleLine("[WORKSPACE_CRYPTO] Décryptage échoué: clé de " + std::to_string(out.size()) + " octets");
        throw WorkspaceDecryptionException();
    }
    return out;
}

} // namespace

SecretBytes WorkspaceCryptoService::generateWmk() const { return SecretBytes(secureRandomBytes(kKeySize)); }

std::string WorkspaceCryptoService::generateInviteCode() const {
    const Bytes draws = secureRandomBytes(16);
    std::string code;
    code.reserve(19);
    // One byte gives one character, and three dashes bring 16 characters to 19. A draw of 37 gives
    // 37 % 32 = 5, the letter F.
    for (std::size_t i = 0; i < draws.size(); ++i) {
        if (i == 4 || i == 8 || i == 12) code += '-';
        code += kInviteAlphabet[draws[i] % kInviteAlphabet.size()]; // 256 = 8 x 32: unbiased
    }
    return code;
}

// "abcd-efgh" becomes "ABCDEFGH", while a space stays and would change every value derived from
// the code. Case conversion goes through QString because the input is UTF-8, not necessarily
// ASCII.
std::string WorkspaceCryptoService::normaliseInviteCode(std::string_view code) {
    std::string without;
    without.reserve(code.size());
    for (char c : code) {
        if (c != '-') without += c;
    }
    return QString::fromUtf8(without.data(), static_cast<qsizetype>(without.size())).toUpper().toStdString();
}

std::string WorkspaceCryptoService::sha256Hex(std::string_view text) {
    const auto digest = sha256(text);
    return hexEncode(digest.data(), digest.size());
}

std::string WorkspaceCryptoService::hashInviteCode(std::string_view code) {
    return sha256Hex(normaliseInviteCode(code));
}

// The label keeps the token apart from hashInviteCode: knowing an invitation's id does not give
// the token, although both come from the same code.
std::string WorkspaceCryptoService::joinToken(std::string_view code) {
    return sha256Hex(std::string(kJoinTokenLabel) + normaliseInviteCode(code));
}

std::string WorkspaceCryptoService::inviteJoinHash(std::string_view code) { return sha256Hex(joinToken(code)); }

// With the workspace id in the salt, one code used for two workspaces gives two unrelated keys.
// Both plain copies of the code made here are wiped once they have been used.
SecretBytes WorkspaceCryptoService::deriveTransportKey(std::string_view code, std::string_view workspaceId) {
    std::string password = normaliseInviteCode(code);
    Bytes passwordBytes = toBytes(password);
    secureWipe(password);
    SecretBytes key = pbkdf2HmacSha256(passwordBytes, toBytes(std::string(kTransportSaltPrefix) + std::string(workspaceId)),
                                       kTransportIterations, kKeySize);
    secureWipe(passwordBytes);
    return key;
}

std::string WorkspaceCryptoService::encryptWithWmk(std::string_view text, const SecretBytes& wmk) const {
    return aesEncrypt(text, wmk);
}

std::string WorkspaceCryptoService::decryptWithWmk(std::string_view blob, const SecretBytes& wmk) const {
    return aesDecrypt(blob, wmk);
}

std::string WorkspaceCryptoService::encryptWmkWithUmk(const SecretBytes& wmk, const SecretBytes& wrappingKey) const {
    return wrapKey(wmk, wrappingKey);
}

SecretBytes WorkspaceCryptoService::decryptWmkWithUmk(std::string_view wrappedWmk, const SecretBytes& wrappingKey) const {
    return unwrapKey(wrappedWmk, wrappingKey);
}

std::string WorkspaceCryptoService::encryptWmkWithTransportKey(const SecretBytes& wmk, std::string_view code,
                                                               std::string_view workspaceId) const {
    return wrapKey(wmk, deriveTransportKey(code, workspaceId));
}

SecretBytes WorkspaceCryptoService::decryptWmkWithTransportKey(std::string_view wrappedWmk, std::string_view code,
                                                               std::string_view workspaceId) const {
    return unwrapKey(wrappedWmk, deriveTransportKey(code, workspaceId));
}

// The derivation runs one way: a holder of the new key can compute the link key, but the link key
// does not give back the new key.
SecretBytes WorkspaceCryptoService::rotationLinkKey(const SecretBytes& newWmk) {
    const Bytes info(kRotationLinkLabel.begin(), kRotationLinkLabel.end());
    return hkdfSha256(newWmk.bytes(), Bytes{}, info, kKeySize);
}

} // namespace tw
