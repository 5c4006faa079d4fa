#pragma once

#include "core/crypto/Bytes.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/presentation/proof/OpenedProof.h"
#include "features/security/presentation/proof/ProofArchiveSource.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tw {

class CurrentUser;
class FirestoreClient;

// Console lines of the progress dialog: level name, U+001F, message.
enum class ProgressLogLevel { info, step, success, error };
QString progressLogEntry(ProgressLogLevel level, const QString& message);
std::pair<ProgressLogLevel, QString> parseProgressLogEntry(const QString& line);

// The six steps of the dialog, by number (1 to 6).
const char* certificateStepKey(int step);

// The proof certificate run: cached PDF per language, else archive (cache,
// backend vault or gateway), key, decryption, document, cache, cloud copy.
// Reports paced progress for the dialog through signals (UI thread); the
// heavy work runs on workers, the layout on the UI thread.
class ProofCertificateRun : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kCloudCopyLimit = 900000;
    static constexpr std::uint64_t kMaxPictureBytes = 64ull * 1024 * 1024;

    struct Collaborators {
        std::shared_ptr<const ProofArchiveSource> source;
        std::shared_ptr<FirestoreClient> firestore; // none: no cloud copy
        std::shared_ptr<CurrentUser> user;
        std::filesystem::path documentsDir;
        // The private folder of this run where the archive is decrypted;
        // empty: the documents folder.
        std::filesystem::path workDir;
        // The comma-separated names of qualified time-stamp providers.
        std::string qualifiedTsaNames = kDefaultQualifiedTsaNames;
        // Pauses between console lines (worker thread); empty: sleep.
        std::function<void(std::chrono::milliseconds)> pause;
        std::function<std::int64_t()> nowMs; // empty: the system clock
    };
    // What the decryption tab already holds: its key and decrypted proof.
    struct Decrypted {
        SecretBytes key;
        OpenedProof opened;
    };
    struct Result {
        QByteArray pdf;
        QString fileName;                  // Tarnwick_Preuve_<fileName without ".zip">.pdf
        std::filesystem::path cacheFile;   // empty when not cached (no archive contents)
        bool cloudCopied = false;
    };

    ProofCertificateRun(Collaborators collaborators, NotarisationModel record, QString language,
                        QObject* parent = nullptr);
    ~ProofCertificateRun() override;

    // The cache file of this proof in that language, when it exists.
    static std::optional<std::filesystem::path> cachedPdf(const std::filesystem::path& documentsDir,
                                                          const std::string& fileHash, const QString& language);
    static QString pdfFileName(const NotarisationModel& record);
    // Base64 of nonce, tag and ciphertext under the archive key.
    static std::string encryptPdfBytes(const QByteArray& pdf, const SecretBytes& key);
    static bool cloudCopyFits(std::size_t textLength) { return textLength <= kCloudCopyLimit; }

    // Starts the run: with `decrypted` nothing is derived; otherwise
    // `password`, as typed, opens the archive (openWithProofPassword).
    void start(std::optional<Decrypted> decrypted, const QString& password);
    bool isRunning() const { return running_; }

Q_SIGNALS:
    void progressChanged(double value);
    void stageChanged(const QString& text);
    void stepChanged(int step);
    void logLine(const QString& line);
    // The archive was decrypted by this run: hand it to the decryption tab.
    void archiveDecrypted(const SecretBytes& key, const OpenedProof& opened);
    void finished(const tw::ProofCertificateRun::Result& result);
    // The translated error; nothing was cached.
    void failed(const QString& error);

private:
    struct Channel;
    struct Gathered;
    void compose(std::shared_ptr<Gathered> gathered);
    void store(std::shared_ptr<Gathered> gathered, const QByteArray& pdf, const QString& language);
    void fail(const QString& error);

    Collaborators c_;
    NotarisationModel record_;
    QString language_;
    std::shared_ptr<Channel> channel_;
    bool running_ = false;
};

} // namespace tw
