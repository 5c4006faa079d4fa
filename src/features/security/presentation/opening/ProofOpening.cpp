#include "features/security/presentation/opening/ProofOpening.h"

#include <QLabel>

namespace tw {

ProofOpening::ProofOpening(ProviderContainer& providers, NotarisationModel record, QObject* parent)
    : QObject(parent), providers_(providers), record_(std::move(record)) {}

ProofOpening::~ProofOpening() = default;

QWidget* ProofOpening::createDecryptionTab(QWidget* parent) { return new QLabel(parent); }

void ProofOpening::checkPdfCache() {}
void ProofOpening::generateProofPdf(QWidget*) {}
void ProofOpening::downloadEncryptedArchive(QWidget*) {}
void ProofOpening::showPcapExportSheet(QWidget*) {}

} // namespace tw
