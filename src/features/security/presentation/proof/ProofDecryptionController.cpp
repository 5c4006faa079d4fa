/*
 * Turns a typed password into an opened proof, then writes that proof's entries to a folder. Both
 * jobs run on background workers that receive copies of the record, paths and proof plus shared
 * cancel and stop handles, so they don't touch the controller's members. Results come back through
 * tw::then, which updates the state before signalling. A successful decrypt, or adopt, has to fill
 * opened_ before extractTo can do anything.
 */
#include "features/security/presentation/proof/ProofDecryptionController.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/ProofPassword.h"

#include <QDebug>

namespace tw {

// Rethrows the stored exception to sort it by type. The pointer must not be null, since rethrowing
// a null one is undefined behaviour.
QString proofErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProofActionError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

ProofDecryptionController::ProofDecryptionController(NotarisationModel record,
                                                     std::shared_ptr<const ProofArchiveSource> source,
                                                     std::filesystem::path workDir, QObject* parent)
    : QObject(parent), record_(std::move(record)), source_(std::move(source)), workDir_(std::move(workDir)),
      cancel_(std::make_shared<net::CancelToken>()), stop_(std::make_shared<std::atomic<bool>>(false)) {}

// The workers share ownership of both handles, so raising them here stays valid while a worker is
// still running. The token reaches the fetch, the flag reaches the extraction.
ProofDecryptionController::~ProofDecryptionController() {
    cancel_->cancel();
    stop_->store(true);
}

bool ProofDecryptionController::hasPreview(const QString& name) {
    return name.toLower().endsWith(QLatin1String(".pdf"));
}

void ProofDecryptionController::decrypt(const QString& password) {
    // A call made during a run is dropped, not queued.
    if (password.isEmpty() || decrypting_) return;
    decrypting_ = true;
    Q_EMIT decryptingChanged(true);
    struct Outcome {
        std::optional<SecretBytes> key;
        std::optional<OpenedProof> opened;
        std::exception_ptr error;
    };
    tw::then(this, runInBackground([record = record_, source = source_, workDir = workDir_, cancel = cancel_,
                     password = password.toStdString()]() {
        Outcome outcome;
        try {
            const auto archive = source->fetchSync(record, ArchiveRoad::decryption, cancel);
            openWithProofPassword(password, [&](const std::string& candidate) {
                // The key is stored last, so a candidate that throws during derivation or opening
                // leaves outcome.key unset.
                SecretBytes key = ArchiveCryptoService::deriveArchiveKeyFromFileSync(archive->path, candidate);
                outcome.opened = OpenedProof::openSync(key, archive->path, record, workDir);
                outcome.key = std::move(key);
            });
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }), [this](Outcome outcome) {
        decrypting_ = false;
        if (outcome.error) {
            const QString text = proofErrorText(outcome.error);
            qInfo().noquote() << "[VAULT DEBUG] decryption failed:" << text;
            // The busy flag is already down when the failure is signalled, so a slot may call
            // decrypt again at once. A key and proof from an earlier success stay in place.
            Q_EMIT decryptingChanged(false);
            Q_EMIT decryptionFailed(text);
            return;
        }
        // Kept only now that it has opened the archive.
        key_ = std::move(outcome.key);
        opened_ = std::move(outcome.opened);
        qInfo().noquote() << "[VAULT DEBUG] decrypted" << opened_->names().size() << "entries";
        Q_EMIT decryptingChanged(false);
        Q_EMIT decrypted();
    });
}

void ProofDecryptionController::adopt(SecretBytes key, OpenedProof opened) {
    key_ = std::move(key);
    opened_ = std::move(opened);
    Q_EMIT decrypted();
}

void ProofDecryptionController::extractTo(const QString& folder) {
    if (!opened_) {
        Q_EMIT extractionFailed(translate("ui.notarisation_bundle_detail.aucun_fichier_dechiffre_a_extraire"));
        return;
    }
    if (extracting_ || folder.isEmpty()) return;
    extracting_ = true;
    Q_EMIT extractingChanged(true);
    struct Outcome {
        OpenedProof::Extraction extraction;
        std::exception_ptr error;
    };
    // The worker extracts from its own copy of the proof, so a later decrypt or adopt can replace
    // opened_ meanwhile. Capturing stop as a shared pointer keeps the raw pointer given to
    // extractSync valid.
    tw::then(this, runInBackground([opened = *opened_, folder = std::filesystem::path(folder.toStdString()), stop = stop_] {
        Outcome outcome;
        try {
            outcome.extraction = opened.extractSync(folder, stop.get());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }), [this](const Outcome& outcome) {
        extracting_ = false;
        Q_EMIT extractingChanged(false);
        for (const auto& name : outcome.extraction.skipped) {
            qWarning().noquote() << "[VAULT DEBUG] entry left out of the extraction:" << QString::fromStdString(name);
        }
        if (outcome.error) {
            Q_EMIT extractionFailed(proofErrorText(outcome.error));
        } else {
            Q_EMIT extracted(outcome.extraction.written);
        }
    });
}

} // namespace tw
