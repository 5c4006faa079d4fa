#pragma once

#include "core/crypto/Bytes.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/presentation/proof/OpenedProof.h"
#include "features/security/presentation/proof/ProofArchiveSource.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace tw {

// The decryption tab's state: the password run (download, key derivation,
// decryption and indexing on a worker), the decrypted proof, and the
// extraction into a folder. Lives on the UI thread; every signal arrives
// there. Destroying it cancels a download and drops late results.
class ProofDecryptionController : public QObject {
    Q_OBJECT
public:
    ProofDecryptionController(NotarisationModel record, std::shared_ptr<const ProofArchiveSource> source,
                              std::filesystem::path workDir, QObject* parent = nullptr);
    ~ProofDecryptionController() override;

    const NotarisationModel& record() const { return record_; }
    bool isDecrypting() const { return decrypting_; }
    bool isDecrypted() const { return opened_.has_value(); }
    bool isExtracting() const { return extracting_; }
    // Valid once decrypted.
    const OpenedProof* opened() const { return opened_ ? &*opened_ : nullptr; }
    // The key that opened the archive; none before a success.
    const std::optional<SecretBytes>& derivedKey() const { return key_; }

    // The password as typed, tried by openWithProofPassword's rule; an empty
    // one does nothing.
    void decrypt(const QString& password);
    // A decryption made elsewhere (the certificate run) shown here.
    void adopt(SecretBytes key, OpenedProof opened);
    // Every entry into `folder`; nothing when nothing is decrypted.
    void extractTo(const QString& folder);

    // Names ending in ".pdf", any case, get a preview.
    static bool hasPreview(const QString& name);

Q_SIGNALS:
    void decryptingChanged(bool decrypting);
    void decrypted();
    // The translated error text.
    void decryptionFailed(const QString& error);
    void extractingChanged(bool extracting);
    void extracted(int written);
    void extractionFailed(const QString& error);

private:
    NotarisationModel record_;
    std::shared_ptr<const ProofArchiveSource> source_;
    std::filesystem::path workDir_;
    std::shared_ptr<net::CancelToken> cancel_;
    std::shared_ptr<std::atomic<bool>> stop_;
    bool decrypting_ = false;
    bool extracting_ = false;
    std::optional<SecretBytes> key_;
    std::optional<OpenedProof> opened_;
};

// The text shown for a failure caught from a worker.
QString proofErrorText(const std::exception_ptr& error);

} // namespace tw
