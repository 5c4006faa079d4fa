#pragma once

#include "core/files/TempFile.h"
#include "core/net/CallLimits.h"
#include "features/security/data/notarise/HardwareSeal.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/archive/NotarisationZipWriter.h"
#include "features/security/data/cloud/ProofBackupService.h"

#include <QFuture>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class ArchiveCryptoService;
class CurrentUser;
class LocalNotarisationStore;
class PqcService;
class SecureStorageService;
namespace net {
class BackendRequestBuilder;
class HttpClient;
} // namespace net

// A failure of notarising, anchoring or the catch-up. what() is the
// translation key; args are its named placeholders. A failure caused by
// another (the anchoring fallback) keeps the cause, translated at display.
class NotarisationError : public std::runtime_error {
public:
    using Args = std::vector<std::pair<std::string, std::string>>;

    explicit NotarisationError(const std::string& key, Args args = {});
    // `key` with {e} filled from the failure `cause` (a NotarisationError,
    // or any exception, whose text is taken as it is).
    NotarisationError(const std::string& key, std::exception_ptr cause);
    // The same, with further named placeholders.
    NotarisationError(const std::string& key, std::exception_ptr cause, Args more);

    const std::string& key() const { return key_; }
    const Args& args() const { return args_; }
    const NotarisationError* cause() const { return cause_.get(); }
    // The text for the user, in the current language (UI thread).
    QString translated() const;
    // "Exception: " and the translated message, as {e} shows a cause.
    QString causeText() const;

private:
    std::string key_;
    Args args_;
    std::shared_ptr<NotarisationError> cause_;
    std::string plainCause_;
};

// Inputs of NotarisationRepository::notarise. The recovery phrase is the
// signed-in user's, as SovereignIdentityService::getMnemonic gives it.
struct NotariseRequest {
    std::string title;
    std::string description;
    std::string fileName;
    std::vector<std::filesystem::path> files; // at least one, in the user's order
    std::string filePassword;                 // used exactly as typed
    AnchoringType anchoringType = AnchoringType::proofOnly;
    bool saveAsDraft = false;
    std::optional<HardwareSeal> hardwareSeal;
    nlohmann::ordered_json extraMetadata = nlohmann::ordered_json::object();
    std::string recoveryPhrase;
};

// The notarisation engine's main road: picked files become an encrypted,
// signed archive, anchored through the backend, cached as
// vault_<fileHash>.bin and kept in the local record list; drafts are anchored
// later, and anchored proofs get their qualified time-stamp by the catch-up.
//
// The *Sync methods block (key derivation, compression, HTTP) and belong on a
// worker; the others run them there and keep typed errors in the future (the
// repository must outlive those futures). The record list itself is
// LocalNotarisationStore's; its read and save are used from that worker.
class NotarisationRepository {
public:
    // Fire and forget: copies the record (and its password) to the cloud.
    using BackupStarter = std::function<void(const NotarisationModel&, std::optional<std::string> password)>;

    struct Options {
        // Milliseconds since the epoch; the record's and metadata's timestamp.
        std::function<std::int64_t()> nowMs;
        // Backend requests: a connection within connectTimeout, then no
        // stall (nothing sent or received) of stallTimeout; a request
        // without a body also ends after requestTimeout in all. An upload
        // has no total cap: a slow but steady uplink must get through (the
        // anchoring's minimum rate still applies, net::limits).
        std::chrono::milliseconds connectTimeout{30000};
        std::chrono::milliseconds stallTimeout{30000};
        std::chrono::milliseconds requestTimeout{30000};
        // An anchoring's wait for its reply once the whole body is sent.
        std::chrono::milliseconds anchoringReplyTimeout = net::limits::kAnchoringReplyWait;
        // Archives up to this size travel in a request body held in memory;
        // larger ones are encoded while they are sent.
        std::uint64_t inMemoryBodyLimit = 16u << 20;
        NotarisationZipWriter::Settings zip;
        // Seen after each stage of notarise, for measurements: "signing-key",
        // "zip" (reading, ZIP and cipher in one pass, up to the tag),
        // "encrypt" (Argon2id before that pass and the hash after it),
        // "hash" (the hash alone), "sign", "request-body", "upload", "cache"
        // (the wait for the cache file written during the upload), "store".
        std::function<void(const char* stage, std::chrono::nanoseconds)> stageTimer;
    };

    struct Collaborators {
        std::shared_ptr<net::HttpClient> http;
        std::shared_ptr<net::BackendRequestBuilder> requests;
        std::shared_ptr<CurrentUser> user;
        std::shared_ptr<SecureStorageService> storage;
        std::shared_ptr<PqcService> pqc;
        std::shared_ptr<ArchiveCryptoService> archive;
        std::shared_ptr<LocalNotarisationStore> records;
        std::filesystem::path documentsDir;
        BackupStarter startBackup; // may be empty: no backup
        // The backup of an engine acting for one user (actingForCurrentUser),
        // writing with that user's token; when empty, it keeps startBackup.
        std::function<BackupStarter(std::shared_ptr<CurrentUser> user)> backupAs;
    };

    static constexpr const char* kPqcAlgorithm = "ML-DSA-87";
    static constexpr int kCatchUpBatch = 20;

    // Translation keys.
    static constexpr const char* kNotSignedInKey = "ui.notarisation_repository.utilisateur_non_connecte";
    static constexpr const char* kMissingTxidKey = "ui.notarisation_repository.l_ancrage_a_reussi_mais";
    static constexpr const char* kServerFailedKey = "ui.notarisation_repository.ancrage_serveur_echoue";
    static constexpr const char* kAnchoringFailedKey = "ui.notarisation_repository.echec_de_l_ancrage_blockchain";
    static constexpr const char* kMissingVaultFileKey = "ui.notarisation_repository.fichier_coffre_fort_local_manquant";
    static constexpr const char* kDuplicateFileNameKey = "notarisation.duplicate_file_name";
    static constexpr const char* kMissingPhraseKey = "notarisation.missing_recovery_phrase";
    static constexpr const char* kNoFilesKey = "notarisation.no_files";
    static constexpr const char* kUnreadableFileKey = "notarisation.unreadable_file";
    static constexpr const char* kInvalidReplyKey = "notarisation.invalid_backend_reply";
    static constexpr const char* kCacheWriteFailedKey = "notarisation.archive_cache_failed";
    static constexpr const char* kDraftNotKeptKey = "notarisation.draft_not_kept";
    static constexpr const char* kAnchoredNotSavedKey = "notarisation.anchored_record_not_saved";
    static constexpr const char* kDraftAlteredKey = "notarisation.draft_archive_altered";
    static constexpr const char* kAlreadyAnchoredKey = "notarisation.draft_already_anchored";
    static constexpr const char* kOutcomeUnknownKey = "ui.peer_limits.anchoring_outcome_unknown";
    // What an error reply shows of the backend's body.
    static constexpr std::size_t kReplyExcerptChars = 200;

    explicit NotarisationRepository(Collaborators collaborators);
    NotarisationRepository(Collaborators collaborators, Options options);
    ~NotarisationRepository();

    // A copy of this engine bound to the user signed in now: its list reads
    // and writes, password keys, anchoring token and backup stay that user's
    // (PinnedUser) whoever signs in while it runs, so a run that outlives a
    // sign-out ends in its own user's list and cloud (notarise and
    // anchorDraft; the time-stamp catch-up stays with the signed-in user). Throws
    // NotarisationError(kNotSignedInKey) when nobody is signed in.
    std::shared_ptr<NotarisationRepository> actingForCurrentUser() const;
    // The user an engine made by actingForCurrentUser acts for.
    const std::optional<std::string>& ownerUid() const { return ownerUid_; }
    // False once another user (or nobody) is signed in than the one this
    // engine acts for; always true for an engine not bound to a user.
    bool ownerSignedIn() const;

    QFuture<NotarisationModel> notarise(NotariseRequest request);
    QFuture<NotarisationModel> anchorDraft(NotarisationModel record);
    QFuture<int> refreshPendingTimestamps();

    NotarisationModel notariseSync(const NotariseRequest& request);
    NotarisationModel anchorDraftSync(const NotarisationModel& record);
    int refreshPendingTimestampsSync();

    // True when the record has a non-empty txid and its timestampStatus is not "ok".
    static bool awaitingQualifiedTimestamp(const NotarisationModel& record);
    // The record with the reply's time-stamp, or nothing when the record is
    // not awaiting or the reply does not carry an "ok" time-stamp. Throws
    // JsonTypeError when a used member has another type than text.
    static std::optional<NotarisationModel> applyTimestampStatus(const NotarisationModel& record,
                                                                 const nlohmann::json& reply);

    std::filesystem::path cacheFileFor(const std::string& fileHash) const;

    // The backup of the real cloud service, for Collaborators::startBackup.
    static BackupStarter backupWith(std::shared_ptr<ProofBackupService> service);

    // What the anchoring reply gives the record.
    struct Reply {
        std::string txid;
        std::optional<std::string> tsSignatureB64;
        std::optional<std::string> tsCertificatePdfB64;
        std::optional<std::string> timestampedAt;
        std::optional<std::string> timestampStatus;
        std::optional<std::string> tsaProvider;
        std::optional<std::string> assuranceLevel;
        std::optional<std::string> hardwareSecurityLevel;
    };
    // A status other than 200, a body that is not a JSON object, or a missing
    // or malformed txid throws NotarisationError; a malformed optional field
    // is dropped, since the anchoring happened.
    static Reply readAnchoringReply(int status, const std::string& body);

private:
    struct Sealed;
    Reply postAnchoring(const NotarisationModel& record, int file, std::uint64_t fileSize,
                        const std::string& relayLine);
    // Intermediate files go to the documents folder, or to the system's
    // temporary folder when that one cannot take them (`cacheError` says why:
    // the cache file cannot be written then).
    TempFile createTempFile(std::string& cacheError) const;
    // The error text, empty on success.
    static std::string syncCache(TempFile& file);
    void finishCache(const std::string& fileHash, TempFile& file, std::string error, const char* okLine,
                     const char* failLine, bool required);
    void saveRecord(const NotarisationModel& record);
    // The stored list: the owner's for an engine acting for one user, else the signed-in user's.
    std::vector<NotarisationModel> storedRecords();
    QFuture<std::optional<NotarisationModel>> updateStored(
        const std::string& fileHash, const std::function<NotarisationModel(const NotarisationModel&)>& change);
    // Caches the archive and saves the draft; when either fails, the stored
    // password, which no record then uses, is removed before the failure goes on.
    void keepDraft(const NotarisationModel& draft, const std::string& passwordKey, TempFile& file,
                   std::string cacheError, const char* okLine, const char* failLine);
    void startBackup(const NotarisationModel& record, std::optional<std::string> password);
    std::optional<std::string> storedPassword(const std::string& fileHash, const std::optional<std::string>& uid);
    void timed(const char* stage, std::chrono::steady_clock::time_point since) const;

    Collaborators c_;
    Options options_;
    std::optional<std::string> ownerUid_;
};

inline NotarisationRepository::BackupStarter NotarisationRepository::backupWith(
    std::shared_ptr<ProofBackupService> service) {
    return [service = std::move(service)](const NotarisationModel& record, std::optional<std::string> password) {
        service->startBackup(record, std::move(password));
    };
}

} // namespace tw
