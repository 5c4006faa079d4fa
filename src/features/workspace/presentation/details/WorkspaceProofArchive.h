#pragma once

#include "core/crypto/Bytes.h"
#include "core/files/TempFile.h"
#include "core/i18n/Translator.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/archive/ZipArchive.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class CurrentUser;
namespace net {
class BackendRequestBuilder;
class CancelToken;
class HttpClient;
} // namespace net

// The kind of document a file name names ("Image / Photo", "Document PDF",
// the extension in upper case...). Fixed texts, not translated.
QString workspaceProofType(const std::string& fileName);
// "512 B", "1.5 Ko", "2.0 Mo": one decimal, a decimal point in every language.
QString workspaceFileSizeText(std::int64_t bytes);

// The record a shared proof carries, for display only: its fileHash and txid
// are shown as written, valid or not (the download checks them). None when
// the map is absent or cannot be read as a record.
std::optional<NotarisationModel> shownWorkspaceRecord(const std::optional<nlohmann::ordered_json>& map);

// The archive's entries as the sheet lists and writes them: names with every
// "files/" removed, in archive order, a repeated name listed again; the
// contents hold each name once, at the place of its first occurrence, with
// the bytes of its last.
struct WorkspaceProofEntries {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, Bytes>> contents;
};
WorkspaceProofEntries mapWorkspaceProofEntries(std::vector<ZipEntry> entries);

// A failure of the sheet's download that the user reads: a translation key
// and its values, or (key empty) a text of its own.
struct WorkspaceProofFailure {
    std::string key;
    TranslationArgs args;
    QString plain;
    QString text() const; // on the UI thread
};

// Fetches a shared proof's encrypted archive as the details sheet does:
// proofOnly from the backend vault (gateway on 401/404 when the record has a
// transaction id), fullArchive from the gateway. The fileHash and txid come
// from another member's metadata: both are checked before any address is
// built. The reply streams into a temporary file of `tempDir` (removed with
// the returned object) and is handed over only once its SHA-256 equals the
// record's fileHash. Blocking: for worker threads.
class WorkspaceProofDownloader {
public:
    struct Collaborators {
        std::shared_ptr<net::HttpClient> http;
        std::shared_ptr<net::BackendRequestBuilder> requests;
        std::shared_ptr<CurrentUser> user;
        std::filesystem::path tempDir;
    };
    // Thrown with the failure the file list shows.
    class Failure : public std::runtime_error {
    public:
        explicit Failure(WorkspaceProofFailure failure)
            : std::runtime_error(failure.key.empty() ? failure.plain.toStdString() : failure.key),
              failure_(std::move(failure)) {}
        const WorkspaceProofFailure& failure() const { return failure_; }

    private:
        WorkspaceProofFailure failure_;
    };

    explicit WorkspaceProofDownloader(Collaborators c) : c_(std::move(c)) {}

    std::shared_ptr<TempFile> fetchSync(const std::optional<nlohmann::ordered_json>& notarisationMap,
                                        const std::shared_ptr<net::CancelToken>& cancel = {}) const;

private:
    struct Reply;
    std::shared_ptr<TempFile> checked(Reply& reply, const std::string& fileHash) const;

    Collaborators c_;
};

// The whole opening on a worker: download, check, decrypt with the shared
// password (the project's password rule), decode, map. Every failure comes
// back as the text the file list shows.
struct WorkspaceProofOpening {
    std::shared_ptr<TempFile> download; // the checked ciphertext, removed with its last owner
    WorkspaceProofEntries entries;
    std::optional<WorkspaceProofFailure> failure;
};
WorkspaceProofOpening openWorkspaceProofSync(const WorkspaceProofDownloader& downloader,
                                             const std::optional<nlohmann::ordered_json>& notarisationMap,
                                             const std::string& password,
                                             const std::shared_ptr<net::CancelToken>& cancel = {});

} // namespace tw
