/*
 * Drives the real vault screen in a window with simulated clicks and keys. Each test builds a
 * WorkspaceState, and open() puts it in a notifier, supplies that and a fixed user through a
 * provider container, and pushes the screen above a plain gate page. Outcomes are read back from
 * widgets found by object name, from the notifier's state, from the snack bar and from lists
 * filled by the screen's actions. The notifier starts from a ready-made state with no workspace
 * opened, so folder creation and deletion fail here and the tests check how that is reported.
 */
#include "features/workspace/presentation/vault/WorkspaceDirectoryPickerSheet.h"
#include "features/workspace/presentation/vault/WorkspaceFolderDialogs.h"
#include "features/workspace/presentation/vault/WorkspaceVaultScreen.h"
#include "features/workspace/presentation/vault/WorkspaceVaultWidgets.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/state/WorkspaceProviders.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace workspace_vault;

// The signed-in user, the member entry and the author of "p-root" share this uid. That match gives
// the screen its role and marks the card as the user's own.
constexpr const char* kMe = "me";

void addFolder(WorkspaceState& s, const std::string& id, const std::optional<std::string>& parent, const std::string& name) {
    TarnwickWorkspaceDirectory d;
    d.id = id;
    d.parentId = parent;
    // Any value other than 0 gives the tile a date; one test sets 0 to check the opposite.
    d.updatedAt = 1773482400000;
    s.encryptedDirectories.push_back(d);
    s.decryptedDirectories[id] = DecryptedWorkspaceDirectory{name, "#557A61", {}};
}

void addProof(WorkspaceState& s, const std::string& id, const std::string& author,
              std::optional<DecryptedWorkspaceBundle> plain) {
    EncryptedWorkspaceBundle b;
    b.bundleId = id;
    b.authorUid = author;
    b.createdAt = 1773482400000;
    s.encryptedBundles.push_back(b);
    if (plain) s.decryptedBundles[id] = *plain;
}

DecryptedWorkspaceBundle proof(const std::string& title, const std::optional<std::string>& folder) {
    DecryptedWorkspaceBundle p;
    p.title = title;
    p.directoryId = folder;
    return p;
}

// Folders form one chain, A, B, C, so the root shows a single folder. It also shows two proofs,
// one readable and one sealed, while "p-b" sits in B where only navigation or a search reaches it.
// The role is the part that varies between tests.
WorkspaceState workspace(WorkspaceRole role) {
    WorkspaceState s;
    s.selectedWorkspaceId = "ws";
    WorkspaceMember me;
    me.uid = kMe;
    me.role = role;
    s.members.push_back(me);
    addFolder(s, "A", std::nullopt, "Alpha");
    addFolder(s, "B", std::string("A"), "Bravo");
    addFolder(s, "C", std::string("B"), "Charlie");
    addProof(s, "p-root", kMe, proof("Constat cuisine", std::nullopt));
    addProof(s, "p-sealed", "other", std::nullopt);
    addProof(s, "p-b", "other", proof("Expertise toiture", std::string("B")));
    return s;
}

// A window with a navigator whose bottom page stands for the root gate, and the vault above it.
class VaultScreenTest : public ::testing::Test {
protected:
    // The state is fixed before the screen is built, so a test changes it beforehand or goes
    // through the notifier afterwards. The default size gives the narrow layout.
    void open(WorkspaceState state, QSize size = {390, 844}) {
        notifier = std::make_shared<WorkspaceNotifier>(std::move(state));
        container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(workspaceProvider, notifier),
            overrideWithValue(firestoreUserProvider,
                              std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>(kMe, "token")))});
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        gate = new QWidget;
        // The gate goes in first so that the vault has a page below it to return to.
        navigator->push(createDesktopRoute(gate));
        WorkspaceVaultScreen::Actions actions;
        // The actions only record their arguments, so a test can check what would be opened
        // without building those pages.
        actions.openAdmin = [this](QWidget*, const QString& id) { adminOpened << id; };
        actions.openDetails = [this](QWidget*, const QString& id, const QString& bundle) { detailsOpened << id + "/" + bundle; };
        screen = new WorkspaceVaultScreen(*container, QStringLiteral("ws"), {}, actions);
        navigator->push(createDesktopRoute(screen));
        window->show();
        settle();
    }
    // Destroys the window and its widgets while the container and notifier are still alive. Tests
    // that open several windows call it themselves in between; the later call by the framework
    // then finds an empty pointer and does no harm.
    void TearDown() override {
        window.reset();
        settle();
    }
    // Runs eight rounds, at least 40 ms in total, because handling one event can queue another,
    // such as a rebuild after a state change.
    static void settle() {
        for (int i = 0; i < 8; ++i) {
            QApplication::processEvents();
            QTest::qWait(5);
        }
    }
    // isVisibleTo() asks whether the widget would show if the window did, so a hidden parent
    // excludes it but being scrolled out of sight does not. The order is that of the object tree,
    // which the tests comparing lists rely on.
    template <typename T = QWidget>
    std::vector<T*> visible(const char* name) const {
        std::vector<T*> out;
        for (auto* w : window->findChildren<T*>(QString::fromLatin1(name))) {
            if (w->isVisibleTo(window.get())) out.push_back(w);
        }
        return out;
    }
    // A wrong count is recorded as a failure without stopping the test. With no match the result
    // is null, which click() refuses.
    template <typename T = QWidget>
    T* one(const char* name) const {
        const auto all = visible<T>(name);
        EXPECT_EQ(all.size(), 1u) << name;
        return all.empty() ? nullptr : all.front();
    }
    std::vector<std::string> cards() const {
        std::vector<std::string> out;
        for (auto* c : visible<WorkspaceBundleCard>("workspaceBundleCard")) out.push_back(c->data().bundleId);
        return out;
    }
    // Gives an empty string when no bar is shown, so comparing with QString() checks that nothing
    // was said.
    static QString snack() {
        QWidget* bar = currentSnackBar();
        if (!bar) return {};
        auto* label = bar->findChild<QLabel*>(QStringLiteral("message"));
        return label ? label->text() : QString();
    }
    // The assertion leaves only this function, so the calling test runs on after a null widget.
    // Settling may rebuild parts of the page, which is why tests look widgets up again after a
    // click.
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    std::shared_ptr<WorkspaceNotifier> notifier;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    // Plain pointers that own nothing: the pages live in the window's widget tree. They are stale
    // after TearDown() until the next open(), and screen also once its route is popped.
    Navigator* navigator = nullptr;
    QWidget* gate = nullptr;
    WorkspaceVaultScreen* screen = nullptr;
    QStringList adminOpened, detailsOpened;
};

TEST_F(VaultScreenTest, AViewerGetsNeitherTheNewFolderButtonNorFolderOptions) {
    for (auto [role, editor] : {std::pair{WorkspaceRole::viewer, false}, std::pair{WorkspaceRole::member, true}}) {
        for (QSize size : {QSize(390, 844), QSize(1280, 800)}) {
            SCOPED_TRACE(std::string(workspaceRoleName(role)) + " " + std::to_string(size.width()));
            open(workspace(role), size);
            EXPECT_EQ(visible("vaultNewFolder").size(), editor ? 1u : 0u);
            EXPECT_EQ(visible("folderOptions").size(), editor ? 1u : 0u) << "the one top-level folder";
            // Folders are drawn as chips from a width of 1024 and as tiles below it, so the two
            // sizes cover both layouts.
            EXPECT_EQ(visible(size.width() >= 1024 ? "folderChip" : "folderTile").size(), 1u);
            // the card menu offers the move only to editors
            auto* card = visible<WorkspaceBundleCard>("workspaceBundleCard").front();
            EXPECT_EQ(card->data().canMove, editor);
            TearDown();
        }
    }
    // and the options never open for a viewer, even when asked directly
    open(workspace(WorkspaceRole::viewer));
    auto* tile = one("folderTile");
    QTest::mousePress(tile, Qt::LeftButton, {}, tile->rect().center());
    // Holds the button 100 ms past the long-press limit, so that the press counts as long before
    // the release arrives.
    QTest::qWait(LongPressFrame::kLongPressMs + 100);
    QTest::mouseRelease(tile, Qt::LeftButton, {}, tile->rect().center());
    settle();
    EXPECT_EQ(ModalCard::current(window.get(), "folderOptionsDialog"), nullptr);
    EXPECT_EQ(notifier->state().activeDirectoryId, std::nullopt) << "a long press is not a tap";
}

// A default state has no workspace, members or items, so this covers the screen before anything
// has loaded.
TEST_F(VaultScreenTest, NothingOpenedShowsZeroesTheRootAloneAndTheEmptyVault) {
    open(WorkspaceState{});
    QStringList values;
    for (auto* v : visible<QLabel>("statValue")) values << v->text();
    EXPECT_EQ(values, (QStringList{"0", "0", "E2EE"}));
    QStringList crumbs;
    for (auto* c : visible<QPushButton>("vaultCrumb")) crumbs << c->text();
    EXPECT_EQ(crumbs, QStringList{"Racine"});
    EXPECT_EQ(visible("vaultEmpty").size(), 1u);
    EXPECT_TRUE(visible("vaultRole").empty()) << "no member entry, no role line";
    EXPECT_TRUE(visible("vaultNewFolder").empty());
    // spaces alone are no search, but with nothing in view they show the no-results view
    QTest::keyClicks(one<QLineEdit>("vaultSearch"), QStringLiteral("   "));
    settle();
    EXPECT_EQ(visible("vaultNoResults").size(), 1u);
    EXPECT_TRUE(visible("vaultEmpty").empty());
}

TEST_F(VaultScreenTest, ATileShowsItsDateOnlyWhenTheFolderHasOne) {
    auto state = workspace(WorkspaceRole::member);
    addFolder(state, "Z", std::nullopt, "Zéro");
    // The folder just added is the last record, so only "Z" loses its date.
    state.encryptedDirectories.back().updatedAt = 0;
    open(std::move(state));
    std::map<QString, int> dates;
    for (auto* tile : visible("folderTile")) {
        dates[tile->property("folderId").toString()] = static_cast<int>(tile->findChildren<QLabel*>(QStringLiteral("folderDate")).size());
    }
    EXPECT_EQ(dates, (std::map<QString, int>{{"A", 1}, {"Z", 0}}));
}

TEST_F(VaultScreenTest, ALongFolderShowsItsCardsPageByPage) {
    auto state = workspace(WorkspaceRole::member);
    // With "p-root" and "p-sealed" the root holds 130 proofs: 60 at first, 120 after one click,
    // 130 after two. The first button therefore announces 130 - 60 = 70 more.
    for (int i = 0; i < 128; ++i) addProof(state, "n" + std::to_string(i), "other", proof("Note " + std::to_string(i), std::nullopt));
    open(std::move(state));
    const auto pageSize = static_cast<std::size_t>(60);
    EXPECT_EQ(cards().size(), pageSize);
    EXPECT_EQ(cards().front(), "p-root") << "in the list's order";
    auto* more = one<QPushButton>("vaultShowMore");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), translate("ui.workspace_vault_screen.afficher_la_suite", {{QStringLiteral("count"), "70"}}));
    click(more);
    EXPECT_EQ(cards().size(), 2 * pageSize);
    click(one("vaultShowMore"));
    EXPECT_EQ(cards().size(), 130u);
    EXPECT_TRUE(visible("vaultShowMore").empty());
    // another view starts again at one page
    QTest::keyClicks(one<QLineEdit>("vaultSearch"), QStringLiteral("note"));
    settle();
    EXPECT_EQ(cards().size(), pageSize);
}

TEST_F(VaultScreenTest, TypingSearchesEveryFolderAndTheResetClearsIt) {
    open(workspace(WorkspaceRole::member));
    EXPECT_EQ(cards(), (std::vector<std::string>{"p-root", "p-sealed"}));
    auto* search = one<QLineEdit>("vaultSearch");
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("TOIT"));
    settle();
    EXPECT_EQ(cards(), (std::vector<std::string>{"p-b"})) << "a proof of another folder, capitals ignored";
    EXPECT_EQ(visible("folderTile").size(), 1u) << "a search does not filter folders";
    click(one("vaultSearchClear"));
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(cards(), (std::vector<std::string>{"p-root", "p-sealed"}));

    // "C" has neither subfolders nor proofs, so clearing the failed search must lead to the empty
    // vault and not back to a list.
    notifier->navigateToDirectory(std::string("C")); // no folder, no proof
    settle();
    QTest::keyClicks(one<QLineEdit>("vaultSearch"), QStringLiteral("facture"));
    settle();
    ASSERT_EQ(visible("vaultNoResults").size(), 1u);
    click(one("vaultResetSearch"));
    EXPECT_EQ(screen->searchQuery(), QString());
    EXPECT_EQ(visible("vaultEmpty").size(), 1u);
}

TEST_F(VaultScreenTest, CrumbsAndTheBackButtonWalkUpAndTheGateStaysBelow) {
    auto state = workspace(WorkspaceRole::member);
    state.activeDirectoryId = "C";
    open(std::move(state));
    QStringList crumbs;
    for (auto* c : visible<QPushButton>("vaultCrumb")) crumbs << c->text();
    EXPECT_EQ(crumbs, (QStringList{"Racine", "Alpha", "Bravo", "Charlie"}));
    // Index 0 is the root crumb, so index 2 is "Bravo".
    click(visible<QPushButton>("vaultCrumb")[2]);
    EXPECT_EQ(notifier->state().activeDirectoryId, "B");
    EXPECT_EQ(cards(), (std::vector<std::string>{"p-b"}));

    // QPointer turns null when its widget is destroyed, which lets the last check prove that the
    // popped screen is gone and not merely hidden.
    QPointer<QWidget> vault(screen);
    click(one("vaultBack"));
    EXPECT_EQ(notifier->state().activeDirectoryId, "A");
    // Back climbs one folder at a time, from B to A to the root. Only at the root does it leave
    // the vault.
    click(one("vaultBack"));
    EXPECT_EQ(notifier->state().activeDirectoryId, std::nullopt);
    click(one("vaultBack"));
    EXPECT_EQ(navigator->depth(), 1) << "only the vault left";
    EXPECT_EQ(navigator->topPage(), gate) << "the gate's route is never removed";
    EXPECT_TRUE(vault.isNull());
}

TEST_F(VaultScreenTest, CardsOpenDetailsOrTellTheProofIsSealed) {
    open(workspace(WorkspaceRole::owner));
    auto cardsShown = visible<WorkspaceBundleCard>("workspaceBundleCard");
    ASSERT_EQ(cardsShown.size(), 2u);
    EXPECT_EQ(cardsShown[0]->findChildren<QLabel*>(QStringLiteral("bundleMine")).size(), 1u) << "mine";
    // The sealed card was written by "other", so it has no mark of ownership.
    EXPECT_TRUE(cardsShown[1]->findChildren<QLabel*>(QStringLiteral("bundleMine")).empty());
    EXPECT_TRUE(cardsShown[1]->findChildren<QPushButton*>(QStringLiteral("bundleMenu")).empty()) << "no menu when sealed";
    EXPECT_EQ(cardsShown[1]->findChildren<QWidget*>(QStringLiteral("anchorProofOnly")).size(), 1u);

    click(cardsShown[1]);
    EXPECT_EQ(snack(), translate("ui.workspace_vault_screen.cette_preuve_est_chiffree_de"));
    EXPECT_TRUE(detailsOpened.isEmpty());
    // The cards are fetched again instead of using the earlier list, since the previous click may
    // have replaced them.
    click(visible<WorkspaceBundleCard>("workspaceBundleCard")[0]);
    EXPECT_EQ(detailsOpened, QStringList{"ws/p-root"});
}

TEST_F(VaultScreenTest, AdministrationIsOfferedToOwnersAndAdminsOnly) {
    open(workspace(WorkspaceRole::admin), {1280, 800});
    click(one("vaultAdminButton"));
    EXPECT_EQ(adminOpened, QStringList{"ws"});
    TearDown();
    open(workspace(WorkspaceRole::member), {1280, 800});
    // A member may edit folders but not administer, so the button is absent even in the wide
    // layout.
    EXPECT_TRUE(visible("vaultAdminButton").empty());
    TearDown();
    open(workspace(WorkspaceRole::admin), {390, 844});
    EXPECT_EQ(one<QLabel>("vaultRole")->text(), "ADMIN");
    EXPECT_EQ(visible("vaultAdminIcon").size(), 1u);
}

TEST_F(VaultScreenTest, ABlankNameKeepsTheDialogAndAFailedCreationSaysWhy) {
    open(workspace(WorkspaceRole::member));
    click(one("vaultNewFolder"));
    ASSERT_NE(ModalCard::current(window.get(), "createDirectoryDialog"), nullptr);
    auto* field = one<QLineEdit>("folderNameField");
    QTest::keyClicks(field, QStringLiteral("   "));
    click(one("createDirectoryConfirm"));
    EXPECT_NE(ModalCard::current(window.get(), "createDirectoryDialog"), nullptr) << "blanks only: nothing happens";

    // The same field can be used again because the dialog stayed open; setText() replaces the
    // blanks instead of adding to them.
    field->setText(QStringLiteral("Factures"));
    click(one("createDirectoryConfirm"));
    settle();
    EXPECT_EQ(ModalCard::current(window.get(), "createDirectoryDialog"), nullptr);
    // this notifier has no open workspace: the creation fails with its message
    ASSERT_TRUE(notifier->state().errorMessage);
    EXPECT_EQ(snack(), translate("ui.workspace_vault_screen.echec_de_la_creation",
                                 {{QStringLiteral("errorMsg"), QString::fromStdString(*notifier->state().errorMessage)}}));
    EXPECT_EQ(visible("vaultDenied").size(), 1u) << "the message turns the vault into its refusal page";
}

TEST_F(VaultScreenTest, AFolderDeletionThatFailsShowsAnErrorAndCancellingWritesNothing) {
    open(workspace(WorkspaceRole::member));
    click(one("folderOptions"));
    click(one("folderOptionDelete"));
    ASSERT_NE(ModalCard::current(window.get(), "deleteFolderDialog"), nullptr);
    EXPECT_EQ(one<QLabel>("deleteFolderTitle")->text(),
              translate("ui.workspace_vault_screen.supprimer", {{QStringLiteral("currentName"), QStringLiteral("Alpha")}}));
    click(one("deleteFolderCancel"));
    EXPECT_EQ(ModalCard::current(window.get(), "deleteFolderDialog"), nullptr);
    // Cancelling must leave no message at all, which also shows that any bar seen later comes from
    // the second attempt.
    EXPECT_EQ(snack(), QString());

    // Calls the dialog function directly instead of going through the options menu, whose path was
    // covered above.
    confirmAndDeleteFolder(screen, notifier, "A", QStringLiteral("Alpha"));
    settle();
    click(one("deleteFolderConfirm"));
    settle();
    EXPECT_EQ(snack(), translate("ui.workspace_vault_screen.echec_de_la_suppression",
                                 {{QStringLiteral("currentName"), QStringLiteral("Alpha")}}));
}

TEST_F(VaultScreenTest, ThePickerOpensOnTheProofsFolderAndTogglesWithADoubleTap) {
    auto state = workspace(WorkspaceRole::member);
    state.activeDirectoryId = "B";
    open(std::move(state));
    showMoveBundleDialog(screen, notifier, "p-b");
    settle();
    auto* picker = window->findChild<WorkspaceDirectoryPickerSheet*>();
    ASSERT_NE(picker, nullptr);
    // The selection starts on the folder the proof is in. A, B and the root are open, which is why
    // C is listed although it is not selected.
    EXPECT_EQ(picker->selectedId(), "B");
    auto keys = [&] {
        QStringList out;
        for (auto* row : visible("pickerRow")) out << row->property("folderKey").toString();
        return out;
    };
    EXPECT_EQ(keys(), (QStringList{"root", "A", "B", "C"}));
    EXPECT_EQ(one<ElidedLabel>("pickerPath")->text(), "Racine > Alpha > Bravo");

    QWidget* root = visible("pickerRow").front();
    QTest::mouseDClick(root, Qt::LeftButton, {}, root->rect().center());
    settle();
    EXPECT_EQ(keys(), (QStringList{"root"}));
    // The rows changed when the root was collapsed, so its row is looked up again before the
    // second double tap.
    root = visible("pickerRow").front();
    QTest::mouseDClick(root, Qt::LeftButton, {}, root->rect().center());
    settle();
    EXPECT_EQ(keys(), (QStringList{"root", "A", "B", "C"})) << "the folders keep their own expansion";

    QTest::keyClicks(one<QLineEdit>("pickerSearch"), QStringLiteral("ar"));
    settle();
    EXPECT_EQ(keys(), (QStringList{"C"})) << "Charlie; \"racine\" has no \"ar\"";
    QWidget* found = visible("pickerRow").front();
    // A double tap on a search result leaves the list as it is, since results are flat and have
    // nothing to unfold.
    QTest::mouseDClick(found, Qt::LeftButton, {}, found->rect().center());
    settle();
    EXPECT_EQ(keys(), (QStringList{"C"}));

    // placing the proof where it already is calls nothing and says nothing
    click(one("pickerPlace"));
    // Finding no sheet in the window's tree means it was destroyed, not just hidden.
    EXPECT_EQ(window->findChild<WorkspaceDirectoryPickerSheet*>(), nullptr);
}

} // namespace
} // namespace tw
