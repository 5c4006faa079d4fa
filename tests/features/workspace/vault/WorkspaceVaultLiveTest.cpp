// The vault's dialogs driven with QTest events over a real notifier and the stand-in.
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/WorkspaceTestSupport.h"
#include "features/workspace/presentation/vault/WorkspaceDirectoryPickerSheet.h"
#include "features/workspace/presentation/vault/WorkspaceFolderDialogs.h"
#include "features/workspace/presentation/vault/WorkspaceVaultScreen.h"

#include "core/async/Background.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/feedback/SnackBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Keeps one notifier between the test and the vault screen: clicks go in through the widgets,
// results are read from the notifier's state. A test sets workspaceId and loads the workspace
// before it calls show().
class WorkspaceVaultLiveTest : public test::WorkspaceSuite {
protected:
    void SetUp() override {
        uid = uidOf("owner");
        umk = randomKey();
        repository = repo(uid, "owner@example.org");
        notifier = startSession(sessionDeps(repository, uid, "owner@example.org", umk));
    }
    // The window goes first because its screen was built on the container, then the container,
    // which holds the notifier. The last round of events lets deferred work finish before the next
    // test.
    void TearDown() override {
        window.reset();
        container.reset();
        notifier.reset();
        QApplication::processEvents();
    }
    // Brings stored changes into the notifier's state. It is called after each confirmed step,
    // before the state is checked.
    void poll() {
        notifier->pollListeners();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // Needs workspaceId to be set, as the screen receives it on construction. The window owns the
    // navigator through the Qt parent, so resetting the window takes the pages with it.
    void show() {
        container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(workspaceProvider, notifier),
            overrideWithValue(firestoreUserProvider,
                              std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>(uid, "token")))});
        window = std::make_unique<QWidget>();
        window->resize(390, 844);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        // A blank page lies at the bottom, so the vault is not the navigator's only page.
        navigator->push(createDesktopRoute(new QWidget));
        screen = new WorkspaceVaultScreen(*container, QString::fromStdString(workspaceId));
        navigator->push(createDesktopRoute(screen));
        window->show();
        // Gives the window time to appear and be laid out, since the clicks aim at the middle of
        // real widgets.
        QTest::qWait(50);
    }
    // Waits (events running) until a snack bar says something.
    // The snack bar's text once it reads `expected`, else the last one seen:
    // the notice of the step before may still be on screen when this one is asked.
    static QString snackReading(const QString& expected, int ms = 15000) {
        QString seen;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            // Runs events for at most about 20 ms at a time, so the deadline is checked regularly.
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (QWidget* bar = currentSnackBar()) {
                if (auto* label = bar->findChild<QLabel*>(QStringLiteral("message")); label && bar->isVisible()) {
                    seen = label->text();
                    if (seen == expected) return seen;
                }
            }
        }
        // On timeout the last text seen is returned, or an empty string if there was none, so a
        // failed comparison shows what was really on screen.
        return seen;
    }
    // Several widgets may share an object name, such as the rows of the picker; the property and
    // its value then pick one out. With no property the first visible match is returned, and null
    // when there is none.
    QWidget* visibleNamed(const char* name, const QString& property = {}, const QString& value = {}) {
        for (auto* w : window->findChildren<QWidget*>(QString::fromLatin1(name))) {
            // Visibility is judged relative to the window, which leaves out widgets on hidden
            // pages.
            if (!w->isVisibleTo(window.get())) continue;
            if (property.isEmpty() || w->property(property.toLatin1().constData()).toString() == value) return w;
        }
        return nullptr;
    }
    void click(QWidget* w) {
        // A missing widget is recorded as a failure and ends this helper only; the calling test
        // goes on.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QTest::qWait(20);
    }
    // Reads the notifier's state, not the stored document, so poll() has to come first after a
    // move. An unknown or undecrypted proof makes at() throw.
    std::optional<std::string> folderOf(const std::string& bundleId) {
        return notifier->state().decryptedBundles.at(bundleId).directoryId;
    }

    std::string uid;
    SecretBytes umk;
    std::shared_ptr<WorkspaceRepository> repository;
    std::shared_ptr<WorkspaceNotifier> notifier;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    WorkspaceVaultScreen* screen = nullptr;
    std::string workspaceId;
};

TEST_F(WorkspaceVaultLiveTest, MovingThroughThePickerAndDeletingThroughTheOptionsConfirmEachStep) {
    WorkspaceCryptoService crypto;
    workspaceId = repository->createWorkspace("Équipe", std::nullopt, crypto.generateInviteCode(), inSeconds(3600), umk).id;
    // The first value, "hash-1", is the id under which the proof is found again below.
    ASSERT_TRUE(awaitWithEvents(notifier->shareBundleToWorkspace({"hash-1", "", std::nullopt, std::nullopt, {}, "Constat", workspaceId})));
    // The folder calls that follow name no workspace; they act on the one selected here.
    awaitWithEvents(notifier->selectWorkspace(workspaceId));
    ASSERT_TRUE(awaitWithEvents(notifier->createWorkspaceDirectory("Sinistres", "#c0392b", std::nullopt)));
    poll();
    ASSERT_EQ(notifier->state().encryptedDirectories.size(), 1u);
    // Copied, since the list it comes from is replaced as the state changes.
    const std::string folderId = notifier->state().encryptedDirectories[0].id;
    const auto createdAt = notifier->state().encryptedBundles.at(0).createdAt;
    show();

    // The dialog is opened directly, without going through the proof's own menu in the vault.
    workspace_vault::showMoveBundleDialog(screen, notifier, "hash-1");
    QTest::qWait(50);
    QWidget* row = visibleNamed("pickerRow", "folderKey", QString::fromStdString(folderId));
    ASSERT_NE(row, nullptr);
    // A press without a release is enough to choose the row; the move itself starts with the
    // button clicked next.
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    QTest::qWait(20);
    click(visibleNamed("pickerPlace"));
    const QString moved = translate("ui.workspace_vault_screen.preuve_deplacee_vers",
                                  {{QStringLiteral("targetName"), QStringLiteral("Sinistres")}});
    // The notice doubles as the signal that the move has finished, so it is awaited before
    // polling.
    EXPECT_EQ(snackReading(moved), moved);
    poll();
    EXPECT_EQ(folderOf("hash-1"), folderId);
    EXPECT_EQ(notifier->state().encryptedBundles.at(0).createdAt, createdAt);

    // a folder created while "Sinistres" is shown goes inside it
    notifier->navigateToDirectory(folderId);
    // The folder is changed through the notifier, and the screen needs a moment of events to
    // follow.
    QTest::qWait(20);
    click(visibleNamed("vaultNewFolder"));
    auto* field = static_cast<QLineEdit*>(visibleNamed("folderNameField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Cuisine"));
    click(visibleNamed("createDirectoryConfirm"));
    const QString created = translate("ui.workspace_vault_screen.dossier_cree_avec_succes",
                                  {{QStringLiteral("name"), QStringLiteral("Cuisine")}});
    EXPECT_EQ(snackReading(created), created);
    poll();
    ASSERT_EQ(notifier->state().encryptedDirectories.size(), 2u);
    std::string childId;
    // With exactly two folders, the one that is not "Sinistres" must be the new one.
    for (const auto& d : notifier->state().encryptedDirectories) {
        if (d.id != folderId) childId = d.id;
    }
    EXPECT_EQ(notifier->state().decryptedDirectories.at(childId).colorHex, "#557A61") << "untouched colour";
    EXPECT_EQ(std::find_if(notifier->state().encryptedDirectories.begin(), notifier->state().encryptedDirectories.end(),
                           [&](const TarnwickWorkspaceDirectory& d) { return d.id == childId; })
                  ->parentId,
              folderId);

    // back at the root, the folder's options: delete it
    click(visibleNamed("vaultBack"));
    ASSERT_EQ(notifier->state().activeDirectoryId, std::nullopt);
    // At the root only "Sinistres" is listed, "Cuisine" being inside it, so the first visible
    // options button is the right one.
    click(visibleNamed("folderOptions"));
    click(visibleNamed("folderOptionDelete"));
    click(visibleNamed("deleteFolderConfirm"));
    const QString deleted = translate("ui.workspace_vault_screen.dossier_supprime_ses_elements_ont",
                                  {{QStringLiteral("currentName"), QStringLiteral("Sinistres")}});
    EXPECT_EQ(snackReading(deleted), deleted);
    poll();
    // Two folders become one: the sub-folder survives the deletion of its parent.
    ASSERT_EQ(notifier->state().encryptedDirectories.size(), 1u);
    EXPECT_EQ(notifier->state().encryptedDirectories[0].id, childId);
    EXPECT_EQ(notifier->state().encryptedDirectories[0].parentId, std::nullopt) << "the sub-folder now at the root";
    EXPECT_EQ(folderOf("hash-1"), std::nullopt) << "the proof is back at the root";
    // The proof has been moved twice by now, into the folder and back out, and still has its first
    // creation date.
    EXPECT_EQ(notifier->state().encryptedBundles.at(0).createdAt, createdAt);
}

} // namespace
} // namespace tw
