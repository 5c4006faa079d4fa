// The public audit page and the hash verifier of src/features/security/presentation/audit.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/i18n/Translator.h"
#include "features/auth/AuthProviders.h"
#include "core/files/TempFile.h"
#include "features/security/data/archive/ZipArchive.h"
#include "features/security/presentation/audit/AuditController.h"
#include "features/security/presentation/audit/AuditScreens.h"
#include "features/security/presentation/audit/verifier/HashVerifierScreen.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QPlainTextEdit>

namespace tw::gallery {
namespace {

// Sixty-four lowercase hex digits, the length of a SHA-256 digest. It serves as the computed hash
// on both screens, and its lowercase form is what the "match" state plays against when it types
// the same digest in capitals.
constexpr const char* kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The verifier as the sidebar opens it, showing `state`; `expected` is typed
// into the comparison field once shown.
Builder verifier(std::function<void(HashVerifierState&)> fill, QString expected = {}, bool scrolled = false) {
    // The captures are copies because the lambda runs later, when the parameters of verifier() are
    // long gone.
    return [=](Scene& scene) -> QWidget* {
        // The lower steps, for the states that change them.
        if (scrolled) {
            // A scroll bar's maximum depends on the laid-out content, so the jump to the bottom
            // waits until the screen is shown. Set earlier, the value would be clamped to a range
            // that is not final.
            scene.afterShown([](QWidget* screen) {
                for (auto* area : screen->findChildren<QScrollArea*>(QStringLiteral("hashScroll"))) {
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                }
            });
        }
        auto auth = std::make_shared<FakeFirebaseAuth>();
        auth->user = firebase::AuthUser{"gallery-user", "camille.durand@example.fr", true, {}};
        // The override comes before anything is read from the container, so the notifier and the
        // screen below meet the fake account. The pointer is converted to the base type, the type
        // the provider deals in.
        scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
        // The captured pointer keeps the fake alive until the scene ends, and the release lets go
        // of anything still waiting on its hold.
        scene.atEnd([auth] { auth->hold->release(); });
        HashVerifierState state;
        // verifier({}) passes an empty function, and calling one would throw, hence the test. The
        // state then keeps its defaults.
        if (fill) fill(state);
        // Assigned after fill, so the parameter wins over any expectedHash that fill may have
        // written.
        state.expectedHash = expected;
        // The state goes into the notifier before the screen is created, so the screen is built on
        // the state to show and not on an idle one.
        scene.container().read(hashVerifierProvider)->showPreview(state);
        return SidebarDestinations::defaults().entries[DesktopSidebar::HashVerifier](scene.container());
    };
}

// Base state for everything that follows a finished hash. Callers run it first and then change
// single fields; the other way round, it would overwrite their phase, name, size and hash.
void hashed(HashVerifierState& s) {
    s.phase = HashPhase::done;
    s.fileName = QStringLiteral("preuve_contrat_2026.bin");
    // 2,734,080 bytes are exactly 2670 KiB, or about 2.6 MiB. The same number is repeated in
    // rawFile below, so change both together.
    s.fileSize = 2'734'080;
    s.computedHash = QString::fromLatin1(kHash);
    s.rawFile = HashedFile{"/home/camille/Documents/preuve_contrat_2026.bin", 2'734'080, {}};
}

// Typed into the transaction field by audit(). Its first twelve characters come back in the file
// name of the "archive_saved" state, so a new value has to be carried over there.
constexpr const char* kTxid = "bNbA3TEQVL60xlgQzX5cJzy6wJ3rF1Q2mvbGd0ZgZ8c";

// A private file holding `bytes`, in the screen's own work folder.
std::shared_ptr<const TempFile> fileWith(const std::filesystem::path& dir, const Bytes& bytes) {
    // Shared ownership lets several holders use one file: decoded() gives the same pointer to the
    // state and to the opened archive.
    auto file = std::make_shared<TempFile>(TempFile::create(dir));
    // The bytes go through the descriptor that TempFile already holds open, so the path is not
    // opened a second time.
    writeAll(file->fd(), bytes.data(), bytes.size());
    return file;
}

// Encodes a plain one-colour picture in memory. The result is a real PNG, unlike the zero-filled
// photo and video entries of the file list.
Bytes pngOf(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    // QBuffer writes into `out` without copying it, so `out` is declared first and outlives the
    // buffer. The buffer must be open before save() can write to it.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(out.begin(), out.end());
}

// Copies the characters byte for byte, so UTF-8 accents keep their encoding and no closing zero is
// added.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The audit screen as the sidebar opens it, showing the state `fill` gives.
Builder audit(std::function<void(AuditState&, const std::filesystem::path&)> fill, bool scrolled = false) {
    // Works in the opposite order to verifier(): the screen is created first, because fill needs
    // the work folder of that screen's controller for its temporary files.
    return [=](Scene& scene) -> QWidget* {
        if (scrolled) {
            scene.afterShown([](QWidget* screen) {
                for (auto* area : screen->findChildren<QScrollArea*>(QStringLiteral("auditScroll"))) {
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                }
            });
        }
        // The cast is unchecked and relies on the sidebar's Audit entry building an AuditScreen.
        // Should that entry ever return another widget, the controller() calls below would be
        // undefined behaviour.
        auto* screen = static_cast<AuditScreen*>(SidebarDestinations::defaults().entries[DesktopSidebar::Audit](scene.container()));
        if (fill) {
            AuditState state;
            fill(state, screen->controller()->workDir());
            // An identifier appears only in states that follow a started audit. "not_found"
            // qualifies through hasError alone, while "options" sets none of the three flags and
            // keeps an empty field. The flags are read here because the state is moved away below.
            if (state.downloadDone || state.isAuditing || state.hasError) {
                if (auto* txid = screen->findChild<QLineEdit*>(QStringLiteral("auditTxid"))) txid->setText(QString::fromLatin1(kTxid));
            }
            screen->controller()->showPreview(std::move(state));
        }
        return screen;
    };
}

// Base state of a completed audit, extended by decoded() and by several scenes. Call it first,
// since it sets the flags, the message and the hash anew. An empty `dir` means that no archive
// file is created.
void verified(AuditState& s, const std::filesystem::path& dir) {
    s.downloadDone = s.hashVerified = s.signatureVerified = true;
    s.statusMessage = translate("ui.audit_screen.audit_termine_avec_succes_l");
    s.fileHash = QString::fromLatin1(kHash);
    // The replacement puts ten characters in place of ten, so the length stays 5184. As hex that
    // is 2592 bytes, the size of an ML-DSA-87 public key, which matches the algorithm named below.
    s.publicKey = QString(5184, QLatin1Char('a')).replace(0, 10, QStringLiteral("3f9c0b7e21"));
    s.pqcAlgorithm = QStringLiteral("ML-DSA-87");
    s.signature = QStringLiteral("00");
    // "proof_only" passes an empty path and so leaves the archive unset. Elsewhere `dir` is the
    // controller's work folder and a four-byte file is enough to fill the field.
    if (!dir.empty()) s.archive = fileWith(dir, text("TWAR"));
}

// Builds on verified(), then makes a real zip, writes it to a private file and opens it again
// through AuditArchive. Entries and manifest are therefore read from an archive and not set by
// hand. `capture` picks a web report or an ordinary set of files.
void decoded(AuditState& s, const std::filesystem::path& dir, bool capture) {
    verified(s, dir);
    ZipWriter zip;
    if (capture) {
        // The adjacent raw strings join into one JSON document. It lists two captures, but only
        // the first has an htmlSource and only one screenshot is added, so the report meets both a
        // full and a partial capture.
        zip.add("constat.json", text(R"({"title":"Annonce immobilière — 12 rue des Lilas","timestamp":"2026-03-14T10:42:07Z",)"
                                     R"("norm":"AFNOR NF Z67-147","auditReport":{"ipAddress":"203.0.113.42","ntpOffsetMs":-3,)"
                                     R"("proxyDetected":false,"osInfo":"linux Debian 12 6.1.0","capturedAt":"2026-03-14T10:40:51Z"},)"
                                     R"("captures":[{"url":"https://annonces.example.fr/biens/48213","dnsResult":"198.51.100.7",)"
                                     R"("capturedAt":"2026-03-14T10:41:12Z","htmlSource":"<html><body><h1>Annonce</h1></body></html>"},)"
                                     R"({"url":"https://annonces.example.fr/biens/48213/photos","dnsResult":"198.51.100.7","capturedAt":"2026-03-14T10:41:40Z"}]})"));
        zip.add("screenshots/capture_0.png", pngOf(640, 360, QColor(0x2E, 0x5E, 0x8C)));
    } else {
        zip.add("contrat_signe.pdf", text("%PDF-1.4"));
        // Zero bytes give the entry a size, here about 47 KiB, without being a picture. The video
        // entry is made the same way with 1.5 KiB.
        zip.add("photos/facade.jpg", Bytes(48213, 0));
        // Third entry added, so index 2 counted from zero, the number "file_preview" asks for.
        // Adding an entry before it would shift that index.
        zip.add("notes.txt", text("Constat réalisé en présence de deux témoins."));
        zip.add("manifest.json", text(R"({"files":2})"));
        zip.add("video/visite.mp4", Bytes(1536, 0));
    }
    const Bytes encoded = zip.encode();
    auto plain = fileWith(dir, encoded);
    s.decryptedZip = plain;
    // Opens the file just written, so encoding and writing must be finished by now. The manifest
    // can be read only once this has succeeded.
    s.decodedArchive = AuditArchive::openSync(plain);
    s.constatJson = s.decodedArchive->manifest();
    s.decryptMessage = translate(capture ? "ui.audit_screen.constat_web_detecte_archive_dechiffree"
                                         : "ui.audit_screen.archive_dechiffree_avec_succes");
}

void install(Gallery& g) {
    // With an empty fill no preview state is pushed, and the screen stays as its controller starts
    // it.
    g.add("audit_screen", "idle", audit({}));
    g.add("audit_screen", "options", audit([](AuditState& s, const std::filesystem::path&) { s.showOptions = true; }));
    g.add("audit_screen", "running", audit([](AuditState& s, const std::filesystem::path&) {
              s.isAuditing = true;
              s.downloadDone = true;
              s.statusMessage = translate("ui.audit_screen.calcul_du_hash_sha_256");
          }));
    g.add("audit_screen", "not_found", audit([](AuditState& s, const std::filesystem::path&) {
              s.hasError = true;
              s.statusMessage = translate("ui.audit_screen.transaction_introuvable_ou_reseau_indisp");
          }));
    // Stops one step earlier than "signature_failed": the download is done, but hashVerified is
    // not set. The next scene sets it, so the two show a failure at successive stages.
    g.add("audit_screen", "hash_failed", audit([](AuditState& s, const std::filesystem::path&) {
              s.hasError = true;
              s.downloadDone = true;
              s.statusMessage = translate("ui.audit_screen.echec_de_l_integrite_le");
          }));
    g.add("audit_screen", "signature_failed", audit([](AuditState& s, const std::filesystem::path&) {
              s.hasError = true;
              s.downloadDone = s.hashVerified = true;
              s.fileHash = QString::fromLatin1(kHash);
              s.statusMessage = translate("ui.audit_screen.echec_de_la_signature_la", {{QStringLiteral("PqcService"), QStringLiteral("SPHINCS+")}});
          }));
    // One comparison succeeds and the other fails, so both outcomes appear in a single picture.
    g.add("audit_screen", "verified", audit([](AuditState& s, const std::filesystem::path& dir) {
              verified(s, dir);
              s.expectedHashMatches = true;
              s.expectedKeyMatches = false;
          }));
    g.add("audit_screen", "proof_only", audit([](AuditState& s, const std::filesystem::path&) {
              verified(s, {});
              s.isProofOnly = true;
          }, true));
    g.add("audit_screen", "archive_saved", audit([](AuditState& s, const std::filesystem::path& dir) {
              verified(s, dir);
              s.savedArchivePath = QStringLiteral("/home/camille/Documents/tarnwick_bNbA3TEQVL60.bin");
          }, true));
    g.add("audit_screen", "decrypting", audit([](AuditState& s, const std::filesystem::path& dir) {
              verified(s, dir);
              s.isDecrypting = true;
              s.decryptMessage = translate("ui.audit_screen.dechiffrement_aes_256_en_cours");
          }, true));
    g.add("audit_screen", "decrypt_failed", audit([](AuditState& s, const std::filesystem::path& dir) {
              verified(s, dir);
              s.decryptFailed = true;
              s.decryptMessage = translate("ui.audit_screen.mot_de_passe_incorrect_ou");
          }, true));
    g.add("audit_screen", "files", audit([](AuditState& s, const std::filesystem::path& dir) { decoded(s, dir, false); }, true));
    g.add("audit_screen", "file_preview", [](Scene& scene) -> QWidget* {
        // The inner builder is run on the same scene, which registers its scrolling first; the
        // opening of the preview is added afterwards.
        QWidget* screen = audit([](AuditState& s, const std::filesystem::path& dir) { decoded(s, dir, false); }, true)(scene);
        scene.afterShown([](QWidget* shown) { static_cast<AuditScreen*>(shown)->previewEntry(2); });
        return screen;
    });
    g.add("audit_screen", "files_saved", audit([](AuditState& s, const std::filesystem::path& dir) {
              decoded(s, dir, false);
              s.savedDecryptedPath = QStringLiteral("/home/camille/Documents/tarnwick_decrypted.zip");
          }, true));
    g.add("audit_screen", "capture_report", audit([](AuditState& s, const std::filesystem::path& dir) { decoded(s, dir, true); }, true));
    g.add("audit_screen", "exporting_pdf", audit([](AuditState& s, const std::filesystem::path& dir) {
              decoded(s, dir, true);
              s.isExportingPdf = true;
          }, true));
    g.add("hash_verifier_screen", "idle", verifier({}));
    g.add("hash_verifier_screen", "computing", verifier([](HashVerifierState& s) { s.phase = HashPhase::computing; }));
    // 1,610,612,736 of 4,294,967,296 bytes is 1.5 GiB of 4 GiB, or 37.5 %. The total is one more
    // than a 32-bit unsigned integer can hold, so a narrowed counter would show at once.
    g.add("hash_verifier_screen", "computing_large_file", verifier([](HashVerifierState& s) {
              s.phase = HashPhase::computing;
              s.hashTotal = 4'294'967'296ull;
              s.hashedBytes = 1'610'612'736ull;
          }));
    g.add("hash_verifier_screen", "pick_error", verifier([](HashVerifierState& s) {
              s.phase = HashPhase::error;
              s.error = QStringLiteral("/media/usb/video_2026-03-14.mp4: Permission denied");
          }));
    g.add("hash_verifier_screen", "hashed", verifier(hashed));
    // A size of 734 stays below one kilobyte, so this scene covers plain bytes together with a
    // name too long for a narrow row.
    g.add("hash_verifier_screen", "long_file_name", verifier([](HashVerifierState& s) {
              hashed(s);
              s.fileName = QStringLiteral("enregistrement_video_reunion_conseil_administration_2026-03-14_salle_B.mp4");
              s.fileSize = 734;
          }));
    // hashMatches is set by hand and not computed. The typed value is the same digest in capitals,
    // so it differs from the computed one in letter case alone.
    g.add("hash_verifier_screen", "match", verifier([](HashVerifierState& s) {
              hashed(s);
              s.hashMatches = true;
          }, QString::fromLatin1(kHash).toUpper()));
    // The field holds the digest behind "0x", 66 characters against 64, and the outcome is again
    // set by hand.
    g.add("hash_verifier_screen", "mismatch", verifier([](HashVerifierState& s) {
              hashed(s);
              s.hashMatches = false;
          }, QStringLiteral("0x") + QString::fromLatin1(kHash)));
    g.add("hash_verifier_screen", "decrypting", verifier([](HashVerifierState& s) {
              hashed(s);
              s.decryptPhase = DecryptPhase::decrypting;
          }, {}, true));
    g.add("hash_verifier_screen", "decrypt_error", verifier([](HashVerifierState& s) {
              hashed(s);
              s.decryptPhase = DecryptPhase::error;
              s.decryptError = translate("ui.hash_verifier_provider.mot_de_passe_incorrect_ou");
          }, {}, true));
    // Shares the error phase with "decrypt_error"; decryptFileChanged is what tells the two apart.
    g.add("hash_verifier_screen", "file_changed", verifier([](HashVerifierState& s) {
              hashed(s);
              s.decryptPhase = DecryptPhase::error;
              s.decryptFileChanged = true;
              s.decryptError = translate("ui.hash_verifier_provider.fichier_modifie_depuis_le_calcul");
          }, {}, true));
    g.add("hash_verifier_screen", "decrypted", verifier([](HashVerifierState& s) {
              hashed(s);
              s.decryptPhase = DecryptPhase::done;
          }, {}, true));
    g.add("hash_verifier_screen", "saved", verifier([](HashVerifierState& s) {
              hashed(s);
              s.decryptPhase = DecryptPhase::done;
              s.savedDecryptedPath = QStringLiteral("/home/camille/Téléchargements/preuve_contrat_2026_decrypted.zip");
          }, {}, true));
}

} // namespace
// install sits in the unnamed namespace, so each gallery file can use that same name without a
// clash at link time.
TW_GALLERY_SCREENS(security_audit, install);
} // namespace tw::gallery
