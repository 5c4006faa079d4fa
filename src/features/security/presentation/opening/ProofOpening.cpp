/*
 * Turns one proof record into things the user can open or keep: a PDF certificate, a package file
 * and a container file. The certificate path starts in generateProofPdf, takes a cached file, an
 * already decrypted archive or a typed password, and ends in displayOrSavePdf. A run hands the
 * archive it opened to the decryption controller, which the decryption tab displays and a later
 * run reuses. File reads and writes go to the background, and their continuations update the
 * members and emit stateChanged. Package and container exports each have a busy flag, raised
 * before the work starts and lowered by the handlers connected in exports().
 */
#include "features/security/presentation/opening/ProofOpening.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/notifications/NotificationService.h"
#include "core/pdf/PdfStrings.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/pcap/PcapProviders.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/opening/ProofDecryptionTab.h"
#include "features/security/presentation/opening/ProofOpeningDialogs.h"
#include "features/security/presentation/opening/ProofOpeningProviders.h"
#include "features/security/presentation/opening/ProofPdfProgressDialog.h"
#include "features/security/presentation/proof/ProofCertificateRun.h"
#include "features/security/presentation/proof/ProofDecryptionController.h"
#include "features/security/presentation/proof/ProofExport.h"

#include <QFile>
#include <QUrl>

namespace tw {

namespace {

// Messages naming a saved file stay a little longer.
constexpr int kLongSnackBarMs = 5000;

QString bundleText(const char* key, const TranslationArgs& args = {}) {
    return translate(QStringLiteral("ui.notarisation_bundle_detail.") + QString::fromLatin1(key), args);
}

// Joins a folder and a file name into the string form that QFile, QUrl and the messages take.
QString inFolder(const std::filesystem::path& folder, const QString& name) {
    return QString::fromStdString((folder / name.toStdString()).string());
}

} // namespace

// Member order matters here: the record and the source are initialised before the body runs, and
// the decryption controller is built from both. The controller is a QObject child, so this object
// deletes it.
ProofOpening::ProofOpening(ProviderContainer& providers, NotarisationModel record, QObject* parent)
    : QObject(parent), providers_(providers), record_(std::move(record)),
      source_(providers.read(proofArchiveSourceProvider)) {
    // The decrypted archive lives in a temporary file beside the other
    // temporary copies, removed with the last holder.
    decryption_ = new ProofDecryptionController(record_, source_, providers.read(proofTemporaryDirectoryProvider), this);
    // Each language has its own certificate.
    connect(&Translator::instance(), &Translator::languageChanged, this, [this] { checkPdfCache(); });
}

// The controllers and a run still in progress are QObject children, so the base destructor deletes
// them after this class's own members are already gone.
ProofOpening::~ProofOpening() = default;

QWidget* ProofOpening::createDecryptionTab(QWidget* parent) { return new ProofDecryptionTab(providers_, *decryption_, parent); }

// Computed at each call rather than stored, so a cache check or a run started after a language
// change uses the new language.
QString ProofOpening::pdfLanguage() const { return PdfStrings::languageFor(Translator::instance().language()); }

// Stores the path before comparing the flag. After a switch between two languages that both have a
// cached certificate, the flag stays true and no signal is sent, yet the path must now name the
// other file. An absent path leaves the stored one alone.
void ProofOpening::setPdfCached(bool cached, std::optional<std::filesystem::path> file) {
    if (file) cachedPdfFile_ = std::move(file);
    if (pdfCached_ == cached) return;
    pdfCached_ = cached;
    Q_EMIT stateChanged();
}

// Looks for a certificate of this file hash in the current language, off the UI thread. The
// folder, hash and language are copied into the task before it starts, so the background code
// reads no member.
void ProofOpening::checkPdfCache() {
    struct Outcome {
        std::optional<std::filesystem::path> file;
        QString error;
    };
    tw::then(this, runInBackground([docs = providers_.read(notarisationDocumentsDirectoryProvider), hash = record_.fileHash,
                     language = pdfLanguage()] {
        Outcome outcome;
        try {
            outcome.file = ProofCertificateRun::cachedPdf(docs, hash, language);
        } catch (const std::exception& e) {
            // The exception travels as text inside the result, so the continuation can tell a
            // failed check from a certificate that is not there.
            outcome.error = QString::fromUtf8(e.what());
        }
        return outcome;
    }), [this](const Outcome& outcome) {
        // A failed check proves nothing about the file, so the flag and the path keep their former
        // values.
        if (!outcome.error.isEmpty()) {
            consoleLine((QStringLiteral("Error checking PDF cache: ") + outcome.error).toStdString());
            return;
        }
        // A missing file leaves the one known before.
        if (outcome.file) {
            setPdfCached(true, outcome.file);
        } else if (pdfCached_) {
            // Lowering the flag is enough to stop the old path from being used, since
            // generateProofPdf asks for both the flag and the path before it opens the cache.
            pdfCached_ = false;
            Q_EMIT stateChanged();
        }
    });
}

// Tries the cheapest way first: the cached file, then a run on the archive already decrypted, and
// last a password prompt. A request made while a run is going is dropped, so two runs do not work
// on the same certificate.
void ProofOpening::generateProofPdf(QWidget* host) {
    if (run_ && run_->isRunning()) return;
    if (pdfCached_ && cachedPdfFile_) {
        openCachedPdf(host);
        return;
    }
    if (decryption_->isDecrypted() && decryption_->derivedKey()) {
        // The password is empty because startRun takes the key and the opened archive from the
        // decryption controller.
        startRun(host, QString());
        return;
    }
    // The password dialog answers later, when the detail or the host may have been closed. Both
    // are checked again before the run starts.
    QPointer<ProofOpening> self(this);
    QPointer<QWidget> where(host);
    askArchivePassword(host, [self, where](const QString& password) {
        if (self && where) self->startRun(where, password);
    });
}

// Gathers what a run needs, wires its signals and starts it. The password matters when the
// decryption controller holds no decrypted archive; otherwise its key and content are passed
// along.
void ProofOpening::startRun(QWidget* host, const QString& password) {
    ProofCertificateRun::Collaborators c;
    c.source = source_;
    c.user = providers_.read(firestoreUserProvider);
    // A user without a uid counts as no user, which also skips the request for the database below.
    if (c.user && !c.user->uid()) c.user.reset();
    try {
        if (c.user) c.firestore = providers_.read(firestoreClientProvider);
    } catch (const std::exception& e) {
        // Without the database the certificate is still made, without its cloud copy.
        consoleLine(std::string("Failed to save encrypted PDF backup: ") + e.what());
    }
    c.documentsDir = providers_.read(notarisationDocumentsDirectoryProvider);
    c.workDir = providers_.read(proofTemporaryDirectoryProvider);
    c.qualifiedTsaNames = providers_.read(qualifiedTsaProviderNameProvider);
    c.pause = providers_.read(proofRunPauseProvider);
    // The record and the language are fixed when the run is created, so a language change during
    // the run does not alter the certificate being made.
    auto* run = new ProofCertificateRun(std::move(c), record_, pdfLanguage(), this);
    run_ = run;
    QPointer<QWidget> where(host);
    // The dialog can be closed before the run ends, hence the guarded pointer and the tests in
    // both end handlers.
    QPointer<ProofPdfProgressDialog> dialog = ProofPdfProgressDialog::open(host);
    dialog->follow(run);
    // The run's key and opened archive go to the shared controller as soon as they are known,
    // before the certificate is finished. If a later step fails, the proof is still decrypted for
    // the tab and the next attempt needs no password.
    connect(run, &ProofCertificateRun::archiveDecrypted, this,
            [this](const SecretBytes& key, const OpenedProof& opened) { decryption_->adopt(key, opened); });
    connect(run, &ProofCertificateRun::finished, this, [this, run, dialog, where](const ProofCertificateRun::Result& result) {
        if (dialog) dialog->close();
        // Deletion is deferred because the run is still emitting this signal. Once it is deleted,
        // run_ becomes null by itself.
        run->deleteLater();
        // An empty cache path means there is no cached copy to record, but the certificate is
        // still shown.
        if (!result.cacheFile.empty()) setPdfCached(true, result.cacheFile);
        displayOrSavePdf(where, result.pdf, result.fileName);
    });
    connect(run, &ProofCertificateRun::failed, this, [run, dialog, where](const QString& error) {
        if (dialog) dialog->close();
        run->deleteLater();
        if (where) showProofPdfError(where, error);
    });
    // Copies the key and the opened archive into the run's input. When it stays empty, the run has
    // to open the archive with the password.
    std::optional<ProofCertificateRun::Decrypted> decrypted;
    if (decryption_->isDecrypted() && decryption_->derivedKey()) {
        decrypted = ProofCertificateRun::Decrypted{*decryption_->derivedKey(), *decryption_->opened()};
    }
    // Started last, after the dialog and the handlers are connected, so that no early signal is
    // missed.
    run->start(std::move(decrypted), password);
}

// Reads the cached certificate in the background and shows it. The path must be set on entry; it
// is copied into the task because the member can be changed or reset meanwhile.
void ProofOpening::openCachedPdf(QWidget* host) {
    struct Outcome {
        QByteArray pdf;
        QString error;
    };
    QPointer<QWidget> where(host);
    tw::then(this, runInBackground([file = *cachedPdfFile_] {
        Outcome outcome;
        QFile in(QString::fromStdString(file.string()));
        if (in.open(QIODevice::ReadOnly)) {
            outcome.pdf = in.readAll();
        } else {
            outcome.error = in.errorString();
        }
        return outcome;
    }), [this, where](const Outcome& outcome) {
        if (outcome.error.isEmpty()) {
            displayOrSavePdf(where, outcome.pdf, ProofCertificateRun::pdfFileName(record_));
            return;
        }
        consoleLine((QStringLiteral("Error loading cached PDF: ") + outcome.error).toStdString());
        // An unreadable file is treated as no cache. The flag and the path are cleared before
        // generateProofPdf is called again, otherwise it would come straight back here with the
        // same file.
        pdfCached_ = false;
        cachedPdfFile_.reset();
        Q_EMIT stateChanged();
        if (where) generateProofPdf(where);
    });
}

// Shows the certificate by the first means that works: the system viewer on a temporary copy, then
// a save dialog, then a copy in the documents folder. A failed temporary write goes directly to
// the last one, since the viewer needs that file.
void ProofOpening::displayOrSavePdf(QWidget* host, const QByteArray& pdf, const QString& fileName) {
    QPointer<QWidget> where(host);
    const QString temporary = inFolder(providers_.read(proofTemporaryDirectoryProvider), fileName);
    const QString kept = inFolder(providers_.read(notarisationDocumentsDirectoryProvider), fileName);
    // Last resort: a copy in the documents folder, its path in a green bar.
    auto keepInDocuments = [this, where, pdf, kept] {
        // Bytes and path are captured by value, because this function has returned by the time the
        // write runs. The task returns an empty string for success and the error text otherwise.
        tw::then(this, runInBackground([pdf, kept]() -> QString {
            try {
                writeWholeFile(kept, pdf);
                return {};
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        }), [this, where, kept](const QString& error) {
            if (error.isEmpty()) {
                showSnackBar(where, bundleText("pdf_enregistre_dans_documents", {{QStringLiteral("path"), kept}}),
                             SnackKind::Success, kLongSnackBarMs);
                return;
            }
            NotificationService::showDocumentReady(false, QString::fromStdString(record_.title));
            consoleLine((QStringLiteral("Error generating PDF: ") + error).toStdString());
            if (where) showProofPdfError(where, error);
        });
    };
    tw::then(this, runInBackground([pdf, temporary]() -> QString {
        try {
            writeWholeFile(temporary, pdf);
            return {};
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }), [this, where, pdf, fileName, temporary, keepInDocuments](const QString& error) {
        if (!error.isEmpty()) {
            keepInDocuments();
            return;
        }
        platform::UrlLauncherFacility* launcher = providers_.read(urlLauncherFacilityProvider);
        // A true result from openUrl ends the work. A missing or unavailable launcher, or a
        // refusal, leads on to the save dialog.
        if (launcher != nullptr && launcher->isAvailable() && launcher->openUrl(QUrl::fromLocalFile(temporary))) return;
        saveWithDialog(providers_.read(fileSelectorFacilityProvider), where, bundleText("enregistrer_le_certificat_pdf"),
                       fileName, QStringLiteral("pdf"), pdf, this, [keepInDocuments](const SaveOutcome& outcome) {
                           // A cancelled dialog carries no error, so the user's choice is
                           // respected and nothing is written to the documents folder.
                           if (!outcome.error.isEmpty()) keepInDocuments();
                       });
    });
}

// Builds the export controller on first use and connects its four results once; later calls return
// the same object. The container service may be missing without blocking the package export, so
// the reason is kept for showPcapExportSheet instead of being thrown.
ProofExportController& ProofOpening::exports() {
    if (exports_) return *exports_;
    std::shared_ptr<const PcapExportService> pcap;
    try {
        pcap = providers_.read(pcapExportServiceProvider);
    } catch (const std::exception& e) {
        pcapMissing_ = QString::fromUtf8(e.what());
    }
    // Keeps the rule that a null service comes with a non-empty reason, which is what
    // showPcapExportSheet tests.
    if (!pcap && pcapMissing_.isEmpty()) pcapMissing_ = QStringLiteral("no container service");
    exports_ = new ProofExportController(record_, source_, pcap, this, providers_.read(proofTemporaryDirectoryProvider));
    connect(exports_, &ProofExportController::packageReady, this, [this](const QString& file, const QString& name) {
        saveFileWithDialog(providers_.read(fileSelectorFacilityProvider), packageHost_,
                       bundleText("enregistrer_le_package_de_preuve"), name, QStringLiteral("zip"), file, this,
                       [this](const SaveOutcome& outcome) {
                           // Three outcomes reach this point: a path means saved, an error means
                           // failed, and neither means cancelled, which shows no message. The flag
                           // is lowered in all three, or the package button would stay blocked.
                           if (outcome.path) {
                               showSnackBar(packageHost_, bundleText("package_de_preuve_enregistre_contient"),
                                            SnackKind::Success, kLongSnackBarMs);
                           } else if (!outcome.error.isEmpty()) {
                               showSnackBar(packageHost_,
                                            bundleText("echec_du_telechargement", {{QStringLiteral("e"), outcome.error}}),
                                            SnackKind::Error);
                           }
                           downloading_ = false;
                           Q_EMIT stateChanged();
                       });
    });
    // No save dialog follows a failure, so the busy flag has to be lowered here.
    connect(exports_, &ProofExportController::packageFailed, this, [this](const QString& message) {
        showSnackBar(packageHost_, message, SnackKind::Error);
        downloading_ = false;
        Q_EMIT stateChanged();
    });
    connect(exports_, &ProofExportController::containerReady, this, [this](const QByteArray& bytes, const QString& name) {
        saveWithDialog(providers_.read(fileSelectorFacilityProvider), pcapHost_, translate("pcap_export.title"), name,
                       QStringLiteral("pcapc"), bytes, this, [this](const SaveOutcome& outcome) {
                           // Nothing is said after a save or a cancelled dialog.
                           if (!outcome.error.isEmpty()) {
                               consoleLine((QStringLiteral("[PCAP] Export impossible : ") + outcome.error).toStdString());
                               showSnackBar(pcapHost_, translate("pcap_export.error"), SnackKind::Error);
                           }
                           exportingPcap_ = false;
                           Q_EMIT stateChanged();
                       });
    });
    connect(exports_, &ProofExportController::containerFailed, this, [this](const QString& message) {
        showSnackBar(pcapHost_, message, SnackKind::Error);
        exportingPcap_ = false;
        Q_EMIT stateChanged();
    });
    return *exports_;
}

// The host and the flag are set before the export starts, because the handlers in exports() use
// the host and lower the flag. A second click during an export returns at once.
void ProofOpening::downloadEncryptedArchive(QWidget* host) {
    if (downloading_) return;
    packageHost_ = host;
    downloading_ = true;
    Q_EMIT stateChanged();
    exports().exportPackage();
}

void ProofOpening::showPcapExportSheet(QWidget* host) {
    if (exportingPcap_) return;
    QPointer<ProofOpening> self(this);
    QPointer<QWidget> where(host);
    showPcapOptionsSheet(host, PcapExportOptions::forRecord(record_), [self, where](const PcapExportOptions& chosen) {
        // Tested again because the sheet stays open for a while, and another export may have begun
        // since it was shown.
        if (!self || !where || self->exportingPcap_) return;
        self->pcapHost_ = where;
        self->exportingPcap_ = true;
        Q_EMIT self->stateChanged();
        // Must come before the test of pcapMissing_, since the first call to exports() is what
        // fills it in.
        ProofExportController& exports = self->exports();
        if (!self->pcapMissing_.isEmpty()) {
            consoleLine((QStringLiteral("[PCAP] Export impossible : ") + self->pcapMissing_).toStdString());
            // Emits the controller's own failure signal so that the handler connected in exports()
            // shows the message and lowers the flag, as for an export that failed midway.
            Q_EMIT exports.containerFailed(translate("pcap_export.error"));
            return;
        }
        exports.exportContainer(chosen);
    });
}

} // namespace tw
