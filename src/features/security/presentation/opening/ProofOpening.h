#pragma once

#include "features/security/data/NotarisationModel.h"

#include <QObject>

class QWidget;

namespace tw {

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

Q_SIGNALS:
    // isPdfCached, isDownloading or isExportingPcap changed: buttons refresh.
    void stateChanged();

private:
    ProviderContainer& providers_;
    NotarisationModel record_;
    bool pdfCached_ = false;
    bool downloading_ = false;
    bool exportingPcap_ = false;
};

} // namespace tw
