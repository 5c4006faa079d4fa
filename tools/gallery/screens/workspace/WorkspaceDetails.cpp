// The workspace proof details sheet (src/features/workspace/presentation/details)
// over a plain page: a dialog on the desktop, a bottom sheet on narrow
// windows. Made-up proofs and passwords: never a real secret.
#include "core/platform/Facilities.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/workspace/presentation/details/WorkspaceProofDetailsSheet.h"
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace tw::gallery {
namespace {

// Each scene here is a builder made by sheet() from a set of options. The builder replaces the
// proof opener and the folder chooser in the scene's providers, then returns a plain page; once
// that page is shown, the details sheet opens over it and an optional step scrolls or clicks
// inside the card. The opener answers with a listing or a failure, and either can be held back
// until the scene ends. Objects the callbacks need are kept alive through the scene's atEnd
// callbacks.
constexpr const char* kScreen = "workspace_proof_details_sheet";

DecryptedWorkspaceBundle galleryBundle(bool withPassword, bool withRecord) {
    DecryptedWorkspaceBundle b;
    b.title = "Constat d'état des lieux — appartement 3B, bâtiment Les Tilleuls";
    b.description = "Photos et relevés remis au propriétaire lors de la sortie du locataire.";
    b.tags = {"état des lieux", "2026", "bail"};
    b.authorUid = "galerie-auteur";
    b.authorEmail = "claire.martin@exemple.test";
    // Without a password the field keeps its default, which is what the "no_password" scene relies
    // on.
    if (withPassword) b.filePassword = "galerie-cle-factice-42";
    if (withRecord) {
        // An ordered_json keeps its members in the order written here, where a plain json object
        // would sort them by key. The file name is also the first entry of galleryListing().
        b.notarisationMap = nlohmann::ordered_json{
            {"fileName", "releves_sortie.pdf"},
            {"fileSize", 2411724},
            {"fileHash", "9f2c4e6a8b0d1f3e5a7c9b1d3f5e7a9c0b2d4f6e8a1c3e5b7d9f1a3c5e7b9d0f"},
            {"txid", "GaLLeRy-TxId-000000000000000000000000000042"},
            {"status", "anchored"},
            {"timestamp", 1765500000000},
            {"pqcAlgorithm", "ML-DSA-87"},
            {"publicKey", "MIIHsjALBglghkgBZQMEAxMDggehAGaLLeRyPuBLiCkEy0000000000000000000000"},
            {"signature", "GaLLeRySiGnAtUrE00000000000000000000000000000000000000000000000000"},
            {"anchoringType", "proofOnly"}};
    }
    return b;
}

WorkspaceProofOpening galleryListing() {
    WorkspaceProofOpening o;
    // Five names but only four contents: "releves_sortie.pdf" is listed twice, so the sheet meets
    // a duplicate name that has a single content behind it.
    o.entries.names = {"releves_sortie.pdf", "photos/salon_mur_nord.jpg", "photos/cuisine.jpg", "metadata.json",
                       "releves_sortie.pdf"};
    for (const char* name : {"releves_sortie.pdf", "photos/salon_mur_nord.jpg", "photos/cuisine.jpg", "metadata.json"}) {
        o.entries.contents.emplace_back(name, Bytes{'x'});
    }
    return o;
}

WorkspaceProofOpening galleryFailure() {
    WorkspaceProofOpening o;
    // The failure carries a translation key and its parameters rather than finished text; here
    // statusCode is "404".
    o.failure = WorkspaceProofFailure{"ui.workspace_vault_screen.fichier_non_disponible_vault_404",
                                      {{QStringLiteral("statusCode"), QStringLiteral("404")}}, {}};
    return o;
}

// A folder where one of the proof's files already is, for the replace question.
class GalleryFolder final : public platform::FileSelectorFacility {
public:
    // With true, the folder starts with two names that galleryListing() also holds, so extracting
    // there meets existing files. Each stream is a temporary that closes at the end of its
    // statement, so both files are on disk when the constructor returns.
    explicit GalleryFolder(bool withExistingFiles) {
        if (!withExistingFiles) return;
        std::ofstream(QDir(dir_.path()).filePath(QStringLiteral("releves_sortie.pdf")).toStdString()) << "x";
        std::ofstream(QDir(dir_.path()).filePath(QStringLiteral("metadata.json")).toStdString()) << "{}";
    }
    bool isAvailable() const override { return true; }
    // Answers at once with the temporary folder, so no native dialog opens to block the scene.
    std::optional<QString> chooseDirectory(QWidget*, const QString&) override { return dir_.path(); }
    std::optional<QString> chooseSaveFile(QWidget*, const QString&, const QString&, const QStringList&) override {
        return std::nullopt;
    }

private:
    // Deletes the folder and its contents when destroyed, so this object has to outlive any
    // extraction into it.
    QTemporaryDir dir_;
};

// The defaults give a complete proof whose opening succeeds at once, so a scene names only what
// differs. Designated initialisers must follow the order of these members, which is why "then"
// comes last in each call.
struct Options {
    bool withPassword = true;
    bool withRecord = true;
    // Delays the answer but does not choose it: "fails" still decides between the listing and the
    // failure.
    bool hold = false;
    bool fails = false;
    bool emptyFolder = false;
    std::function<void(QWidget* sheet)> then;
};

Builder sheet(Options options) {
    // The options are captured by copy, because the builder runs after the temporary passed to
    // sheet() is gone.
    return [options](Scene& scene) {
        auto hold = std::make_shared<Hold>();
        // Frees an opener still waiting when the scene ends; without it, the "loading" scene would
        // leave that call blocked. When nothing waits, the release is simply not needed.
        scene.atEnd([hold] { hold->release(); });
        const WorkspaceProofOpening answer = options.fails ? galleryFailure() : galleryListing();
        const bool held = options.hold;
        scene.override(overrideWithValue(
            workspaceProofOpenerProvider,
            WorkspaceProofOpener([hold, held, answer](const std::optional<nlohmann::ordered_json>&, const std::string&,
                                                      const std::shared_ptr<net::CancelToken>&) {
                if (held) hold->wait();
                return answer;
            })));
        auto folder = std::make_shared<GalleryFolder>(!options.emptyFolder);
        // The empty callback exists for its capture: the override below stores only a raw pointer,
        // so this shared reference keeps the folder alive after the builder returns.
        scene.atEnd([folder] {});
        scene.override(overrideWithValue(fileSelectorFacilityProvider,
                                         static_cast<platform::FileSelectorFacility*>(folder.get())));
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("workspaceVaultBackdrop"));
        page->setAttribute(Qt::WA_StyledBackground);
        // The id selector limits the background to this page, so widgets placed inside it do not
        // inherit the rule.
        page->setStyleSheet(QStringLiteral("#workspaceVaultBackdrop { background: %1; }")
                                .arg(currentTheme().surfaceContainer.name()));
        const bool desktop = scene.isDesktop();
        const Options o = options;
        // The scene is captured by reference, so this callback may run only while the scene
        // exists; the options are copied.
        scene.afterShown([&scene, desktop, o](QWidget* s) {
            // A fixed date, 4 March 2026 at 09:05, keeps the displayed text the same from one run
            // to the next.
            showWorkspaceProofDetails(scene.container(), s, galleryBundle(o.withPassword, o.withRecord),
                                      QDateTime(QDate(2026, 3, 4), QTime(9, 5)), desktop);
            // Runs the event loop for a moment so that the sheet can be built and laid out before
            // the step looks for its card.
            QTest::qWait(50);
            if (o.then) {
                ModalCard* card = ModalCard::current(s, "workspaceProofDetails");
                // When no card is open the step is skipped, and the scene shows whatever is on
                // screen.
                if (card) o.then(card);
            }
        });
        return page;
    };
}

void clickNamed(QWidget* root, const char* name) {
    // A name that matches no button does nothing, so a renamed button leaves the scene in its
    // earlier state without an error.
    if (auto* button = root->findChild<QAbstractButton*>(QString::fromLatin1(name))) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(100);
    }
}

// The file list card sits at the end of the body.
void scrollToEnd(QWidget* card) {
    if (auto* area = card->findChild<QAbstractScrollArea*>(QStringLiteral("workspaceProofScroll"))) {
        // The scroll bar's maximum depends on the finished layout; read too early, it could still
        // be zero and the body would not move.
        QTest::qWait(50);
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
}

void install(Gallery& g) {
    g.add(kScreen, "loading", sheet({.hold = true, .then = scrollToEnd}));
    g.add(kScreen, "files", sheet({}));
    g.add(kScreen, "key_shown", sheet({.then = [](QWidget* card) { clickNamed(card, "workspaceProofReveal"); }}));
    g.add(kScreen, "download_error", sheet({.fails = true, .then = scrollToEnd}));
    g.add(kScreen, "no_password", sheet({.withPassword = false, .then = scrollToEnd}));
    g.add(kScreen, "no_record", sheet({.withRecord = false}));
    g.add(kScreen, "files_scrolled", sheet({.then = scrollToEnd}));
    // The empty folder holds no file of the same name, so the extraction has nothing to replace.
    // The extra 200 ms come after the 100 ms in clickNamed(), giving the extraction time to show
    // its result.
    g.add(kScreen, "extracted", sheet({.emptyFolder = true, .then = [](QWidget* card) {
              scrollToEnd(card);
              clickNamed(card, "workspaceProofExtract");
              QTest::qWait(200);
          }}));
    // The same click as in "extracted", but into a folder that already holds two of the listed
    // files.
    g.add(kScreen, "replace_question", sheet({.then = [](QWidget* card) { clickNamed(card, "workspaceProofExtract"); }}));
}

} // namespace
} // namespace tw::gallery

TW_GALLERY_SCREENS(workspace_details, tw::gallery::install);
