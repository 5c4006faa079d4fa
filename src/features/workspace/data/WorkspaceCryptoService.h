#pragma once

#include "core/crypto/Bytes.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw {

// Every failed workspace decryption: short blob, wrong key, altered data, a
// plaintext that is not UTF-8, or a wrapped key that is empty or does not
// hold exactly 32 bytes.
class WorkspaceDecryptionException : public std::runtime_error {
public:
    WorkspaceDecryptionException() : std::runtime_error("WorkspaceDecryptionException") {}
    explicit WorkspaceDecryptionException(const std::string&) : WorkspaceDecryptionException() {}
};

// The unwrapped text is not the base64 form of a key (a value this service
// never wrote).
class WorkspaceKeyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cryptography of team workspaces. Field cipher blob: standard base64 of
// nonce (12) | tag (16) | AES-256-GCM ciphertext, no associated data (other
// clients read the same documents); "" stays "". A wrapped key is the field
// cipher over the base64 text of the 32 key bytes (96 characters).
// Synchronous and stateless: PBKDF2 and the ciphers are for a worker thread
// (callers go through runInBackground).
class WorkspaceCryptoService {
public:
    // Precedes the normalised code in a join token. Frozen: every stored
    // member's join token and every workspace's join hash depend on it.
    static constexpr std::string_view kJoinTokenLabel = "tarnwick-workspace-join/v1/";
    // Precedes the workspace id in the transport key's salt; shared with the
    // other clients of the same documents.
    static constexpr std::string_view kTransportSaltPrefix = "dozoduveve-ridivuvir-dezevarod-";
    static constexpr std::uint32_t kTransportIterations = 100'000;
    static constexpr std::string_view kInviteAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr std::size_t kKeySize = 32;
    // HKDF-SHA256 info of the key that wraps the previous workspace key in a
    // rotation record. Frozen: every such record depends on it.
    static constexpr std::string_view kRotationLinkLabel = "tarnwick-workspace-rotation/previous-wmk/v1";

    SecretBytes generateWmk() const;
    // XXXX-XXXX-XXXX-XXXX over kInviteAlphabet, 80 random bits.
    std::string generateInviteCode() const;

    // Every "-" removed, then upper case; nothing else is removed.
    static std::string normaliseInviteCode(std::string_view code);
    // Lower-case hex SHA-256 of the normalised code: the invitation's id.
    static std::string hashInviteCode(std::string_view code);
    // Lower-case hex SHA-256 of kJoinTokenLabel followed by the normalised code.
    static std::string joinToken(std::string_view code);
    // Lower-case hex SHA-256 of the join token's hex text.
    static std::string inviteJoinHash(std::string_view code);
    // Lower-case hex SHA-256 of a text (what the rules compare a join token with).
    static std::string sha256Hex(std::string_view text);
    // PBKDF2-HMAC-SHA256(normalised code, prefix + workspace id, 100,000) -> 32 bytes.
    static SecretBytes deriveTransportKey(std::string_view code, std::string_view workspaceId);

    std::string encryptWithWmk(std::string_view text, const SecretBytes& wmk) const;
    // Throws WorkspaceDecryptionException after one console line.
    std::string decryptWithWmk(std::string_view blob, const SecretBytes& wmk) const;

    // Wraps a key under a member's user key, or under the previous workspace
    // key for a rotation record.
    std::string encryptWmkWithUmk(const SecretBytes& wmk, const SecretBytes& wrappingKey) const;
    // The 32 key bytes. An empty text, a blob that does not open, or one that
    // does not hold exactly 32 bytes: WorkspaceDecryptionException. A
    // plaintext that is not base64: WorkspaceKeyFormatError.
    SecretBytes decryptWmkWithUmk(std::string_view wrappedWmk, const SecretBytes& wrappingKey) const;

    // HKDF-SHA256(ikm = the new key, no salt, info = kRotationLinkLabel), 32
    // bytes: what wraps the previous key in the new key's rotation record, so
    // that no two keys wrap each other.
    static SecretBytes rotationLinkKey(const SecretBytes& newWmk);

    std::string encryptWmkWithTransportKey(const SecretBytes& wmk, std::string_view code,
                                           std::string_view workspaceId) const;
    SecretBytes decryptWmkWithTransportKey(std::string_view wrappedWmk, std::string_view code,
                                           std::string_view workspaceId) const;
};

} // namespace tw
