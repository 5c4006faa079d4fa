#pragma once

#include "core/state/ProviderContainer.h"
#include "features/security/presentation/audit/AuditRun.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

class QWidget;

namespace tw {

namespace net {
class HttpClient;
class CancelToken;
} // namespace net

// What the audit screen shows: replaced as a whole at each change.
struct AuditState {
    bool isAuditing = false;
    bool isDecrypting = false;
    QString statusMessage;
    bool showOptions = false;
    bool downloadDone = false;
    bool hashVerified = false;
    bool signatureVerified = false;
    bool hasError = false;
    std::shared_ptr<const TempFile> archive; // the encrypted archive from the gateway
    std::uint64_t archiveSize = 0;
    std::shared_ptr<const AuditArchive> decodedArchive;
    std::optional<QString> publicKey;
    std::optional<QString> pqcAlgorithm;
    std::optional<QString> fileHash;
    std::optional<bool> expectedHashMatches;
    std::optional<bool> expectedKeyMatches;
    bool isProofOnly = false;
    bool isSavingArchive = false;
    std::optional<QString> savedArchivePath;
    std::shared_ptr<const TempFile> decryptedZip;
    bool isSavingDecrypted = false;
    std::optional<QString> savedDecryptedPath;
    bool showPassword = false;
    bool decryptFailed = false;
    QString decryptMessage;
    std::optional<nlohmann::json> constatJson;
    std::optional<QString> signature;
    bool isExportingPdf = false;
};

// The audit's operations. Every audit has a generation: a reset or a new
// audit makes everything an earlier one still has pending (fetch, checks,
// decryption, saves, export) drop its result. The network, hashing,
// decryption and signature checks run on workers; the UI thread only
// publishes states, and the pauses between steps are timers.
class AuditController : public QObject {
    Q_OBJECT
public:
    explicit AuditController(ProviderContainer& container, QObject* parent = nullptr);
    ~AuditController() override;

    const AuditState& state() const { return state_; }

    // The pause before the fingerprint and the signature steps.
    void setStepPause(int ms) { stepPauseMs_ = ms; }
    static constexpr int kStepPauseMs = 500;

    // Ends when the audit has its outcome, or was abandoned.
    QFuture<void> startAudit(const QString& txidText, const QString& expectedHash, const QString& expectedKey);
    void resetAudit();
    void setShowOptions(bool shown);
    void setShowPassword(bool shown);

    // The password as typed, then trimmed when that differs and is not empty.
    QFuture<void> decryptArchive(const QString& password);
    QFuture<void> saveEncryptedArchive(const QString& txidText, QWidget* dialogParent);
    QFuture<void> saveDecryptedZip(QWidget* dialogParent);
    // Fails with the error to show; a cancelled dialog ends quietly.
    QFuture<void> saveEntry(std::size_t index, QWidget* dialogParent);
    // Saves a capture's screenshot (none shown on failure).
    QFuture<void> saveScreenshot(std::size_t captureIndex, QWidget* dialogParent);
    // Builds the capture record from the manifest and hands it to the PDF
    // export; fails with the error to show.
    QFuture<void> exportConstatPdf(const QString& txidText, const QString& languageCode);

    // Shows `state` as it is, dropping any running work (the screen gallery).
    void showPreview(AuditState state);

    // Where the gateway's archive, decrypted archives and screenshot copies
    // wait: a private folder of this screen, removed with it.
    const std::filesystem::path& workDir() const { return workDir_; }

Q_SIGNALS:
    void changed();

private:
    void publish(AuditState next);
    void fail(std::uint64_t gen, const QString& message);
    QFuture<void> pause(std::uint64_t gen);
    QFuture<void> verifySignature(std::uint64_t gen, GatewayRecord record, QString expectedKey);
    std::optional<QString> chooseSaveFile(QWidget* parent, const QString& title, const QString& name,
                                          const QStringList& filters);

    ProviderContainer& container_;
    AuditState state_;
    std::uint64_t gen_ = 0;      // of the audit
    std::uint64_t decryptSeq_ = 0;
    std::shared_ptr<net::CancelToken> cancel_;
    std::shared_ptr<std::atomic<bool>> workCancel_;
    int stepPauseMs_ = kStepPauseMs;
    std::filesystem::path workDir_;
    struct WorkFolder;
    std::shared_ptr<WorkFolder> folder_;
};

// The gateway's client (the notarisation's by default; tests override it).
extern const Provider<std::shared_ptr<net::HttpClient>> auditHttpClientProvider;
// The folder that holds every audit's private work folder, owned by the
// application (not the shared temporary folder).
extern const Provider<std::filesystem::path> auditWorkRootProvider;

} // namespace tw
