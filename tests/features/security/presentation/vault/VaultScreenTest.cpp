/*
 * Drives the vault screen in a window through clicks, keys and changes of width, with the cloud,
 * the sign-in and the gate replaced by fakes. A test fills the store and the fake cloud, calls
 * open(), then reads the layout's controller state, the widgets and the snack bar. The provider
 * container is built at the first open() and kept for later ones, while each open() makes a new
 * window and screen. Widgets are rebuilt through queued events, so the helpers let these run
 * before looking anything up.
 */
#include "VaultFixture.h"

#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/file_management/presentation/DeletedProofsStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/security/presentation/vault/LocalVaultScreen.h"
#include "features/security/presentation/vault/list/VaultArchiveList.h"

#include <QClipboard>
#include <QLineEdit>
#include <QListView>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

namespace tw {
namespace {

// Keeps what belongs to one screen apart from what outlives it. The fakes, the stores and the
// container go on when a window is closed, so reopening shows which state is lost with the screen.
class VaultScreenTest : public test::VaultStoreFixture {
protected:
    void SetUp() override {
        test::VaultStoreFixture::SetUp();
        Translator::instance().load(QStringLiteral("fr"));
        cloud_ = std::make_shared<test::FakeVaultCloud>();
    }
    void TearDown() override {
        // Lets a backup that a failed test left on hold come to its end, before the wait for the
        // thread pool below.
        cloud_->releaseBackups();
        // The screen was built with a reference to the container, so the window has to go first.
        host_.reset();
        container_.reset();
        // Background tasks must be over before the base fixture takes down the stores.
        QThreadPool::globalInstance()->waitForDone();
        test::VaultStoreFixture::TearDown();
    }

    // The vault pushed in a window of the given width.
    LocalVaultScreen* open(int width) {
        // The overrides are fixed here: the container gets the cloud_ pointer as it is now, so a
        // test that puts another cloud in cloud_ must reset container_ too. Changing the answers
        // of gate_ needs no new container.
        if (!container_) {
            container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
                overrideWithValue(secureStorageServiceProvider, storage_),
                overrideWithValue(firestoreUserProvider,
                                  std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>("u1", "token"))),
                overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth_)),
                overrideWithValue(vaultGateProvider, gate_.gate()),
                overrideWithValue(vaultCloudProvider, std::shared_ptr<VaultCloud>(cloud_)),
                overrideWith(fileManagementProvider, [this](Ref&) {
                    // Counts how often the provider was built, which tells one synchronisation
                    // from a second one after a change of user. files_ follows the newest
                    // notifier, so tests can publish later states through it.
                    ++filesBuilt_;
                    files_ = std::make_shared<FixedFileManagementNotifier>();
                    // Nobody signed in: the synchronisation never opens anything.
                    if (auth_->user) test::showCloud(*files_, auth_->user->uid, cloud_->map);
                    return std::shared_ptr<FileManagementNotifier>(files_);
                })});
            // The screen should open on a loaded list, not in the middle of the first load.
            EXPECT_TRUE(test::waitUntil([&] { return !container_->read(localNotarisationsProvider)->isLoading(); }));
        }
        // Replaces any earlier window, and its screen and layouts go with it. Pointers obtained
        // from a previous open() must be fetched again.
        host_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator(host_.get());
        layout->addWidget(navigator);
        auto* screen = new LocalVaultScreen(*container_);
        navigator->push(createDesktopRoute(screen));
        host_->resize(width, 800);
        host_->show();
        // Keyboard focus exists only in an active window; without this QApplication::focusWidget()
        // could be null in the keyboard test.
        QApplication::setActiveWindow(host_.get());
        QTest::qWait(50);
        return screen;
    }

    void resize(int width) {
        // Same window and same screen, unlike open(), so state that survives a change of width can
        // be told from state that doesn't.
        host_->resize(width, 800);
        QTest::qWait(30);
    }

    static QPushButton* button(QWidget* root, const char* name) {
        // Without this, a replaced button still waiting for its deletion could be found instead of
        // the new one.
        settle();
        for (QPushButton* b : root->findChildren<QPushButton*>(QString::fromLatin1(name)))
            if (b->isVisibleTo(root)) return b;
        return nullptr;
    }

    // Opens the card of a row with a click, as a user does (closed cards are painted, not widgets).
    static void openCard(VaultLayout* layout, int row = 0) {
        settle();
        VaultArchiveList* list = layout->archiveList();
        // visualRect() is in the viewport's coordinates, so the click must go to the viewport and
        // not to the list itself.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        settle();
    }

    // Rebuilt parts are shown by queued events, replaced ones deleted later.
    static void settle() {
        // processEvents() doesn't carry out deferred deletions, hence the separate call. Handling
        // one event may post another, such as a rebuild followed by a deletion, so a single round
        // might not be enough.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static QString snackText() {
        QWidget* snack = currentSnackBar();
        // An empty text makes a comparison fail with a readable message when no snack bar is
        // shown.
        if (!snack) return {};
        QStringList texts;
        for (QLabel* l : snack->findChildren<QLabel*>()) texts << l->text();
        return texts.join(' ');
    }

    std::shared_ptr<test::VaultFakeAuth> auth_ = std::make_shared<test::VaultFakeAuth>();
    test::FakeGate gate_;
    std::shared_ptr<test::FakeVaultCloud> cloud_;
    std::shared_ptr<FixedFileManagementNotifier> files_;
    int filesBuilt_ = 0;
    // Declared before host_, so that the window is destroyed first even when the fixture itself is
    // destroyed.
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> host_;
};

TEST_F(VaultScreenTest, ReopeningStartsLockedAndARefusalKeepsItLocked) {
    save(test::vaultRecord('a', "Contrat"));
    LocalVaultScreen* screen = open(390);
    VaultLayout* mobile = screen->mobileLayout();
    // The prompt at opening comes from the event loop, so it has to be waited for. The counter is
    // never reset in this test: one for opening, two for revealing, three for reopening.
    ASSERT_TRUE(test::waitUntil([&] { return gate_.systemPrompts == 1; }));
    EXPECT_TRUE(mobile->controller().state().isUnlocked);
    EXPECT_EQ(screen->desktopLayout(), nullptr);
    // The phrase is on the second tab, and button() finds only what is visible.
    QTest::mouseClick(mobile->tabBar(), Qt::LeftButton, {}, mobile->tabBar()->tabRect(1).center());
    QTest::mouseClick(button(mobile, "vaultRevealPhrase"), Qt::LeftButton);
    EXPECT_TRUE(mobile->controller().state().isPhraseRevealed);
    EXPECT_EQ(gate_.systemPrompts, 2) << "revealing asks again";

    // Left and opened again: locked, hidden, and the prompt is refused this time.
    gate_.systemAnswer = false;
    // The container and the gate stay the same while the screen is new, so an unlock remembered
    // anywhere but in the screen would show here.
    screen = open(390);
    mobile = screen->mobileLayout();
    ASSERT_TRUE(test::waitUntil([&] { return gate_.systemPrompts == 3; }));
    EXPECT_FALSE(mobile->controller().state().isUnlocked);
    EXPECT_FALSE(mobile->controller().state().isPhraseRevealed);
    EXPECT_TRUE(mobile->findChild<QWidget*>(QStringLiteral("vaultLockedArchives"))->isVisible());
    EXPECT_EQ(snackText(), translate("ui.local_vault_screen.authentification_biometrique_requise_pou"));

    // The unlock button tries again.
    gate_.systemAnswer = true;
    QTest::mouseClick(button(mobile, "vaultUnlock"), Qt::LeftButton);
    // Read without waiting: the click runs the gate and applies its answer before it returns.
    EXPECT_TRUE(mobile->controller().state().isUnlocked);
    EXPECT_FALSE(mobile->findChild<QWidget*>(QStringLiteral("vaultLockedArchives"))->isVisible());
}

TEST_F(VaultScreenTest, EachSwitchToTheWideLayoutStartsLocked) {
    LocalVaultScreen* screen = open(1023);
    ASSERT_TRUE(test::waitUntil([&] { return gate_.systemPrompts == 1; }));
    EXPECT_EQ(screen->desktopLayout(), nullptr) << "1023 is narrow";
    EXPECT_TRUE(screen->mobileLayout()->controller().state().isUnlocked);

    resize(1024);
    // A guarded pointer, because this layout is destroyed when the window narrows. It then becomes
    // null by itself, which is checked further down.
    QPointer<LocalVaultDesktopLayout> first = screen->desktopLayout();
    ASSERT_NE(first, nullptr) << "1024 is wide";
    ASSERT_TRUE(test::waitUntil([&] { return gate_.systemPrompts == 2; }));
    EXPECT_TRUE(first->controller().state().isUnlocked);

    // Set before the width changes, so any prompt from here on is refused and can't unlock a
    // layout unnoticed.
    gate_.systemAnswer = false;
    resize(800);
    EXPECT_EQ(screen->desktopLayout(), nullptr);
    EXPECT_TRUE(screen->mobileLayout()->controller().state().isUnlocked) << "the narrow layout keeps its own state";
    resize(1280);
    LocalVaultDesktopLayout* second = screen->desktopLayout();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return first.isNull(); })) << "the earlier wide state is gone";
    EXPECT_FALSE(second->controller().state().isUnlocked) << "a new wide state starts locked";
    // The count has gone from two to three for the second wide layout. Returning to the narrow one
    // asked nothing, since it was still unlocked.
    ASSERT_TRUE(test::waitUntil([&] { return gate_.systemPrompts == 3; }));
    // Checked again once the refused prompt has run, as the earlier check may come before the
    // answer.
    EXPECT_FALSE(second->controller().state().isUnlocked);
    EXPECT_EQ(snackText(), translate("ui.local_vault_desktop_layout.authentification_biometrique_requise_pou"));
}

TEST_F(VaultScreenTest, WithoutOwnerAuthenticationTheAccountPasswordDecides) {
    gate_.availability = LocalAuthRepository::Availability::NotAvailable;
    gate_.passwordAnswer = false;
    LocalVaultScreen* screen = open(390);
    ASSERT_TRUE(test::waitUntil([&] { return gate_.passwordPrompts == 1; }));
    EXPECT_FALSE(screen->mobileLayout()->controller().state().isUnlocked) << "never opened without a check";
    // The second attempt meets a failed query instead of a missing facility. Both must lead to the
    // account password, and neither to the system prompt.
    gate_.availability = LocalAuthRepository::Availability::QueryFailed;
    gate_.passwordAnswer = true;
    QTest::mouseClick(button(screen->mobileLayout(), "vaultUnlock"), Qt::LeftButton);
    EXPECT_EQ(gate_.passwordPrompts, 2);
    EXPECT_TRUE(screen->mobileLayout()->controller().state().isUnlocked);
    EXPECT_EQ(gate_.systemPrompts, 0);
}

TEST_F(VaultScreenTest, APasswordIsReadAfreshAtEachOpening) {
    const auto record = test::vaultRecord('a', "Contrat");
    save(record);
    LocalVaultScreen* screen = open(390);
    VaultLayout* mobile = screen->mobileLayout();
    ASSERT_TRUE(test::waitUntil([&] { return mobile->controller().state().isUnlocked; }));
    openCard(mobile);
    QTest::mouseClick(button(mobile, "vaultShowPassword"), Qt::LeftButton);
    // Looked up at each use, because showing or hiding the password rebuilds the card and an older
    // pointer may be dead.
    auto box = [&] { return mobile->findChild<QLabel*>(QStringLiteral("vaultPasswordBox")); };
    ASSERT_NE(box(), nullptr);
    // With no stored password the panel says so instead of staying empty, and no copy button is
    // built.
    EXPECT_EQ(box()->text(), translate("ui.local_vault_screen.non_enregistre"));
    EXPECT_EQ(button(mobile, "vaultCopyPassword"), nullptr) << "nothing to copy";

    // Written straight to storage while the panel is open, so the screen isn't told. Hiding and
    // showing again must read the storage anew, not repeat the earlier answer.
    savePassword(record, "Secret-Archive-42");
    QTest::mouseClick(button(mobile, "vaultHidePassword"), Qt::LeftButton);
    QTest::qWait(10);
    QTest::mouseClick(button(mobile, "vaultShowPassword"), Qt::LeftButton);
    QTest::qWait(10);
    ASSERT_NE(box(), nullptr);
    // The displayed text can hold zero-width spaces, which let a long password wrap. They are
    // removed before comparing.
    EXPECT_EQ(box()->text().remove(QChar(0x200B)), QStringLiteral("Secret-Archive-42"));
    EXPECT_NE(button(mobile, "vaultCopyPassword"), nullptr);
}

// The archive list paints its closed cards; the keyboard reaches everything a
// card holds: Enter opens the current card, Tab walks its buttons, Space
// reveals and copies the password, Escape closes it, in both layouts.
TEST_F(VaultScreenTest, ACardOpensRevealsAndCopiesFromTheKeyboard) {
    const auto first = test::vaultRecord('a', "Contrat");
    const auto second = test::vaultRecord('b', "Photo", 1740000000000);
    save(first);
    save(second);
    savePassword(second, "Secret-Of-The-Photo");
    for (const int width : {390, 1280}) {
        SCOPED_TRACE(width);
        LocalVaultScreen* screen = open(width);
        // 1024 is the first wide width, so 390 uses the mobile layout and 1280 the desktop one.
        // The rest of the pass is the same for both.
        VaultLayout* layout = width >= 1024 ? static_cast<VaultLayout*>(screen->desktopLayout()) : screen->mobileLayout();
        ASSERT_NE(layout, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return layout->controller().state().isUnlocked; }));
        settle();
        VaultArchiveList* list = layout->archiveList();
        ASSERT_EQ(list->model()->rowCount(), 2);
        EXPECT_EQ(button(layout, "vaultCardHead"), nullptr) << "closed cards are painted, not built";

        list->setFocus();
        // Starting from row 0 makes Down land on row 1, so Enter has to open the current row and
        // not simply the first.
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        settle();
        QWidget* card = list->indexWidget(list->model()->index(1, 0));
        ASSERT_NE(card, nullptr) << "Enter opened the current card";
        // The card carries its record's hash as a property, which shows that the widget in row 1
        // belongs to the second record.
        EXPECT_EQ(card->property("fileHash").toString().toStdString(), second.fileHash);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // Focus moves from the list to the head of the card, so Tab starts inside it.
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("vaultCardHead"));

        // Limited to ten steps, so a button that can't be reached fails the check below instead of
        // looping forever. The focused widget is fetched again at each step because Tab changes
        // it.
        for (int i = 0; i < 10 && QApplication::focusWidget()->objectName() != QLatin1String("vaultShowPassword"); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("vaultShowPassword"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        auto* box = list->findChild<QLabel*>(QStringLiteral("vaultPasswordBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().remove(QChar(0x200B)), QStringLiteral("Secret-Of-The-Photo"));
        ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("vaultCopyPassword"))
            << "the focus stays in the card that was built again";
        // Emptied so that the second width can't pass on the text copied during the first.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        // Compared without removing anything: the copy must be the exact password, not the label's
        // text with its zero-width spaces.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Secret-Of-The-Photo"));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        EXPECT_EQ(list->indexWidget(list->model()->index(1, 0)), nullptr) << "Escape closed the card";
        EXPECT_EQ(QApplication::focusWidget(), list);
        // The current row survives the closing, so the Enter below opens the same card again.
        EXPECT_EQ(list->currentIndex().row(), 1);

        // The search keeps an open card open and builds no other.
        QTest::keyClick(list, Qt::Key_Return);
        settle();
        auto* search = layout->findChild<QLineEdit*>(QStringLiteral("vaultSearch"));
        // The open state follows the record, not the row. "photo" moves the open record from row 1
        // to row 0 and its card stays open; "contrat" puts the other record in row 0, closed; with
        // the search cleared, the first card is open again in row 1 although it had been filtered
        // out.
        search->setText(QStringLiteral("photo"));
        settle();
        ASSERT_EQ(list->model()->rowCount(), 1);
        EXPECT_NE(list->indexWidget(list->model()->index(0, 0)), nullptr);
        search->setText(QStringLiteral("contrat"));
        settle();
        ASSERT_EQ(list->model()->rowCount(), 1);
        EXPECT_EQ(list->indexWidget(list->model()->index(0, 0)), nullptr);
        search->clear();
        settle();
        EXPECT_NE(list->indexWidget(list->model()->index(1, 0)), nullptr);
        // The window goes before the next width is tried, and settle() carries out the deletions
        // still queued for it.
        host_.reset();
        settle();
    }
}

TEST_F(VaultScreenTest, BothSyncButtonsAreDisabledWhileSyncing) {
    for (const int width : {390, 1280}) {
        SCOPED_TRACE(width);
        // A new cloud needs a new container, since the container keeps the pointer it was given
        // when built.
        cloud_ = std::make_shared<test::FakeVaultCloud>();
        container_.reset();
        save(test::vaultRecord('a', "Local"));
        const auto cloudOnly = test::vaultRecord('d', "Cloud");
        cloud_->map = {test::cloudEntry(cloudOnly, std::string("pw-d"))};
        // Holds the backup open so that the synchronisation stays in progress and the disabled
        // buttons can be observed.
        cloud_->holdBackups = true;
        LocalVaultScreen* screen = open(width);
        VaultLayout* layout = width >= 1024 ? static_cast<VaultLayout*>(screen->desktopLayout()) : screen->mobileLayout();
        ASSERT_NE(layout, nullptr);
        // Being unlocked isn't enough: a synchronisation started before the cloud map is there
        // fails at once.
        ASSERT_TRUE(test::waitUntil([&] { return layout->controller().state().isUnlocked && layout->controller().state().cloud; }));
        const char* first = width >= 1024 ? "vaultHeaderSync" : "vaultRestore";
        // Checked before changing tab, because the narrow layout's restore button may no longer be
        // visible afterwards.
        ASSERT_NE(button(layout, first), nullptr);
        QTest::mouseClick(layout->tabBar(), Qt::LeftButton, {}, layout->tabBar()->tabRect(1).center());
        QTest::mouseClick(button(layout, "vaultCardSync"), Qt::LeftButton);
        EXPECT_TRUE(layout->controller().state().isSyncing);
        // Both buttons that start it, whichever tab shows them.
        settle();
        for (const char* name : {first, "vaultCardSync"}) {
            // Searches hidden buttons too, unlike button(): the one on the other tab must be
            // disabled as well.
            const auto all = layout->findChildren<QPushButton*>(QString::fromLatin1(name));
            ASSERT_FALSE(all.isEmpty()) << name;
            for (QPushButton* b : all) EXPECT_FALSE(b->isEnabled()) << name;
        }
        cloud_->releaseBackups();
        ASSERT_TRUE(test::waitUntil([&] { return !layout->controller().state().isSyncing; }));
        // One of each: the local record is missing from the cloud, and the cloud record is missing
        // from the store.
        const VaultSyncCounts counts{1, 1};
        EXPECT_EQ(snackText(), vaultSyncMessage(counts, width >= 1024 ? VaultLayoutKind::Desktop : VaultLayoutKind::Mobile));
        ASSERT_NE(button(layout, "vaultCardSync"), nullptr);
        EXPECT_TRUE(button(layout, "vaultCardSync")->isEnabled());
        EXPECT_EQ(storage_->readSecureData(LocalNotarisationStore::passwordKey(cloudOnly.fileHash, "u1")),
                  std::optional<std::string>("pw-d"));
        ASSERT_TRUE(test::waitUntil([&] {
            // The state can be empty while the list loads again, so it is tested before its size
            // is read. Two records are the local one and the restored one.
            return container_->read(localNotarisationsProvider)->state() &&
                   container_->read(localNotarisationsProvider)->state()->size() == 2;
        })) << "the list is refreshed";
        // Removed so that the next width finds it missing again and restores it, which keeps the
        // expected counts at one and one.
        test::await(store_->deleteLocalNotarisation(cloudOnly.fileHash));
    }
}

TEST_F(VaultScreenTest, SyncWithoutUserOrBeforeTheCloudLoadedFailsAndWritesNothing) {
    // Done before open(), so the file notifier is built without a user and no map is shown.
    auth_->user.reset();
    LocalVaultScreen* screen = open(390);
    VaultController& controller = screen->mobileLayout()->controller();
    controller.synchronise();
    // Read right after the call: this failure is immediate and must not leave the screen in its
    // syncing state.
    EXPECT_FALSE(controller.state().isSyncing);
    EXPECT_EQ(snackText(), translate("ui.local_vault_screen.echec_de_la_synchronisation",
                                     {{QStringLiteral("e"), QStringLiteral("Exception: ") +
                                                                translate("ui.local_vault_screen.utilisateur_non_connecte")}}));
    // Changing the fake's user doesn't load a map. The second call therefore gets past the check
    // for a user and stops at the one for the map, which gives a different reason in the same
    // message.
    auth_->user = firebase::AuthUser{"u1", "camille@example.fr", true, {}};
    controller.synchronise(); // the map was never loaded without a user
    EXPECT_EQ(snackText(), translate("ui.local_vault_screen.echec_de_la_synchronisation",
                                     {{QStringLiteral("e"), QStringLiteral("Exception: ") +
                                                                translate("ui.local_vault_screen.service_de_fichiers_indisponible")}}));
    // Neither attempt reached the cloud.
    EXPECT_TRUE(cloud_->backups.empty());
}

// Opening the vault, at either width, starts the automatic synchronisation,
// and the cloud it shows is the synchronisation's decrypted map.
TEST_F(VaultScreenTest, OpeningTheVaultStartsTheSynchronisationAndShowsItsMap) {
    for (const int width : {390, 1280}) {
        SCOPED_TRACE(width);
        container_.reset();
        // Set back for each width, so exactly one build is expected in each pass rather than a
        // running total.
        filesBuilt_ = 0;
        cloud_->map = {test::cloudEntry(test::vaultRecord('d', "Cloud"), std::string("pw-d"))};
        LocalVaultScreen* screen = open(width);
        VaultLayout* layout = width >= 1024 ? static_cast<VaultLayout*>(screen->desktopLayout()) : screen->mobileLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(filesBuilt_, 1);
        // Holds right after opening, with no call to synchronise: the map comes from the notifier
        // the screen has read.
        ASSERT_TRUE(layout->controller().state().cloud);
        EXPECT_EQ(layout->controller().cloudMap().size(), 1u);

        // A later snapshot shows without reopening; a failed key shows no map.
        test::showCloud(*files_, "u1", {});
        EXPECT_TRUE(layout->controller().cloudMap().empty());
        FileManagementState failed;
        // The failed state names the signed-in user, so it is the error, and not a foreign uid,
        // that makes the vault drop its map. Having no map is different from the empty map just
        // above.
        failed.uid = "u1";
        failed.error = std::make_exception_ptr(std::runtime_error("no key"));
        files_->show(failed);
        EXPECT_FALSE(layout->controller().state().cloud);
    }
}

// A proof deleted here (in the detail, or an expired draft) is not brought
// back by the vault's synchronise although the cloud still holds it.
TEST_F(VaultScreenTest, TheVaultsRestoreSkipsAProofDeletedHere) {
    const auto deleted = test::vaultRecord('d', "Deleted");
    const auto kept = test::vaultRecord('e', "Kept");
    cloud_->map = {test::cloudEntry(deleted, std::string("pw-d")), test::cloudEntry(kept, std::string("pw-e"))};
    LocalVaultScreen* screen = open(390);
    // Waited for, so the deletion is on record before synchronise() runs. It is added after the
    // screen opened, so the vault can't rely on a list of deletions read at opening.
    test::await(container_->read(deletedProofsStoreProvider)->add("u1", deleted.fileHash, true));
    VaultController& controller = screen->mobileLayout()->controller();
    ASSERT_TRUE(test::waitUntil([&] { return controller.state().isUnlocked && controller.state().cloud; }));
    controller.synchronise();
    ASSERT_TRUE(test::waitUntil([&] { return !controller.state().isSyncing; }));
    // Two cloud records and an empty store: nothing to back up, and one restored because the other
    // was deleted here.
    EXPECT_EQ(snackText(), vaultSyncMessage({0, 1}, VaultLayoutKind::Mobile));
    std::set<std::string> stored;
    for (const auto& r : store_->getLocalNotarisations()) stored.insert(r.fileHash);
    EXPECT_EQ(stored, std::set<std::string>{kept.fileHash});
    EXPECT_FALSE(storage_->readSecureData(LocalNotarisationStore::passwordKey(deleted.fileHash, "u1")));
    test::await(store_->deleteLocalNotarisation(kept.fileHash));
}

// At a change of user the open vault drops the last user's cloud map, open
// password panels and revealed passwords, and never shows a map that is not
// the signed-in user's.
TEST_F(VaultScreenTest, AChangeOfUserEmptiesWhatTheVaultShows) {
    const auto record = test::vaultRecord('a', "Contrat");
    save(record);
    savePassword(record, "Secret-Of-U1");
    cloud_->map = {test::cloudEntry(test::vaultRecord('d', "Cloud of u1"), std::string("pw-d"))};
    LocalVaultScreen* screen = open(390);
    VaultController& controller = screen->mobileLayout()->controller();
    ASSERT_TRUE(test::waitUntil([&] { return controller.state().isUnlocked && controller.state().cloud; }));
    controller.togglePassword(record.fileHash);
    // at() throws when there is no entry, so a password that wasn't revealed fails here and the
    // later check for emptiness can't pass for the wrong reason.
    ASSERT_EQ(controller.state().revealedPasswords.at(record.fileHash), "Secret-Of-U1");

    // The user and the map are changed before the reset, because the notifier built after it reads
    // both. In the other order it would start with the last user's data.
    auth_->user = firebase::AuthUser{"u2", "dominique@example.fr", true, {}};
    cloud_->map.clear();
    container_->resetPerUserState();
    // Lets queued work from the reset run before the state is read.
    settle();
    EXPECT_EQ(filesBuilt_, 2) << "the next user's synchronisation";
    EXPECT_TRUE(controller.cloudMap().empty());
    EXPECT_TRUE(controller.state().revealedPasswords.empty());
    EXPECT_TRUE(controller.state().openPasswordPanels.empty());

    // The last user's map published late is not shown.
    test::showCloud(*files_, "u1", {test::cloudEntry(test::vaultRecord('d', "Cloud of u1"), std::string("pw-d"))});
    // files_ is now the second notifier, so the map did come from the current source. Its uid is
    // "u1" while "u2" is signed in, and that difference alone must keep it hidden.
    EXPECT_FALSE(controller.state().cloud);
}

} // namespace
} // namespace tw
