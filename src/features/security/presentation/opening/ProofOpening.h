#pragma once

#include "features/security/data/records/NotarisationModel.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

class QWidget;

namespace tw {

class ProofArchiveSource;
class ProofCertificateRun;
class ProofDecryptionController;
class ProofExportController;
class ProviderContainer;

// Everything the proof detail does with a proof's encrypted archive: the
// decryption tab, the PDF certificate, the package and the container. One
// per open detail, owned by it; the decryption tab and the certificate share
// its decrypted state, so a proof opened by one is not opened again by the
// other. Lives on the UI thread.
class ProofOpening : public QObject {
    Q_OBJECT
public:
    ProofOpening(ProviderContainer& providers, NotarisationModel record, QObject* parent = nullptr);
    ~ProofOpening() override;

    const NotarisationModel& record() const { return record_; }

    // The content of the decryption tab (it scrolls inside the detail's box).
    QWidget* createDecryptionTab(QWidget* parent);

    // The certificate button: label, and the run with its progress dialog.
    bool isPdfCached() const { return pdfCached_; }
    void checkPdfCache();
    void generateProofPdf(QWidget* host);

    // The package and container buttons.
    bool isDownloading() const { return downloading_; }
    bool isExportingPcap() const { return exportingPcap_; }
    void downloadEncryptedArchive(QWidget* host);
    void showPcapExportSheet(QWidget* host);

    // The decrypted state the tab and the certificate share.
    ProofDecryptionController& decryption() const { return *decryption_; }
    // The certificate's language: the application's, among those the PDF has.
    QString pdfLanguage() const;

Q_SIGNALS:
    // isPdfCached, isDownloading or isExportingPcap changed: buttons refresh.
    void stateChanged();

private:
    ProofExportController& exports();
    void startRun(QWidget* host, const QString& password);
    void openCachedPdf(QWidget* host);
    void displayOrSavePdf(QWidget* host, const QByteArray& pdf, const QString& fileName);
    void setPdfCached(bool cached, std::optional<std::filesystem::path> file);

    ProviderContainer& providers_;
    NotarisationModel record_;
    std::shared_ptr<const ProofArchiveSource> source_;
    ProofDecryptionController* decryption_ = nullptr;
    ProofExportController* exports_ = nullptr;
    QPointer<ProofCertificateRun> run_;
    std::optional<std::filesystem::path> cachedPdfFile_;
    QPointer<QWidget> packageHost_;
    QPointer<QWidget> pcapHost_;
    QString pcapMissing_; // why the container service could not be had
    bool pdfCached_ = false;
    bool downloading_ = false;
    bool exportingPcap_ = false;
};

} // namespace tw
