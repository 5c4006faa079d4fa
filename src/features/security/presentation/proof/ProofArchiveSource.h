#pragma once

#include "core/files/TempFile.h"
#include "core/i18n/Translator.h"
#include "features/security/data/archive/ArchiveReply.h"
#include "features/security/data/records/NotarisationModel.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tw {

class CurrentUser;
namespace net {
class BackendRequestBuilder;
class CancelToken;
class HttpClient;
} // namespace net

// A failure of opening or exporting a proof that the user reads: a
// translation key with its values. what() is the key; text() the translation
// (call it on the UI thread).
class ProofActionError : public std::runtime_error {
public:
    explicit ProofActionError(const char* key, TranslationArgs args = {}) : std::runtime_error(key), args_(std::move(args)) {}
    const TranslationArgs& args() const { return args_; }
    QString text() const;

private:
    TranslationArgs args_;
};

inline constexpr const char* kArchiveHashMismatchKey = "proof_open.archive_hash_mismatch";

// Which screen asks: each takes the archive from its own sources in its own order.
enum class ArchiveRoad {
    decryption,  // proofOnly: backend vault; fullArchive: gateway, its cache file when the gateway refuses
    package,     // cache file, then backend vault (proofOnly) or gateway (fullArchive)
    certificate, // cache file, then backend vault (proofOnly) or gateway (fullArchive, cached once checked)
};

enum class ArchiveOrigin { cache, backendVault, gateway };

// An encrypted archive on disk: the cache file, or a downloaded copy whose
// SHA-256 was found equal to the proof's fileHash.
struct FetchedArchive {
    std::filesystem::path path;
    ArchiveOrigin origin = ArchiveOrigin::cache;
    std::uint64_t size = 0;
    std::shared_ptr<TempFile> download; // owns a downloaded copy that was not moved into the cache
};

// Finds a proof's encrypted archive. Blocking: for worker threads.
// Downloads are compared with the fileHash before anything uses or caches
// them; a mismatch throws ProofActionError(kArchiveHashMismatchKey) and
// leaves nothing behind. Downloads stream into a file and stop past the
// record's fileSize in base64 and the JSON around it (see
// net::limits::archiveReplyLimit; a fileSize of 0 is not a size: the fixed
// ceiling applies); a minimum rate replaces a whole-request time. Failures: ProofActionError, net::HttpError, the
// file system's std::system_error, NotSignedInError.
class ProofArchiveSource {
public:
    struct Collaborators {
        std::shared_ptr<net::HttpClient> http;
        std::shared_ptr<net::BackendRequestBuilder> requests;
        std::shared_ptr<CurrentUser> user;
        std::filesystem::path documentsDir;
    };
    explicit ProofArchiveSource(Collaborators collaborators) : c_(std::move(collaborators)) {}

    // Nothing only on the certificate road, for a proof with neither cache
    // file nor transaction id.
    std::optional<FetchedArchive> fetchSync(const NotarisationModel& record, ArchiveRoad road,
                                            std::shared_ptr<net::CancelToken> cancel = {}) const;

    std::filesystem::path cachePath(const std::string& fileHash) const;
    const std::filesystem::path& documentsDir() const { return c_.documentsDir; }

private:
    FetchedArchive fromVault(const NotarisationModel& record, ArchiveRoad road,
                             const std::shared_ptr<net::CancelToken>& cancel) const;
    // Throws HttpStatusError for a status other than 200.
    FetchedArchive fromGateway(const NotarisationModel& record, const std::shared_ptr<net::CancelToken>& cancel) const;
    FetchedArchive fromCache(const std::string& fileHash) const;
    FetchedArchive keepChecked(ArchiveReplyReader::Result reply, const std::string& fileHash, ArchiveOrigin origin) const;

    Collaborators c_;
};

} // namespace tw
