#pragma once

#include "core/crypto/kdf/Argon2id.h"
#include "core/crypto/Bytes.h"
#include "core/files/TempFile.h"
#include "features/security/data/archive/NotarisationZipWriter.h"
#include "features/security/data/archive/ZipArchive.h"

#include <QFuture>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace tw {

// The header of an encrypted archive is malformed or asks for key-derivation
// parameters outside the accepted bounds. Also raised for a time-stamp token
// that is not base64.
class ArchiveFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encrypted part is too short to hold a nonce and a tag.
class ArchiveDataError : public std::runtime_error {
public:
    ArchiveDataError() : std::runtime_error(kMessage) {}
    static constexpr const char* kMessage = "Données chiffrées invalides ou corrompues.";
};

struct EncryptedPayload {
    Bytes file;           // the encrypted archive file
    std::string fileHash; // lower-case hex SHA-256 of `file`
};

// An encrypted archive written to a file.
struct EncryptedFileInfo {
    std::uint64_t size = 0;
    std::string fileHash; // lower-case hex SHA-256 of the whole file
};

// A parsed version-2 header; `bytes` is the associated data of the encryption.
struct ArchiveHeaderV2 {
    Bytes bytes;
    std::uint8_t kdfId = 0;
    std::uint32_t memoryKiB = 0;
    std::uint8_t passes = 0;
    std::uint8_t lanes = 0;
    Bytes salt;
};

// The encrypted archive format. Version 2: "TWAR", version, key-derivation id,
// Argon2id memory (KiB, big-endian), passes, lanes, salt length and salt,
// then nonce, tag and ciphertext, the header authenticated as associated
// data. Version 1 (read only): nonce, tag and ciphertext, with a key from a
// fixed salt. Also packs the proof envelope.
//
// The *Sync methods do the work on the calling thread (for callers already on
// a worker); the others run it on a background worker and return a future
// whose failure is the typed error below. Wrong keys and altered files fail
// with AuthenticationError.
class ArchiveCryptoService {
public:
    static constexpr std::uint8_t kVersion = 2;
    static constexpr std::uint8_t kKdfArgon2id = 1;
    static constexpr std::size_t kFixedHeaderSize = 13;
    static constexpr std::size_t kSaltSize = 16;
    static constexpr std::size_t kMinSaltSize = 16;
    static constexpr std::size_t kMaxSaltSize = 64;
    static constexpr Argon2idParams kWriteParams{2, 19456, 1};
    static constexpr Argon2idParams kLegacyParams{3, 4096, 1};
    static constexpr std::uint32_t kMinMemoryKiB = 1024;
    static constexpr std::uint32_t kMaxMemoryKiB = 262144;
    static constexpr std::uint32_t kMaxPasses = 10;
    static constexpr std::uint32_t kMaxLanes = 8;

    static constexpr const char* kSaltError = "En-tête d'archive v2 invalide (sel).";
    static constexpr const char* kBoundsError =
        "En-tête d'archive v2 invalide (paramètres de dérivation hors bornes).";

    static constexpr const char* kEnvelopeArchiveName = "archive_chiffree.bin";
    static constexpr const char* kEnvelopeTokenName = "jeton_horodatage_eidas.tsr";
    static constexpr const char* kEnvelopeManifestName = "manifeste_preuve.json";

    // The fixed salt of every legacy archive; changing it makes them unreadable.
    static const std::array<std::uint8_t, 16>& v1LegacySalt();

    // Nothing when the bytes are not a version-2 file; throws ArchiveFormatError
    // when they claim to be one with an impossible salt.
    static std::optional<ArchiveHeaderV2> tryParseHeaderV2(std::span<const std::uint8_t> file);
    static Bytes buildHeaderV2(std::span<const std::uint8_t> salt);

    static EncryptedPayload encryptArchiveWithPasswordSync(const std::string& password,
                                                           std::span<const std::uint8_t> plaintext);
    static SecretBytes deriveArchiveKeySync(std::span<const std::uint8_t> file, const std::string& password);
    static Bytes decryptArchiveSync(const SecretBytes& key, std::span<const std::uint8_t> file);
    static Bytes decryptArchiveWithPasswordSync(std::span<const std::uint8_t> file, const std::string& password);
    static Bytes decryptZipSync(const SecretBytes& key, std::span<const std::uint8_t> legacyFile);
    static SecretBytes deriveKeySync(const std::string& password, std::span<const std::uint8_t> salt);
    static Bytes createProofEnvelopeSync(std::span<const std::uint8_t> file, const nlohmann::ordered_json& manifest,
                                         const std::optional<std::string>& tsSignatureB64);
    // The same envelope written to a temporary file of `dir`, the archive
    // copied from its file a piece at a time (stored: it is ciphertext), so
    // that no part of it is held in memory.
    static TempFile createProofEnvelopeFileSync(const std::filesystem::path& archive,
                                                const nlohmann::ordered_json& manifest,
                                                const std::optional<std::string>& tsSignatureB64,
                                                const std::filesystem::path& dir);

    // The same format, file to file, a few MiB at a time: the plain archive
    // from the start of `plainFd` (`plainSize` bytes) into `outFd` from its
    // start, the tag put in its place once known, then hashed.
    static EncryptedFileInfo encryptArchiveFileWithPasswordSync(const std::string& password, int plainFd,
                                                                std::uint64_t plainSize, int outFd);
    // The same file made straight from the ZIP being written, in one pass:
    // chunks are encrypted on several threads as the ZIP hands them over
    // and written in place (bounded memory); the tag is put in its place
    // once the last one is done, then the file is hashed. The bytes are
    // those of zip.encodeTo + encryptArchiveFileWithPasswordSync.
    struct SealTimes {
        std::chrono::nanoseconds key{};  // Argon2id
        std::chrono::nanoseconds seal{}; // ZIP and encryption, up to the tag
        std::chrono::nanoseconds hash{};
    };
    static EncryptedFileInfo encryptZipToFileWithPasswordSync(const std::string& password,
                                                              const NotarisationZipWriter& zip, int outFd,
                                                              SealTimes* times = nullptr);
    // Seals under a given key, salt and nonce (for the test of the bytes).
    static EncryptedFileInfo encryptZipToFileSync(const SecretBytes& key, std::span<const std::uint8_t> salt,
                                                  std::span<const std::uint8_t> nonce, const NotarisationZipWriter& zip,
                                                  int outFd, SealTimes* times = nullptr);
    // Lower-case hex SHA-256 of the first `size` bytes of `fd` (sequential
    // reads of 1 MiB).
    static std::string sha256HexOfFile(int fd, std::uint64_t size);
    // Reads only the header of the file.
    static SecretBytes deriveArchiveKeyFromFileSync(const std::filesystem::path& file, const std::string& password);
    // Decrypts into a temporary file of `dir`, handed over only once the tag
    // has verified; on any failure the partial plaintext is removed.
    static TempFile decryptArchiveFileSync(const SecretBytes& key, const std::filesystem::path& file,
                                           const std::filesystem::path& dir);
    // decryptArchiveWithPasswordSync's rules (legacy retry, first failure
    // reported) over a file.
    static TempFile decryptArchiveFileWithPasswordSync(const std::filesystem::path& file, const std::string& password,
                                                       const std::filesystem::path& dir);

    QFuture<EncryptedPayload> encryptArchiveWithPassword(std::string password, Bytes plaintext) const;
    QFuture<SecretBytes> deriveArchiveKey(Bytes file, std::string password) const;
    QFuture<Bytes> decryptArchive(SecretBytes key, Bytes file) const;
    QFuture<Bytes> decryptArchiveWithPassword(Bytes file, std::string password) const;
    QFuture<Bytes> decryptZip(SecretBytes key, Bytes legacyFile) const;
    QFuture<SecretBytes> deriveKey(std::string password, Bytes salt) const;
    QFuture<Bytes> createProofEnvelope(Bytes file, nlohmann::ordered_json manifest,
                                       std::optional<std::string> tsSignatureB64) const;
    static QFuture<DecodedZip> decodeZipIsolated(Bytes zip);
};

} // namespace tw
