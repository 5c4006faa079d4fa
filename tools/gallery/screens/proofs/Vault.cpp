// Screens of src/features/security/presentation/vault. Fake records, fake
// passwords and a made-up phrase: never a real secret.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/auth/AuthProviders.h"
#include "features/file_management/presentation/FixedFileManagement.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/pqc/PqcProviders.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/security/presentation/vault/LocalVaultScreen.h"
#include "features/security/presentation/vault/list/VaultArchiveList.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <future>

namespace tw::gallery {
namespace {

// One account runs through the whole scene: sign-in, Firestore user, uid source, record store and
// storage keys. If one of them differed, the records or the phrase would be looked up under
// another user.
constexpr const char* kUid = "gallery-user";
// Twelve words, joined by single spaces across the literal.
constexpr const char* kFakePhrase =
    "galerie exemple factice jamais reelle copie ecran test maquette modele demo vitrine";

// Cloud double whose backup always succeeds, at once or after a wait. The vault builder fills its
// map before the screen exists.
class GalleryVaultCloud final : public VaultCloud {
public:
    VaultCloudMap map;
    std::shared_ptr<Hold> hold;
    bool backup(const NotarisationModel&, const std::optional<std::string>&) override {
        // Blocks the calling thread until the scene's end releases the hold, which keeps a
        // synchronisation in progress for the picture. Without a hold the backup returns
        // immediately.
        if (hold) hold->wait();
        return true;
    }
};

NotarisationModel record(char hash, const std::string& title, const std::string& description, std::int64_t size,
                         bool anchored, std::int64_t timestamp) {
    NotarisationModel m;
    // Id and hash are the same 64 repeated characters, so one letter identifies a record: 'a' is
    // the lease, 'b' the photo, 'c' the draft.
    m.id = m.fileHash = std::string(64, hash);
    m.title = title;
    m.description = description;
    m.fileName = title + ".pdf";
    m.fileSize = size;
    m.timestamp = timestamp;
    // A record that is not anchored keeps txid at its default, as the draft quote does.
    if (anchored) m.txid = "GaLLeRy-TxId-000000000000000000000000000001";
    m.pqcAlgorithm = "ML-DSA-87";
    m.signature = "a3f1c2d4e5b60718293a4b5c6d7e8f90a1b2c3d4e5f60718";
    return m;
}

VaultCloudEntry cloudOnly(char hash, const std::string& title) {
    VaultCloudEntry entry;
    entry.fileHash = std::string(64, hash);
    entry.metadata.title = title;
    entry.metadata.filePassword = "fake-cloud-password";
    // The embedded record is built from the same letter and title as the entry around it, so the
    // hash agrees at both levels.
    entry.metadata.notarisationMap = record(hash, title, "", 4096, true, 1765000000000).toMap();
    return entry;
}

// Options of a vault scene. Callers name them with designated initialisers, which C++ accepts only
// in declaration order, so reordering the fields breaks those calls.
struct VaultScene {
    bool unlock = true;
    bool records = true;
    int cloudOnlyEntries = 0;
    bool holdSync = false;
};

// The vault over a throw-away encrypted store holding fake records.
Builder vault(VaultScene setup, std::function<void(QWidget*)> after = {}) {
    return [=](Scene& scene) -> QWidget* {
        // QTemporaryDir deletes its folder when destroyed. The pointer is shared so that the
        // end-of-scene callback can keep the folder in place while the store still uses it.
        auto dir = std::make_shared<QTemporaryDir>();
        auto box = EncryptedBox::open(dir->path().toStdString(), "gallery", Bytes(32, 0x42));
        auto storage = std::make_shared<SecureStorageService>(box);
        auto store = std::make_shared<LocalNotarisationStore>(storage, [] { return std::optional<std::string>(kUid); });
        if (setup.records) {
            const std::vector<NotarisationModel> fakes = {
                record('a', "Contrat de bail", "Bail signé, version finale", 1536, true, 1765500000000),
                record('b', "Photo du chantier", "Façade nord, relevé du matin", 2621440, true, 1765400000000),
                record('c', "Brouillon devis", "Devis en attente d'ancrage", 980, false, 1765300000000)};
            // Each save is waited for, so the store is complete before the screen reads it.
            for (const auto& r : fakes) store->saveLocalNotarisation(r).waitForFinished();
            // The key must spell the hash that record('a', ...) produces, the letter repeated 64
            // times. No other record gets a local password, and the "archive_open_password" scene
            // opens the first card to show one.
            storage->saveSecureData(LocalNotarisationStore::passwordKey("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kUid),
                                    "Fake-Gallery-Password-01")
                .waitForFinished();
        }
        // Stored outside the condition, so the phrase exists even in the scene without records.
        storage->saveSecureData(SovereignIdentityService::storageKeyFor(kUid), kFakePhrase).waitForFinished();

        auto auth = std::make_shared<FakeFirebaseAuth>();
        auth->user = firebase::AuthUser{kUid, "camille.durand@example.fr", true, {}};
        auto cloud = std::make_shared<GalleryVaultCloud>();
        // Letters start at 'd' because the local records use 'a' to 'c'; a shared letter would
        // make a cloud entry look local. Index 0 gives hash 'd' and "Preuve cloud 1". Up to three
        // entries, 'd' to 'f', the hashes remain hex.
        for (int i = 0; i < setup.cloudOnlyEntries; ++i)
            cloud->map.push_back(cloudOnly(static_cast<char>('d' + i), "Preuve cloud " + std::to_string(i + 1)));
        if (setup.holdSync) cloud->hold = std::make_shared<Hold>();
        VaultGate gate;
        gate.availability = [] { return LocalAuthRepository::Availability::Available; };
        // Answers for the system prompt without showing one. With unlock false, the account
        // password prompt below refuses as well, so neither way opens the vault.
        gate.systemPrompt = [unlock = setup.unlock](QWidget*) { return unlock; };
        gate.accountPasswordPrompt = [](QWidget*) { return false; };
        // A made-up key of the real length.
        const std::string key = "4f1e2d3c4b5a69788796a5b4c3d2e1f0" + std::string(5144, '7') + "0a1b2c3d";

        scene.override(overrideWithValue(secureStorageServiceProvider, storage));
        scene.override(overrideWithValue(firestoreUserProvider,
                                         std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>(kUid, "t"))));
        scene.override(overrideWithValue(currentUidSourceProvider,
                                         CurrentUidSource([] { return std::optional<std::string>(kUid); })));
        scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
        scene.override(overrideWithValue(vaultGateProvider, gate));
        scene.override(overrideWithValue(vaultCloudProvider, std::shared_ptr<VaultCloud>(cloud)));
        auto files = std::make_shared<FixedFileManagementNotifier>();
        {
            std::vector<std::pair<std::string, DecryptedBundleMetadata>> bundles;
            for (const auto& entry : cloud->map) bundles.emplace_back(entry.fileHash, entry.metadata);
            // The bundles are the cloud entries again, so the file list and the cloud agree on
            // what exists.
            files->showBundles(kUid, bundles);
        }
        scene.override(overrideWithValue(fileManagementProvider, std::shared_ptr<FileManagementNotifier>(files)));
        // An already finished future lets the key be there on the first build. Its parts are 32,
        // 5144 and 8 characters long, 5184 hex digits or 2592 bytes, the size of an ML-DSA-87
        // public key.
        scene.override(overrideWithValue(sovereignPqcPublicKeyProvider,
                                         QtFuture::makeReadyFuture(std::optional<std::string>(key))));
        scene.atEnd([cloud, store, box, dir] {
            // The hold is released before the wait: a backup still blocked on it could not finish
            // otherwise. The box then becomes idle while the captured pointers still keep the
            // store and its folder alive.
            if (cloud->hold) cloud->hold->release();
            box->waitForIdle();
        });
        if (after) scene.afterShown(after);
        return new LocalVaultScreen(scene.container());
    };
}

// The desktop layout wins when there is one, otherwise the mobile one is taken. The cast gives
// both branches of the conditional a common base type.
VaultLayout* shownLayout(QWidget* screen) {
    auto* vault = static_cast<LocalVaultScreen*>(screen);
    return vault->desktopLayout() ? static_cast<VaultLayout*>(vault->desktopLayout()) : vault->mobileLayout();
}

void click(QWidget* root, const char* name) {
    // Pending events run first, so widgets created or shown by an earlier step are in place before
    // the search.
    QCoreApplication::processEvents();
    for (QPushButton* b : root->findChildren<QPushButton*>(QString::fromLatin1(name))) {
        // Several buttons may share the name, so hidden ones are passed over and the first visible
        // one is clicked. When none is visible the function returns without clicking.
        if (b->isVisibleTo(root)) {
            QTest::mouseClick(b, Qt::LeftButton);
            QCoreApplication::processEvents();
            return;
        }
    }
}

// Closed cards are painted rows: a click on the first opens it.
void openFirstCard(VaultLayout* layout) {
    QCoreApplication::processEvents();
    VaultArchiveList* list = layout->archiveList();
    // visualRect is empty until the list is laid out, hence the event run above. Its coordinates
    // are those of the viewport, which is why the click goes there and not to the list widget.
    const QRect rect = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QCoreApplication::processEvents();
}

void keysTab(QWidget* screen) {
    VaultLayout* layout = shownLayout(screen);
    layout->tabBar()->setCurrentIndex(1);
}

void install(Gallery& g) {
    g.add("local_vault_screen", "locked_refused", vault({.unlock = false}));
    g.add("local_vault_screen", "archives", vault({}));
    // The card is opened before the button is looked for, since click() considers visible buttons
    // only.
    g.add("local_vault_screen", "archive_open_password", vault({.cloudOnlyEntries = 0}, [](QWidget* screen) {
              VaultLayout* layout = shownLayout(screen);
              openFirstCard(layout);
              click(layout, "vaultShowPassword");
          }));
    g.add("local_vault_screen", "empty_with_cloud_only", vault({.records = false, .cloudOnlyEntries = 2}));
    g.add("local_vault_screen", "search_no_result", vault({}, [](QWidget* screen) {
              auto* search = shownLayout(screen)->findChild<QLineEdit*>(QStringLiteral("vaultSearch"));
              // None of the three fake titles or descriptions contains the word, and the spaces
              // around it add the case of untidy input.
              search->setText(QStringLiteral("  Facture "));
          }));
    g.add("local_vault_screen", "keys_hidden", vault({.cloudOnlyEntries = 1}, keysTab));
    g.add("local_vault_screen", "keys_phrase_shown", vault({}, [](QWidget* screen) {
              keysTab(screen);
              click(shownLayout(screen), "vaultRevealPhrase");
          }));
    // The hold makes the first backup wait, so the picture is taken while synchronisation is still
    // under way.
    g.add("local_vault_screen", "syncing", vault({.cloudOnlyEntries = 2, .holdSync = true}, [](QWidget* screen) {
              keysTab(screen);
              click(shownLayout(screen), "vaultCardSync");
          }));
}

} // namespace

TW_GALLERY_SCREENS(vault, install);

} // namespace tw::gallery
