// The public audit page and the hash verifier of src/features/security/presentation/audit.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/i18n/Translator.h"
#include "features/auth/AuthProviders.h"
#include "features/security/presentation/audit/AuditScreens.h"
#include "features/security/presentation/audit/verifier/HashVerifierScreen.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QPlainTextEdit>

namespace tw::gallery {
namespace {

constexpr const char* kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The verifier as the sidebar opens it, showing `state`; `expected` is typed
// into the comparison field once shown.
Builder verifier(std::function<void(HashVerifierState&)> fill, QString expected = {}, bool scrolled = false) {
    // Captures by copy, because the builder outlives this call and runs once for each size and
    // language. Each run makes its own fake, state and screen, so nothing carries over between
    // pictures.
    return [=](Scene& scene) -> QWidget* {
        // The lower steps, for the states that change them.
        if (scrolled) {
            // The scroll bar has its real maximum only once the page is laid out, so the scrolling
            // waits until the screen is shown.
            scene.afterShown([](QWidget* screen) {
                for (auto* area : screen->findChildren<QScrollArea*>(QStringLiteral("hashScroll"))) {
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                }
            });
        }
        auto auth = std::make_shared<FakeFirebaseAuth>();
        auth->user = firebase::AuthUser{"gallery-user", "camille.durand@example.fr", true, {}};
        // Has to come before the first scene.container() call below, which builds the container
        // from the overrides given so far.
        scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
        // The captured pointer keeps the fake alive until the end. Releasing its hold lets waiting
        // work finish, since the run then waits for the thread pool to empty.
        scene.atEnd([auth] { auth->hold->release(); });
        HashVerifierState state;
        // verifier({}) passes an empty function, which would throw if called; the state then keeps
        // its defaults, as in "idle".
        if (fill) fill(state);
        // Set after fill, so the argument replaces any expected hash that fill wrote.
        state.expectedHash = expected;
        scene.container().read(hashVerifierProvider)->showPreview(state);
        // Uses the same container that received the preview above; another container would not
        // hold that state.
        return SidebarDestinations::defaults().entries[DesktopSidebar::HashVerifier](scene.container());
    };
}

// Common base for the states that come after a finished hash. Callers run it first and then change
// single fields, since it would overwrite a phase or file name set before it.
void hashed(HashVerifierState& s) {
    s.phase = HashPhase::done;
    s.fileName = QStringLiteral("preuve_contrat_2026.bin");
    s.fileSize = 2'734'080;
    s.computedHash = QString::fromLatin1(kHash);
    s.rawFile = HashedFile{"/home/camille/Documents/preuve_contrat_2026.bin", 2'734'080, {}};
}

void install(Gallery& g) {
    g.add("audit_screen", "default", [](Scene& scene) -> QWidget* { return new AuditScreen(scene.container()); });
    g.add("hash_verifier_screen", "idle", verifier({}));
    g.add("hash_verifier_screen", "computing", verifier([](HashVerifierState& s) { s.phase = HashPhase::computing; }));
    g.add("hash_verifier_screen", "computing_large_file", verifier([](HashVerifierState& s) {
              s.phase = HashPhase::computing;
              // The total is 4 GiB, one more than a 32-bit unsigned integer can hold. With 1.5 GiB
              // hashed, the progress is 1,610,612,736 / 4,294,967,296 = 37.5%.
              s.hashTotal = 4'294'967'296ull;
              s.hashedBytes = 1'610'612'736ull;
          }));
    g.add("hash_verifier_screen", "pick_error", verifier([](HashVerifierState& s) {
              s.phase = HashPhase::error;
              s.error = QStringLiteral("/media/usb/video_2026-03-14.mp4: Permission denied");
          }));
    g.add("hash_verifier_screen", "hashed", verifier(hashed));
    g.add("hash_verifier_screen", "long_file_name", verifier([](HashVerifierState& s) {
              hashed(s);
              s.fileName = QStringLiteral("enregistrement_video_reunion_conseil_administration_2026-03-14_salle_B.mp4");
              s.fileSize = 734;
          }));
    g.add("hash_verifier_screen", "match", verifier([](HashVerifierState& s) {
              hashed(s);
              // The verdict is written by hand. The expected text is the same hash in capitals, so
              // the two differ only in letter case.
              s.hashMatches = true;
          }, QString::fromLatin1(kHash).toUpper()));
    g.add("hash_verifier_screen", "mismatch", verifier([](HashVerifierState& s) {
              hashed(s);
              // The expected text has the same digits as the computed hash and differs only by its
              // leading 0x.
              s.hashMatches = false;
          }, QStringLiteral("0x") + QString::fromLatin1(kHash)));
    g.add("hash_verifier_screen", "decrypting", verifier([](HashVerifierState& s) {
              hashed(s);
              s.decryptPhase = DecryptPhase::decrypting;
          }, {}, true));
    g.add("hash_verifier_screen", "decrypt_error", verifier([](HashVerifierState& s) {
              hashed(s);
              s.decryptPhase = DecryptPhase::error;
              // Translated when the builder runs, after the run has loaded the picture's language.
              // Translating it once in install would give one text for all languages.
              s.decryptError = translate("ui.hash_verifier_provider.mot_de_passe_incorrect_ou");
          }, {}, true));
    g.add("hash_verifier_screen", "file_changed", verifier([](HashVerifierState& s) {
              hashed(s);
              s.decryptPhase = DecryptPhase::error;
              s.decryptFileChanged = true;
              s.decryptError = translate("ui.hash_verifier_provider.fichier_modifie_depuis_le_calcul");
          }, {}, true));
    g.add("hash_verifier_screen", "decrypted", verifier([](HashVerifierState& s) {
              hashed(s);
              // Decryption is finished but savedDecryptedPath stays unset; "saved" below differs
              // from this state only by that path.
              s.decryptPhase = DecryptPhase::done;
          }, {}, true));
    g.add("hash_verifier_screen", "saved", verifier([](HashVerifierState& s) {
              hashed(s);
              s.decryptPhase = DecryptPhase::done;
              s.savedDecryptedPath = QStringLiteral("/home/camille/Téléchargements/preuve_contrat_2026_decrypted.zip");
          }, {}, true));
}

} // namespace
// Creates a static object whose constructor adds install to the registrations before main starts,
// so no central list names this file.
TW_GALLERY_SCREENS(security_audit, install);
} // namespace tw::gallery
