#pragma once

#include "core/crypto/Bytes.h"
#include "core/files/TempFile.h"
#include "core/net/HttpClient.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class ZipFileReader;

// A failure of the audit whose text is shown as it is (already translated).
class AuditFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The gateway's raw data of one transaction, read as it arrived: the archive
// (when the record carries one) is a temporary file hashed on the way.
struct GatewayRecord {
    std::shared_ptr<const TempFile> archive; // none: a proof-only record
    std::uint64_t archiveSize = 0;
    std::string archiveSha256; // lower-case hex of the archive file
    std::string fileHash;
    std::string signature;
    std::string publicKey;
    std::optional<std::string> pqcAlgorithm;
};

namespace audit {

// The gateway request: a connection within 30 s and never 30 s without a
// byte, no limit on the whole request, so a large archive can finish.
inline constexpr std::chrono::milliseconds kConnectTimeout{30000};
inline constexpr std::chrono::milliseconds kStallTimeout{30000};
// The largest gateway reply taken: the archive in base64 goes to disk, so
// this bounds the disk used, not memory.
inline constexpr std::uint64_t kMaxGatewayReply = 64ull << 30;
// The record's members beside the archive (keys and signatures in hex).
inline constexpr std::size_t kKeptMembersBytes = 1u << 20;

// Limits of a decrypted archive, far above anything a notarisation writes
// (a few hundred entries): more entries, or more bytes declared in all,
// and the archive is refused.
inline constexpr std::size_t kMaxEntries = 100000;
inline constexpr std::uint64_t kMaxTotalBytes = 1ull << 40;
// What a preview, the manifest or a screenshot reads into memory at most.
inline constexpr std::uint64_t kMaxPreviewBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxManifestBytes = 16ull << 20;

// Fetches and scans the record of `txid` (already trimmed). Throws
// AuditFailure for a status other than 200 and for an id that cannot be a
// transaction (nothing is sent then); other errors keep their own text.
GatewayRecord fetchGatewayRecordSync(net::HttpClient& http, const std::string& txid, const std::filesystem::path& dir,
                                     const std::shared_ptr<net::CancelToken>& cancel);

// The signed message: the hex fingerprint lower-cased, two digits a byte
// (a trailing single digit is a byte of its own). Throws for a non-hex digit.
Bytes fingerprintMessage(std::string_view fileHash);

// "1.5 KB": bytes / 1024 with one decimal and a point, in every language.
QString sizeText(std::uint64_t bytes);

enum class PreviewKind { image, pdf, text };
// By the name's ending, letter case ignored.
PreviewKind previewKindOf(std::string_view entryName);
// The text of a text preview: strict UTF-8; a ".json" name that parses is
// pretty-printed with two spaces. None: not UTF-8 (the binary notice).
std::optional<QString> previewText(std::string_view entryName, const Bytes& content);

// The suggested name of a saved entry: "/" and "\" become "_", and so
// does a leading dot.
QString safeEntryFileName(std::string_view entryName);
// "tarnwick_" + the first 12 characters of the trimmed id + ".bin", with
// anything that could make a folder of it replaced.
QString archiveFileName(const QString& txidText);
// Only a root entry named exactly "constat.json".
bool isCaptureManifestName(std::string_view entryName);
// A key of more than 40 characters as its first and last 10.
bool isAbbreviatedKey(const QString& key);

} // namespace audit

// A decrypted archive on disk: its entries read from the file, never whole
// in memory. Read from any thread; copies share the file.
class AuditArchive {
public:
    struct Entry {
        std::string name; // outside input
        std::uint64_t size = 0;
        bool isDirectory = false;
    };

    // Indexes the ZIP in `plain`; throws ZipError for a file that is not a
    // readable ZIP or passes the limits. The manifest is read here.
    static std::shared_ptr<const AuditArchive> openSync(std::shared_ptr<const TempFile> plain);

    const std::vector<Entry>& entries() const { return entries_; }
    const std::optional<nlohmann::json>& manifest() const { return manifest_; }
    const TempFile& file() const { return *plain_; }

    // One entry's bytes; ZipError when declared larger than `maxBytes` or
    // when its data disagrees with its declared size.
    Bytes readSync(std::size_t index, std::uint64_t maxBytes = audit::kMaxPreviewBytes) const;
    // Streams one entry to `target` (written beside it, then renamed), so an
    // entry of any size is saved. A refused entry leaves nothing there.
    void saveSync(std::size_t index, const std::filesystem::path& target,
                  const std::atomic<bool>* cancel = nullptr) const;
    // The first entry of exactly this name.
    std::optional<std::size_t> find(std::string_view name) const;

private:
    std::shared_ptr<const TempFile> plain_;
    std::shared_ptr<ZipFileReader> reader_;
    mutable std::mutex readMutex_; // one read of the ZIP at a time
    std::vector<Entry> entries_;
    std::optional<nlohmann::json> manifest_;
};

// Copies a file to `target`, written beside it and renamed into place.
void copyFileInto(const TempFile& source, const std::filesystem::path& target);

} // namespace tw
