#pragma once

#include "core/crypto/Bytes.h"
#include "features/web_constat/data/documents/ConstatZip.h"
#include "features/web_constat/data/records/WebConstatModel.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class ArchiveCryptoService;
class CurrentUser;
class PdfDocumentLocale;
class PqcService;
class SecureStorageService;
namespace net {
class BackendRequestBuilder;
class HttpClient;
} // namespace net
namespace platform {
class FileSelectorFacility;
} // namespace platform

// No usable network time: the capture cannot start. what() is
// "NtpSyncException: " followed by the message.
class NtpSyncException : public std::runtime_error {
public:
    static constexpr const char* kNoAnswer = "aucune réponse NTP exploitable";
    explicit NtpSyncException(const std::string& message)
        : std::runtime_error("NtpSyncException: " + message), message_(message) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// A failure of sealing or re-anchoring shown to the user: a translation key
// with its named placeholders, or a text the backend gave as it is.
class WebConstatError : public std::runtime_error {
public:
    using Args = std::vector<std::pair<std::string, std::string>>;
    WebConstatError(const std::string& key, Args args = {}) : std::runtime_error(key), key_(key), args_(std::move(args)) {}
    static WebConstatError plain(const std::string& text) {
        WebConstatError e(text);
        e.key_.clear();
        return e;
    }
    // Empty for a plain text.
    const std::string& key() const { return key_; }
    const Args& args() const { return args_; }
    // The text for the user in the current language; may be called from any
    // thread (the translation itself is made on the UI thread).
    QString translated() const;

private:
    std::string key_;
    Args args_;
};

// The text of `key` in the current language, made on the UI thread (the
// calling thread waits when it is a worker).
QString translateConstatText(const std::string& key, const WebConstatError::Args& args = {});

// Gives the offset, or fails with NtpSyncException: the failure's text for
// a failure, kNoAnswer for no value.
QFuture<std::int64_t> requireNtpOffset(QFuture<std::optional<std::int64_t>> offset);
std::int64_t requireNtpOffsetSync(const std::function<std::optional<std::int64_t>()>& offset);

// What the check of a record against its transaction found. The three
// flags are false whenever nothing could be fetched, and `error` then says why.
struct ConstatVerificationResult {
    bool arweaveFound = false;  // the gateway answered with status 200
    bool hashValid = false;     // the fingerprint check passed
    bool signatureValid = false; // the signature check passed
    std::optional<std::string> error; // translated; none when the transaction was fetched
    ConstatTime verifiedAt{};   // UTC
    bool operator==(const ConstatVerificationResult&) const = default;
};

// Screenshot paths the capture wizard still holds (captures not yet sealed,
// or sealed and kept for another sealing): never deleted by a purge.
class HeldScreenshots {
public:
    void hold(const std::string& path);
    void release(const std::string& path);
    bool isHeld(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    std::multiset<std::string> held_;
};

// The web capture's one service: the record list (per user), the
// environment audit, the capture steps, sealing and anchoring.
//
// The *Sync methods block (network, key derivation, ZIP, encryption, disk)
// and belong on a worker; the others run them there. The service must
// outlive the futures it hands out.
class WebConstatService {
public:
    struct Options {
        std::function<ConstatTime()> now;
        // Network time: host and port read at each query.
        std::function<std::string()> ntpHost;
        std::function<std::uint16_t()> ntpPort;
        std::chrono::milliseconds ntpWait{3000};
        std::function<std::string()> ipLookupUrl;
        std::chrono::milliseconds ipLookupTimeout{5000};
        // Proxy: the environment's variables and the desktop's setting.
        std::function<std::optional<std::string>(const char* name)> environmentVariable;
        std::string gsettingsProgram = "gsettings";
        std::chrono::milliseconds gsettingsTimeout{5000};
        std::chrono::milliseconds dnsTimeout{5000};
        // Anchoring: as the notarise road, a connection within
        // connectTimeout, then no stall longer than the stall time-out.
        std::chrono::milliseconds connectTimeout{30000};
        std::chrono::milliseconds stallTimeout{30000};
        std::chrono::milliseconds reanchorStallTimeout{60000};
        std::uint64_t inMemoryBodyLimit = 16u << 20;
        // Verification: a connection within this, then no 30 s without a byte.
        std::chrono::milliseconds verifyConnectTimeout{30000};
        std::chrono::milliseconds verifyStallTimeout{30000};
        // The operating system text of the audit; "linux <distribution> <kernel>" unless set.
        std::function<std::string()> osInfo;
        // Seen after each stage of sealing, for measurements: "zip",
        // "encrypt", "sign", "cache", "anchor", "store".
        std::function<void(const char* stage, std::chrono::nanoseconds)> stageTimer;
        // The qualified time-stamp providers' names, comma-separated; unset:
        // the QUALIFIED_TSA_PROVIDER_NAME setting.
        std::function<std::string()> qualifiedTsaNames;
    };

    struct Collaborators {
        std::shared_ptr<SecureStorageService> storage;
        std::shared_ptr<ArchiveCryptoService> archive;
        std::shared_ptr<PqcService> pqc;
        std::shared_ptr<CurrentUser> user;
        std::shared_ptr<net::HttpClient> http;
        std::shared_ptr<net::BackendRequestBuilder> requests;
        std::filesystem::path documentsDir;
        // Where a generated report is handed to the user (no share sheet on
        // this platform); none: generateConstatPdf fails after building.
        platform::FileSelectorFacility* fileSelector = nullptr;
    };

    static constexpr const char* kListKey = "local_web_constats";
    static constexpr const char* kScreenshotFolder = "web_constat_screenshots";
    static constexpr const char* kScreenshotPrefix = "web_constat_screenshot_";
    static constexpr const char* kNorm = "AFNOR NF Z67-147";
    static constexpr const char* kPqcAlgorithm = "ML-DSA-87";
    static constexpr const char* kUnavailable = "indisponible";

    // Translation keys.
    static constexpr const char* kNotSignedInKey = "ui.web_constat_service.utilisateur_non_connecte";
    static constexpr const char* kMissingTxidKey = "ui.web_constat_service.backend_txid_manquant_dans_la";
    static constexpr const char* kBackendErrorKey = "ui.web_constat_service.erreur_backend";
    static constexpr const char* kBackendErrorBodyKey = "ui.web_constat_service.erreur_backend_2";
    static constexpr const char* kNetworkErrorKey = "ui.web_constat_service.erreur_reseau";
    static constexpr const char* kCacheMissingKey = "ui.web_constat_service.fichier_chiffre_local_introuvable_le";
    static constexpr const char* kNoTxidKey = "ui.web_constat_service.txid_non_recu_du_backend";
    static constexpr const char* kMissingPhraseKey = "web_constat.missing_recovery_phrase";
    static constexpr const char* kCacheWriteFailedKey = "web_constat.archive_cache_failed";
    static constexpr const char* kTooLargeKey = "web_constat.capture_too_large";
    static constexpr const char* kNotAnchoredKey = "ui.web_constat_service.constat_non_ancre_brouillon_local";
    static constexpr const char* kTxNotFoundKey = "ui.web_constat_service.transaction_introuvable_sur_le_gateway";
    static constexpr const char* kGatewayHttpKey = "ui.web_constat_service.arweave_inaccessible_http";
    static constexpr const char* kPackageArchiveMissingKey = "ui.web_constat_service.archive_locale_du_constat_introuvable";
    static constexpr const char* kPackageNoteKey = "ui.web_constat_service.pour_dechiffrer_archive_chiffree_bin";

    WebConstatService(Collaborators collaborators, Options options);
    explicit WebConstatService(Collaborators collaborators);
    ~WebConstatService();

    // --- Record list --------------------------------------------------------
    // local_web_constats_<uid>, or the bare key while nobody is signed in.
    static std::string listKey(const std::optional<std::string>& uid);
    // The signed-in user's records, newest first, expired drafts dropped
    // (and their cache file and unused screenshots deleted).
    std::vector<WebConstatModel> getLocalConstats();
    std::vector<WebConstatModel> getLocalConstatsFor(const std::optional<std::string>& uid);
    // Writes the list as the whole record list of that user; returns at once.
    void _persistList(const std::optional<std::string>& uid, const std::vector<WebConstatModel>& records);
    // Puts the record at the head of the user's list. Never fails: a failure
    // is a console line. A list that cannot be read is kept aside first.
    QFuture<void> _saveLocalConstat(WebConstatModel record);
    void saveLocalConstatSync(const std::optional<std::string>& uid, const WebConstatModel& record);

    // --- Environment audit and capture steps ---------------------------------
    QFuture<ConstatAuditReport> performEnvironmentAudit();
    ConstatAuditReport performEnvironmentAuditSync();
    QFuture<std::optional<std::int64_t>> _getNtpOffset();
    std::optional<std::int64_t> ntpOffsetSync();
    QFuture<std::string> _getPublicIp();
    std::string publicIpSync();
    QFuture<bool> _detectProxy();
    bool detectProxySync();
    QFuture<std::string> lookupDns(std::string url);
    std::string lookupDnsSync(const std::string& url);
    // Writes the PNG into the owner-only screenshot folder; gives its absolute path.
    QFuture<std::string> saveScreenshot(Bytes png, std::string hostLabel);
    std::string saveScreenshotSync(const Bytes& png, const std::string& hostLabel);
    HeldScreenshots& heldScreenshots() { return held_; }

    // --- Sealing and anchoring ---------------------------------------------
    QFuture<WebConstatModel> finalizeConstat(ConstatAuditReport audit, std::vector<CapturedPage> captures,
                                             std::string password, std::string recoveryPhrase, std::string title);
    WebConstatModel finalizeConstatSync(const ConstatAuditReport& audit, const std::vector<CapturedPage>& captures,
                                        const std::string& password, const std::string& recoveryPhrase,
                                        const std::string& title);
    QFuture<WebConstatModel> reanchorConstat(WebConstatModel record);
    WebConstatModel reanchorConstatSync(const WebConstatModel& record);
    QFuture<Bytes> _buildConstatZip(Bytes constatJson, std::vector<constat_zip::Entry> screenshots);

    // --- Verification and proof package ---------------------------------------
    // Fetches the record's transaction from the gateway and checks it; never
    // fails. A check passes only on what the transaction itself holds.
    QFuture<ConstatVerificationResult> verifyConstatIntegrity(WebConstatModel record);
    ConstatVerificationResult verifyConstatIntegritySync(const WebConstatModel& record);
    // The proof package ZIP: the cached archive, the time-stamp token (when
    // any) and the manifest. Fails with WebConstatError when the cache file is
    // missing.
    QFuture<Bytes> buildConstatProofEnvelope(WebConstatModel record);
    Bytes buildConstatProofEnvelopeSync(const WebConstatModel& record);
    static nlohmann::ordered_json proofManifest(const WebConstatModel& record, ConstatTime createdAt,
                                                const std::string& note);
    // Tarnwick_Constat_<title cleaned>_<first 8 of fileHash>.zip
    static std::string proofPackageName(const std::string& title, const std::string& fileHash);

    // --- PDF report (documents/ConstatPdf.cpp) ------------------------------
    // Lays the report out on the calling thread (pictures measured from
    // their headers) and reads, decodes and serialises on a worker. Fails
    // with ConstatPdfError.
    QFuture<QByteArray> buildConstatPdf(const WebConstatModel& record, const PdfDocumentLocale& locale);
    // Loads the language (fr, en, es, pt, ru, ar; else en), builds the
    // report, posts the document-ready notification and offers the file
    // "constat_web_<first 8 of id>.pdf" in the save dialog; finishes once it
    // is written or the user declined. Call it on the UI thread.
    QFuture<void> generateConstatPdf(const WebConstatModel& record, const QString& languageCode);

    // constat.json of a sealing at `sealedAt`.
    static std::string buildManifest(const std::string& title, ConstatTime sealedAt, const ConstatAuditReport& audit,
                                     const std::vector<CapturedPage>& captures);
    // Letters, digits, "-" and "_" of the text, every other character as "_".
    static std::string safeFileLabel(const std::string& text);
    std::filesystem::path cacheFileFor(const std::string& fileHash) const;
    std::filesystem::path screenshotFolder() const;

private:
    struct AnchorOutcome;
    // The whole file, or none when it cannot be read.
    static std::optional<Bytes> readWholeFile(const std::filesystem::path& path);
    std::string defaultOsInfo() const;
    AnchorOutcome anchorCached(const std::filesystem::path& cache, const nlohmann::ordered_json& fields);
    nlohmann::ordered_json requestFields(const std::string& fileHash, const std::string& signature,
                                         const std::string& publicKey, const std::optional<std::string>& algorithm,
                                         ConstatTime sealedAt, const std::string& title,
                                         const ConstatAuditReport& audit) const;
    std::vector<WebConstatModel> readListLocked(const std::optional<std::string>& uid,
                                                std::vector<WebConstatModel>& purged, bool& readable);
    void forgetExpired(const std::optional<std::string>& uid, const std::vector<WebConstatModel>& purged,
                       const std::vector<WebConstatModel>& kept);
    bool removableScreenshot(const std::filesystem::path& path) const;
    void timed(const char* stage, std::chrono::steady_clock::time_point since) const;

    Collaborators c_;
    Options options_;
    HeldScreenshots held_;
    std::mutex listMutex_;
};

} // namespace tw
