#include "features/security/data/archive/ArchiveCryptoService.h"

#include "core/async/Background.h"
#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"

#include <fcntl.h>
#include <zip.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace tw {
namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'W', 'A', 'R'};
constexpr std::size_t kEnvelopeOverhead = kAesGcmNonceSize + kAesGcmTagSize; // 28

std::span<const std::uint8_t> utf8(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool withinBounds(const ArchiveHeaderV2& h) {
    return h.kdfId == ArchiveCryptoService::kKdfArgon2id && h.memoryKiB >= ArchiveCryptoService::kMinMemoryKiB &&
           h.memoryKiB <= ArchiveCryptoService::kMaxMemoryKiB && h.passes >= 1 &&
           h.passes <= ArchiveCryptoService::kMaxPasses && h.lanes >= 1 && h.lanes <= ArchiveCryptoService::kMaxLanes;
}

// nonce | tag | ciphertext, decrypted under `aad`.
Bytes openSealed(const SecretBytes& key, std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> aad) {
    if (sealed.size() < kEnvelopeOverhead) {
        throw ArchiveDataError();
    }
    const auto nonce = sealed.first(kAesGcmNonceSize);
    const auto tag = sealed.subspan(kAesGcmNonceSize, kAesGcmTagSize);
    const auto cipher = sealed.subspan(kEnvelopeOverhead);
    Bytes plain(cipher.size());
    aes256GcmDecryptInto(key.bytes(), nonce, aad, cipher, tag, plain);
    return plain;
}

constexpr std::size_t kStreamPiece = 4 << 20;

struct OpenFile {
    int fd = -1;
    explicit OpenFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
    }
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// The first bytes of a file: enough for any version-2 header.
Bytes headOf(int fd) {
    Bytes head(ArchiveCryptoService::kFixedHeaderSize + ArchiveCryptoService::kMaxSaltSize);
    head.resize(readAt(fd, head.data(), head.size(), 0));
    return head;
}

// nonce | tag | ciphertext at `offset` of `in`, decrypted under `aad` into a
// temporary file that is handed over only once the tag verifies.
TempFile openSealedFile(const SecretBytes& key, int in, std::uint64_t offset, std::span<const std::uint8_t> aad,
                        const std::filesystem::path& dir) {
    const off_t end = ::lseek(in, 0, SEEK_END);
    if (end < 0) throw std::system_error(errno, std::generic_category(), "seek");
    const std::uint64_t total = static_cast<std::uint64_t>(end);
    if (total < offset + kEnvelopeOverhead) throw ArchiveDataError();
    std::uint8_t nonceAndTag[kEnvelopeOverhead];
    if (readAt(in, nonceAndTag, kEnvelopeOverhead, offset) != kEnvelopeOverhead) throw ArchiveDataError();
    Aes256GcmStream gcm(Aes256GcmStream::Mode::Decrypt, key.bytes(), {nonceAndTag, kAesGcmNonceSize}, aad);
    TempFile plain = TempFile::create(dir);
    SecretBytes piece(std::min<std::uint64_t>(kStreamPiece, total));
    Bytes cipher(piece.size());
    std::uint64_t at = offset + kEnvelopeOverhead;
    std::uint64_t written = 0;
    while (at < total) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(cipher.size(), total - at));
        if (readAt(in, cipher.data(), n, at) != n) throw ArchiveDataError();
        gcm.update({cipher.data(), n}, {piece.data(), n});
        writeAt(plain.fd(), piece.data(), n, written);
        at += n;
        written += n;
    }
    gcm.finishDecrypt({nonceAndTag + kAesGcmNonceSize, kAesGcmTagSize});
    return plain;
}

// Passwords handed to a worker are copies: wipe them however the work ends.
struct WipeOnExit {
    std::string& text;
    ~WipeOnExit() { secureWipe(text); }
};

} // namespace

const std::array<std::uint8_t, 16>& ArchiveCryptoService::v1LegacySalt() {
    // "TarnwickLegacyV1": chosen once for the first archive format, never to change.
    static const std::array<std::uint8_t, 16> salt = {0x54, 0x61, 0x72, 0x6e, 0x77, 0x69, 0x63, 0x6b,
                                                      0x4c, 0x65, 0x67, 0x61, 0x63, 0x79, 0x56, 0x31};
    return salt;
}

std::optional<ArchiveHeaderV2> ArchiveCryptoService::tryParseHeaderV2(std::span<const std::uint8_t> file) {
    if (file.size() < kFixedHeaderSize || !std::equal(std::begin(kMagic), std::end(kMagic), file.begin()) ||
        file[4] != kVersion) {
        return std::nullopt;
    }
    const std::size_t saltSize = file[12];
    if (saltSize < kMinSaltSize || saltSize > kMaxSaltSize || file.size() < kFixedHeaderSize + saltSize) {
        throw ArchiveFormatError(kSaltError);
    }
    ArchiveHeaderV2 h;
    h.bytes.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(kFixedHeaderSize + saltSize));
    h.kdfId = file[5];
    h.memoryKiB = (std::uint32_t{file[6]} << 24) | (std::uint32_t{file[7]} << 16) | (std::uint32_t{file[8]} << 8) |
                  std::uint32_t{file[9]};
    h.passes = file[10];
    h.lanes = file[11];
    h.salt.assign(h.bytes.begin() + kFixedHeaderSize, h.bytes.end());
    return h;
}

Bytes ArchiveCryptoService::buildHeaderV2(std::span<const std::uint8_t> salt) {
    if (salt.size() < kMinSaltSize || salt.size() > kMaxSaltSize) {
        throw ArchiveFormatError(kSaltError);
    }
    const std::uint32_t m = kWriteParams.memoryKiB;
    const std::array<std::uint8_t, kFixedHeaderSize> fixed = {kMagic[0],
                                                              kMagic[1],
                                                              kMagic[2],
                                                              kMagic[3],
                                                              kVersion,
                                                              kKdfArgon2id,
                                                              static_cast<std::uint8_t>(m >> 24),
                                                              static_cast<std::uint8_t>(m >> 16),
                                                              static_cast<std::uint8_t>(m >> 8),
                                                              static_cast<std::uint8_t>(m),
                                                              static_cast<std::uint8_t>(kWriteParams.passes),
                                                              static_cast<std::uint8_t>(kWriteParams.lanes),
                                                              static_cast<std::uint8_t>(salt.size())};
    Bytes header(fixed.size() + salt.size());
    std::copy(fixed.begin(), fixed.end(), header.begin());
    std::copy(salt.begin(), salt.end(), header.begin() + static_cast<std::ptrdiff_t>(fixed.size()));
    return header;
}

EncryptedPayload ArchiveCryptoService::encryptArchiveWithPasswordSync(const std::string& password,
                                                                      std::span<const std::uint8_t> plaintext) {
    const Bytes salt = secureRandomBytes(kSaltSize);
    const Bytes header = buildHeaderV2(salt);
    const SecretBytes key = argon2id(utf8(password), salt, kWriteParams);

    // One allocation for the whole file; the ciphertext is written in place.
    EncryptedPayload payload;
    payload.file.resize(header.size() + kEnvelopeOverhead + plaintext.size());
    std::span<std::uint8_t> out(payload.file);
    std::copy(header.begin(), header.end(), out.begin());
    const auto nonce = out.subspan(header.size(), kAesGcmNonceSize);
    secureRandomFill(nonce.data(), nonce.size());
    aes256GcmEncryptInto(key.bytes(), nonce, header, plaintext, out.subspan(header.size() + kEnvelopeOverhead),
                         out.subspan(header.size() + kAesGcmNonceSize, kAesGcmTagSize));
    const Sha256Digest digest = sha256(payload.file);
    payload.fileHash = hexEncode(digest.data(), digest.size());
    return payload;
}

SecretBytes ArchiveCryptoService::deriveArchiveKeySync(std::span<const std::uint8_t> file,
                                                       const std::string& password) {
    const auto header = tryParseHeaderV2(file);
    if (!header) {
        return deriveKeySync(password, v1LegacySalt());
    }
    // Checked before Argon2id allocates what the header asks for.
    if (!withinBounds(*header)) {
        throw ArchiveFormatError(kBoundsError);
    }
    return argon2id(utf8(password), header->salt, Argon2idParams{header->passes, header->memoryKiB, header->lanes});
}

Bytes ArchiveCryptoService::decryptArchiveSync(const SecretBytes& key, std::span<const std::uint8_t> file) {
    const auto header = tryParseHeaderV2(file);
    if (!header) {
        return decryptZipSync(key, file);
    }
    return openSealed(key, file.subspan(header->bytes.size()), header->bytes);
}

Bytes ArchiveCryptoService::decryptZipSync(const SecretBytes& key, std::span<const std::uint8_t> legacyFile) {
    return openSealed(key, legacyFile, {});
}

SecretBytes ArchiveCryptoService::deriveKeySync(const std::string& password, std::span<const std::uint8_t> salt) {
    return argon2id(utf8(password), salt, kLegacyParams);
}

Bytes ArchiveCryptoService::decryptArchiveWithPasswordSync(std::span<const std::uint8_t> file,
                                                           const std::string& password) {
    std::exception_ptr first;
    try {
        const SecretBytes key = deriveArchiveKeySync(file, password);
        return decryptArchiveSync(key, file);
    } catch (...) {
        first = std::current_exception();
    }
    std::optional<ArchiveHeaderV2> header;
    try {
        header = tryParseHeaderV2(file);
    } catch (...) {
        std::rethrow_exception(first);
    }
    if (!header) {
        std::rethrow_exception(first);
    }
    // A legacy file may begin with bytes that look like a version-2 header.
    try {
        const SecretBytes legacyKey = deriveKeySync(password, v1LegacySalt());
        return decryptZipSync(legacyKey, file);
    } catch (...) {
        std::rethrow_exception(first);
    }
}

EncryptedFileInfo ArchiveCryptoService::encryptArchiveFileWithPasswordSync(const std::string& password, int plainFd,
                                                                         std::uint64_t plainSize, int outFd) {
    const Bytes salt = secureRandomBytes(kSaltSize);
    const Bytes header = buildHeaderV2(salt);
    const SecretBytes key = argon2id(utf8(password), salt, kWriteParams);
    Bytes nonce = secureRandomBytes(kAesGcmNonceSize);

    Bytes start = header;
    start.insert(start.end(), nonce.begin(), nonce.end());
    const std::uint64_t tagAt = start.size();
    start.resize(start.size() + kAesGcmTagSize); // the tag's place, filled in at the end
    writeAt(outFd, start.data(), start.size(), 0);

    Aes256GcmStream gcm(Aes256GcmStream::Mode::Encrypt, key.bytes(), nonce, header);
    SecretBytes plain(static_cast<std::size_t>(std::min<std::uint64_t>(kStreamPiece, plainSize)));
    Bytes cipher(plain.size());
    std::uint64_t done = 0;
    while (done < plainSize) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(plain.size(), plainSize - done));
        if (readAt(plainFd, plain.data(), n, done) != n) throw std::runtime_error("the plain archive is shorter than expected");
        gcm.update({plain.data(), n}, {cipher.data(), n});
        writeAt(outFd, cipher.data(), n, start.size() + done);
        done += n;
    }
    std::uint8_t tag[kAesGcmTagSize];
    gcm.finishEncrypt(tag);
    writeAt(outFd, tag, sizeof tag, tagAt);

    EncryptedFileInfo info;
    info.size = start.size() + plainSize;
    Sha256Hasher hasher;
    Bytes piece(kStreamPiece);
    for (std::uint64_t at = 0; at < info.size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), info.size - at));
        if (readAt(outFd, piece.data(), n, at) != n) throw std::runtime_error("the encrypted archive was cut short");
        hasher.update(piece.data(), n);
        at += n;
    }
    const Sha256Digest digest = hasher.finish();
    info.fileHash = hexEncode(digest.data(), digest.size());
    return info;
}

SecretBytes ArchiveCryptoService::deriveArchiveKeyFromFileSync(const std::filesystem::path& file,
                                                               const std::string& password) {
    const OpenFile in(file);
    return deriveArchiveKeySync(headOf(in.fd), password);
}

TempFile ArchiveCryptoService::decryptArchiveFileSync(const SecretBytes& key, const std::filesystem::path& file,
                                                      const std::filesystem::path& dir) {
    const OpenFile in(file);
    const auto header = tryParseHeaderV2(headOf(in.fd));
    if (!header) return openSealedFile(key, in.fd, 0, {}, dir);
    return openSealedFile(key, in.fd, header->bytes.size(), header->bytes, dir);
}

TempFile ArchiveCryptoService::decryptArchiveFileWithPasswordSync(const std::filesystem::path& file,
                                                                  const std::string& password,
                                                                  const std::filesystem::path& dir) {
    std::exception_ptr first;
    try {
        const SecretBytes key = deriveArchiveKeyFromFileSync(file, password);
        return decryptArchiveFileSync(key, file, dir);
    } catch (...) {
        first = std::current_exception();
    }
    std::optional<ArchiveHeaderV2> header;
    try {
        const OpenFile in(file);
        header = tryParseHeaderV2(headOf(in.fd));
    } catch (...) {
        std::rethrow_exception(first);
    }
    if (!header) std::rethrow_exception(first);
    try {
        const SecretBytes legacyKey = deriveKeySync(password, v1LegacySalt());
        const OpenFile in(file);
        return openSealedFile(legacyKey, in.fd, 0, {}, dir);
    } catch (...) {
        std::rethrow_exception(first);
    }
}

Bytes ArchiveCryptoService::createProofEnvelopeSync(std::span<const std::uint8_t> file,
                                                    const nlohmann::ordered_json& manifest,
                                                    const std::optional<std::string>& tsSignatureB64) {
    ZipWriter zip;
    zip.add(kEnvelopeArchiveName, Bytes(file.begin(), file.end()));
    if (tsSignatureB64 && !tsSignatureB64->empty()) {
        auto token = base64Decode(*tsSignatureB64);
        if (!token) {
            throw ArchiveFormatError("Jeton d'horodatage invalide (base64).");
        }
        zip.add(kEnvelopeTokenName, std::move(*token));
    }
    zip.add(kEnvelopeManifestName, toBytes(manifest.dump()));
    return zip.encode();
}

TempFile ArchiveCryptoService::createProofEnvelopeFileSync(const std::filesystem::path& archive,
                                                          const nlohmann::ordered_json& manifest,
                                                          const std::optional<std::string>& tsSignatureB64,
                                                          const std::filesystem::path& dir) {
    std::optional<Bytes> token;
    if (tsSignatureB64 && !tsSignatureB64->empty()) {
        token = base64Decode(*tsSignatureB64);
        if (!token) throw ArchiveFormatError("Jeton d'horodatage invalide (base64).");
    }
    const std::string manifestText = manifest.dump();
    TempFile out = TempFile::create(dir);
    int code = 0;
    zip_t* za = zip_open(out.path().c_str(), ZIP_TRUNCATE, &code);
    if (za == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipError("ZIP: " + text);
    }
    const std::time_t mtime = std::time(nullptr);
    auto add = [&](const char* name, zip_source_t* source, zip_int32_t method) {
        if (source == nullptr) return false;
        const zip_int64_t index = zip_file_add(za, name, source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        return zip_set_file_compression(za, i, method, 0) == 0 && zip_file_set_mtime(za, i, mtime, 0) == 0;
    };
    // The same entries, in the same order, as the in-memory envelope.
    const bool added =
        add(kEnvelopeArchiveName, zip_source_file(za, archive.c_str(), 0, -1), ZIP_CM_STORE) &&
        (!token || add(kEnvelopeTokenName, zip_source_buffer(za, token->data(), token->size(), 0), ZIP_CM_DEFLATE)) &&
        add(kEnvelopeManifestName, zip_source_buffer(za, manifestText.data(), manifestText.size(), 0), ZIP_CM_DEFLATE);
    if (!added || zip_close(za) != 0) {
        const std::string text = zip_strerror(za);
        zip_discard(za);
        throw ZipError("ZIP: " + text);
    }
    return out;
}

QFuture<EncryptedPayload> ArchiveCryptoService::encryptArchiveWithPassword(std::string password,
                                                                           Bytes plaintext) const {
    return runInBackground([password = std::move(password), plaintext = std::move(plaintext)]() mutable {
        WipeOnExit wipe{password};
        return encryptArchiveWithPasswordSync(password, plaintext);
    });
}

QFuture<SecretBytes> ArchiveCryptoService::deriveArchiveKey(Bytes file, std::string password) const {
    return runInBackground([file = std::move(file), password = std::move(password)]() mutable {
        WipeOnExit wipe{password};
        return deriveArchiveKeySync(file, password);
    });
}

QFuture<Bytes> ArchiveCryptoService::decryptArchive(SecretBytes key, Bytes file) const {
    return runInBackground([key = std::move(key), file = std::move(file)] { return decryptArchiveSync(key, file); });
}

QFuture<Bytes> ArchiveCryptoService::decryptArchiveWithPassword(Bytes file, std::string password) const {
    return runInBackground([file = std::move(file), password = std::move(password)]() mutable {
        WipeOnExit wipe{password};
        return decryptArchiveWithPasswordSync(file, password);
    });
}

QFuture<Bytes> ArchiveCryptoService::decryptZip(SecretBytes key, Bytes legacyFile) const {
    return runInBackground(
        [key = std::move(key), file = std::move(legacyFile)] { return decryptZipSync(key, file); });
}

QFuture<SecretBytes> ArchiveCryptoService::deriveKey(std::string password, Bytes salt) const {
    return runInBackground([password = std::move(password), salt = std::move(salt)]() mutable {
        WipeOnExit wipe{password};
        return deriveKeySync(password, salt);
    });
}

QFuture<Bytes> ArchiveCryptoService::createProofEnvelope(Bytes file, nlohmann::ordered_json manifest,
                                                         std::optional<std::string> tsSignatureB64) const {
    return runInBackground([file = std::move(file), manifest = std::move(manifest),
                            token = std::move(tsSignatureB64)] { return createProofEnvelopeSync(file, manifest, token); });
}

QFuture<DecodedZip> ArchiveCryptoService::decodeZipIsolated(Bytes zip) {
    return runInBackground([zip = std::move(zip)] { return decodeZip(zip); });
}

} // namespace tw
