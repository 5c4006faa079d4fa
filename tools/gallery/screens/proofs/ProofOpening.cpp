// Screens of src/features/security/presentation/opening, each standing alone
// in a host the size of the proof detail's box. Made-up proofs and
// passwords: never a real secret.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/net/BackendRequest.h"
#include "core/ui/AppTheme.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/archive/ZipArchive.h"
#include "features/security/presentation/opening/ProofOpening.h"
#include "features/security/presentation/opening/ProofOpeningDialogs.h"
#include "features/security/presentation/opening/ProofOpeningProviders.h"
#include "features/security/presentation/opening/ProofPdfProgressDialog.h"
#include "features/security/presentation/proof/ProofCertificateRun.h"
#include "features/security/presentation/proof/ProofDecryptionController.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>

namespace tw::gallery {
namespace {

// Shows the opening of a proof, from the locked tab to decrypted files, along with its dialogs,
// without a real server. host() overrides folders, network and user, then creates a blank page
// with a ProofOpening on it; the builders either put the decryption tab in that page or use it as
// the parent of a dialog. Whatever needs a visible window is done after the scene is shown. The
// decrypted scenes encrypt and open an actual archive with this password, while the busy and
// refused ones get their state from the fake HTTP reply.
constexpr const char* kPassword = "galerie-mot-de-passe-factice";

// One record for all these scenes; just the anchoring type varies, which separates the vault case
// from the full archive.
NotarisationModel galleryProof(AnchoringType type) {
    NotarisationModel m;
    m.id = m.fileHash = std::string(64, 'e');
    m.title = "Constat de livraison";
    m.fileName = "archive_1765500000000.zip";
    m.anchoringType = type;
    m.txid = "GaLLeRy-TxId-000000000000000000000000000007";
    m.tsSignatureB64 = "AAEC";
    m.tsCertificatePdfB64 = "JVBERi0x";
    // 12/12/2025 00:40 UTC. The same number is in fileName, and the sample PDF speaks of 12
    // December, so the three should be changed together.
    m.timestamp = 1765500000000;
    return m;
}

// A small real PDF for the preview.
QByteArray samplePdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one unit is one point, so the text starts 60 points from the left. The
    // resolution has to be set before the painter begins.
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Inter"), 18));
    painter.drawText(QPointF(60, 90), QStringLiteral("Bon de livraison n° 4521"));
    painter.drawText(QPointF(60, 130), QStringLiteral("Reçu le 12 décembre, signé par le destinataire."));
    // Completes the PDF before bytes is returned. Left to the destructors, this would happen only
    // after the return value had been taken.
    painter.end();
    return bytes;
}

// How the fake server behaves for one scene. Builders name just the fields they change, and such
// initialisers must follow the order of declaration here.
struct Setup {
    AnchoringType type = AnchoringType::proofOnly;
    int status = 200;
    // When true the reply is kept back, so a request stays under way until the scene ends.
    bool hold = false;
};

// A host of the detail box's size; the ProofOpening lives with it.
struct Host {
    QWidget* widget;
    ProofOpening* opening;
};

// The overrides come before the ProofOpening, which is given the container they apply to. An empty
// Setup gives a proof-only record and a client that answers 200 at once.
Host host(Scene& scene, Setup setup) {
    auto dir = std::make_shared<QTemporaryDir>();
    auto http = std::make_shared<FakeHttpClient>();
    http->status = setup.status;
    http->holdReply = setup.hold;
    // Documents and temporary files share one directory, removed with the scene.
    scene.override(overrideWithValue(notarisationDocumentsDirectoryProvider, std::filesystem::path(dir->path().toStdString())));
    scene.override(overrideWithValue(proofTemporaryDirectoryProvider, std::filesystem::path(dir->path().toStdString())));
    scene.override(overrideWithValue(notarisationHttpClientProvider, std::shared_ptr<net::HttpClient>(http)));
    // The token callback returns an empty optional, so the builder has no token to work with.
    scene.override(overrideWithValue(
        proofBackendRequestsProvider,
        std::make_shared<net::BackendRequestBuilder>([] { return std::string("http://gallery.invalid"); },
                                                     [] { return std::optional<std::string>(); })));
    scene.override(overrideWithValue(
        firestoreUserProvider, std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>("gallery-user", "t"))));
    // Does two jobs. It releases a reply that is still held, so that a waiting request can finish,
    // and its captures keep the client and the directory alive until then: the overrides above
    // hold the directory's path, not the directory.
    scene.atEnd([http, dir] { http->hold->release(); });
    auto* widget = new QWidget();
    fillBackground(widget, currentTheme().surface);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    // The widget is the parent and deletes it, so a Host can be copied or dropped freely; its
    // pointers own nothing.
    auto* opening = new ProofOpening(scene.container(), galleryProof(setup.type), widget);
    return {widget, opening};
}

// Fixes the tab at 420 pixels and lets the stretch below take the remaining height, which keeps it
// at the top. The casts hold because host() gives the widget a QVBoxLayout.
QWidget* tabIn(const Host& h) {
    auto* box = h.opening->createDecryptionTab(h.widget);
    box->setFixedHeight(420);
    static_cast<QVBoxLayout*>(h.widget->layout())->addWidget(box);
    static_cast<QVBoxLayout*>(h.widget->layout())->addStretch(1);
    return h.widget;
}

// Goes through the real field and button, so the tab takes the same path as with a user. It
// returns without waiting for the outcome, and both widgets must already exist, hence the calls
// after the scene is shown.
void typeAndDecrypt(QWidget* screen, const QString& password) {
    auto* field = screen->findChild<QLineEdit*>(QStringLiteral("proofPasswordField"));
    field->setText(password);
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("proofDecryptButton")), Qt::LeftButton);
}

// The tab as first seen, with nothing typed.
Builder locked(Setup setup) {
    return [setup](Scene& scene) { return tabIn(host(scene, setup)); };
}

// The held reply keeps the request pending, so no wait follows the click and the picture shows the
// tab at work.
Builder busy() {
    return [](Scene& scene) {
        QWidget* screen = tabIn(host(scene, {.hold = true}));
        scene.afterShown([](QWidget* s) { typeAndDecrypt(s, QString::fromLatin1(kPassword)); });
        return screen;
    };
}

Builder refused() {
    return [](Scene& scene) {
        QWidget* screen = tabIn(host(scene, {.status = 403}));
        scene.afterShown([](QWidget* s) {
            typeAndDecrypt(s, QString::fromLatin1(kPassword));
            // Gives the 403 time to come back and be displayed. Without it the picture could still
            // show the busy state.
            QTest::qWait(300);
        });
        return screen;
    };
}

// A real archive, opened as the tab would, with a PDF among its files.
Builder decrypted(bool preview) {
    return [preview](Scene& scene) {
        Host h = host(scene, {.type = AnchoringType::fullArchive});
        // Reads back the directory that host() has just set, so host() must have run before this
        // line.
        const auto work = std::filesystem::path(
            scene.container().read(proofTemporaryDirectoryProvider));
        const QByteArray pdf = samplePdf();
        // Made and opened once: the key derivation is slow on purpose.
        static const auto made = [&pdf] {
            ZipWriter zip;
            zip.add("files/bon_de_livraison_signe_par_le_destinataire_version_finale_2025.pdf", Bytes(pdf.begin(), pdf.end()));
            zip.add("files/photo_colis.jpg", Bytes(2048, 0x42));
            zip.add("metadata.json", toBytes(std::string("{\"title\":\"Constat de livraison\"}")));
            const auto payload = ArchiveCryptoService::encryptArchiveWithPasswordSync(kPassword, zip.encode());
            // Pairs the encrypted file with its key. The key is derived from that same file and
            // password, so neither half can be replaced alone.
            return std::make_pair(payload.file, ArchiveCryptoService::deriveArchiveKeySync(payload.file, kPassword));
        }();
        const auto file = work / "gallery_archive.bin";
        // The stream is a temporary and closes at the end of this statement, so the archive is
        // completely on disk when openSync() reads it below.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(made.first.data()),
                                                    static_cast<std::streamsize>(made.first.size()));
        const SecretBytes& key = made.second;
        // Puts the opened archive into the controller before tabIn() creates the tab, so the tab
        // starts in its decrypted state and the password step is skipped.
        h.opening->decryption().adopt(key, OpenedProof::openSync(key, file, h.opening->record(), work));
        QWidget* screen = tabIn(h);
        if (preview) {
            // pdf is captured by value because this runs after the builder has returned.
            scene.afterShown([pdf](QWidget* s) {
                showPdfPreview(s, QStringLiteral("bon_de_livraison_signe_par_le_destinataire_version_finale_2025.pdf"), pdf);
                QTest::qWait(200);
            });
        }
        return screen;
    };
}

// The host serves as a plain background and parent for the sheet. The callback ignores the chosen
// options, as no export follows.
Builder pcapSheet(bool telemetry) {
    return [telemetry](Scene& scene) {
        QWidget* screen = host(scene, {}).widget;
        scene.afterShown([telemetry](QWidget* s) {
            PcapExportOptions options;
            options.telemetryAvailable = telemetry;
            showPcapOptionsSheet(s, options, [](const PcapExportOptions&) {});
        });
        return screen;
    };
}

// The answer is dropped: the scene ends with the dialog open.
Builder passwordDialog() {
    return [](Scene& scene) {
        QWidget* screen = host(scene, {}).widget;
        scene.afterShown([](QWidget* s) { askArchivePassword(s, [](const QString&) {}); });
        return screen;
    };
}

Builder errorDialog() {
    return [](Scene& scene) {
        QWidget* screen = host(scene, {}).widget;
        scene.afterShown([](QWidget* s) {
            // The message is put together from a fixed prefix and a translated text with 404
            // filled in, so it has the shape of a caught error being passed on.
            showProofPdfError(s, QStringLiteral("Exception: ") +
                                     translate("ui.notarisation_bundle_detail.arweave_inaccessible_reessayez_plus_tard",
                                               {{QStringLiteral("statusCode"), QStringLiteral("404")}}));
        });
        return screen;
    };
}

// Translates a key and formats it as a console entry, so the scenes show log text in the current
// language.
QString line(ProgressLogLevel level, const char* key, const TranslationArgs& args = {}) {
    return progressLogEntry(level, translate(key, args));
}

// Where the run stops: failed during step 2 with the bar at 0.35, middle in step 3 at 0.5, done at
// step 6 with a full bar.
enum class RunAt { middle, done, failed };

// The dialog fed with the events of a run stopped at one moment.
Builder progress(RunAt at) {
    // Replays the events in order within one callback and leaves early for the two unfinished
    // cases. The values follow each other without a pause, so the last ones set are what the
    // picture shows.
    return [at](Scene& scene) {
        QWidget* screen = host(scene, {}).widget;
        scene.afterShown([at](QWidget* s) {
            auto* dialog = ProofPdfProgressDialog::open(s);
            dialog->setStep(1);
            dialog->setProgress(0.15);
            dialog->setStage(translate("ui.notarisation_bundle_detail.derivation_de_la_cle_cryptographique"));
            dialog->appendLog(line(ProgressLogLevel::step, "ui.notarisation_bundle_detail.argon2id_initialisation_des_parametres_d"));
            dialog->appendLog(line(ProgressLogLevel::step, "ui.notarisation_bundle_detail.argon2id_derivation_differee_sel_propre"));
            dialog->setStep(2);
            dialog->setProgress(0.35);
            dialog->setStage(translate("ui.notarisation_bundle_detail.telechargement_du_coffre_fort_arweave"));
            dialog->appendLog(line(ProgressLogLevel::info, "ui.notarisation_bundle_detail.connexion_aux_noeuds_de_stockage"));
            dialog->appendLog(line(ProgressLogLevel::info, "ui.notarisation_bundle_detail.mode_local_archive_chiffree_trouvee"));
            // Checked before the success line below, so a failed run ends on its error entry and
            // stays at step 2.
            if (at == RunAt::failed) {
                dialog->appendLog(line(ProgressLogLevel::error, "ui.notarisation_bundle_detail.echec_reseau_bascule_locale",
                                       {{QStringLiteral("e"), QStringLiteral("HTTP 404")}}));
                return;
            }
            dialog->appendLog(line(ProgressLogLevel::success, "ui.notarisation_bundle_detail.mode_local_archive_lue_avec",
                                   {{QStringLiteral("length"), QStringLiteral("48213")}}));
            dialog->setStep(3);
            dialog->setProgress(0.5);
            dialog->setStage(translate("ui.notarisation_bundle_detail.dechiffrement_local_aes_256_gcm"));
            dialog->appendLog(line(ProgressLogLevel::step, "ui.notarisation_bundle_detail.aes_256_gcm_initialisation_du"));
            // Stops after decryption has been announced but before its success entry.
            if (at == RunAt::middle) return;
            dialog->appendLog(line(ProgressLogLevel::success, "ui.notarisation_bundle_detail.aes_256_gcm_integrite_validee"));
            // Goes straight from step 3 to step 6: only the final state matters for the picture,
            // so the steps between are not played.
            dialog->setStep(6);
            dialog->setProgress(1.0);
            dialog->setStage(translate("ui.notarisation_bundle_detail.certificat_disponible"));
            dialog->appendLog(line(ProgressLogLevel::success, "ui.notarisation_bundle_detail.local_cache_fichier_cache_cree"));
            dialog->appendLog(line(ProgressLogLevel::success, "ui.notarisation_bundle_detail.processus_complete_a_100_affichage"));
        });
        // The bar and the console glide to their last values first.
        scene.afterShown([](QWidget*) { QTest::qWait(2 * ProofPdfProgressDialog::kBarAnimationMs); });
        return screen;
    };
}

void install(Gallery& g) {
    // An empty Setup means AnchoringType::proofOnly; the next scene differs from it by the type
    // alone.
    g.add("proof_decryption_tab", "locked_vault", locked({}));
    g.add("proof_decryption_tab", "locked_arweave", locked({.type = AnchoringType::fullArchive}));
    g.add("proof_decryption_tab", "busy", busy());
    g.add("proof_decryption_tab", "error", refused());
    // Whichever of these two is built first pays for the slow key derivation, and the other reuses
    // the archive and key.
    g.add("proof_decryption_tab", "decrypted_files", decrypted(false));
    g.add("proof_decryption_tab", "pdf_preview", decrypted(true));
    g.add("pcap_export_sheet", "telemetry_available", pcapSheet(true));
    g.add("pcap_export_sheet", "telemetry_unavailable", pcapSheet(false));
    g.add("proof_pdf_password_dialog", "default", passwordDialog());
    g.add("proof_pdf_error_dialog", "default", errorDialog());
    g.add("proof_pdf_progress_dialog", "mid_run", progress(RunAt::middle));
    g.add("proof_pdf_progress_dialog", "done", progress(RunAt::done));
    g.add("proof_pdf_progress_dialog", "failed", progress(RunAt::failed));
}

} // namespace

TW_GALLERY_SCREENS(proof_opening, install);

} // namespace tw::gallery
