// The administration page over the real workspace engine and the stand-in database.
#include "features/workspace/presentation/admin/WorkspaceAdminScreen.h"

#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/WorkspaceTestSupport.h"
#include "support/TestSupport.h"

#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/feedback/SnackBar.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>

namespace tw {
namespace {

// The database, failing every commit that deletes a folder while armed.
class FolderDeletionFails final : public FirestoreClient {
public:
    // Takes shared ownership of the wrapped client. The four read calls go straight through to it,
    // so what a test reads does not depend on whether deletions are failing.
    explicit FolderDeletionFails(std::shared_ptr<FirestoreClient> inner) : inner_(std::move(inner)) {}
    FirestoreDocument get(const std::string& path) override { return inner_->get(path); }
    std::vector<FirestoreDocument> list(const std::string& path) override { return inner_->list(path); }
    std::vector<FirestoreDocument> query(const FirestoreQuery& q) override { return inner_->query(q); }
    std::int64_t count(const FirestoreQuery& q) override { return inner_->count(q); }
    // Looks through the whole batch before forwarding it, so a batch holding one folder deletion
    // is refused entirely and none of its writes land. A batch that deletes only bundles still
    // goes through while armed.
    void commit(const FirestoreBatch& batch) override {
        for (const auto& w : batch.writes()) {
            // With the flag set, a delete of "workspaces/<id>/directories/d1" matches and throws,
            // while "workspaces/<id>/bundles/b1" does not. Creating or updating a folder passes
            // too, because the kind has to be Delete.
            if (armed && w.kind == FirestoreWrite::Kind::Delete && w.path.find("/directories/") != std::string::npos) {
                throw std::runtime_error("the connection dropped");
            }
        }
        inner_->commit(batch);
    }
    // Atomic because the test thread flips it while commits may run on pool threads.
    std::atomic<bool> armed{false};

private:
    std::shared_ptr<FirestoreClient> inner_;
};

class WorkspaceAdminFlowTest : public test::WorkspaceSuite {
protected:
    void SetUp() override {
        test::WorkspaceSuite::SetUp();
        Translator::instance().load(QStringLiteral("fr"));
    }
    // One signed-in person with a repository of their own. The database is kept under its concrete
    // type so that a test can still arm it after the repository has taken its pointer.
    struct Account {
        std::string uid;
        SecretBytes umk;
        std::shared_ptr<FolderDeletionFails> db;
        std::shared_ptr<WorkspaceRepository> repo;
    };
    Account account(const std::string& name) {
        Account a;
        a.uid = uidOf(name);
        a.umk = randomKey();
        a.db = std::make_shared<FolderDeletionFails>(client(a.uid));
        const std::string email = name + "@example.org";
        // The callback copies the uid and the email instead of referring to the local account,
        // because the repository keeps it after this function has returned.
        a.repo = std::make_shared<WorkspaceRepository>(a.db, std::make_shared<WorkspaceCryptoService>(),
                                                       [uid = a.uid, email] { return WorkspaceUser{uid, email, std::nullopt}; });
        return a;
    }
    std::shared_ptr<WorkspaceNotifier> notifierFor(const Account& a) {
        return startSession(sessionDeps(a.repo, a.uid, a.uid + "@example.org", a.umk));
    }

    // Several rounds, because handling one event can post another, such as a result that asks for
    // a redraw. A single pass could stop halfway through that chain.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Alternates between the thread pool and the event queue, since work finished on a pool thread
    // reaches the page only once events are processed here. The pool waits add up to at most 400
    // times 20 ms, 8 seconds; an idle pool returns at once. The condition is tested again at the
    // end, so one that becomes true in the last round counts.
    template <typename Pred>
    static bool waitFor(Pred done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            QThreadPool::globalInstance()->waitForDone(20);
            settle();
        }
        return done();
    }

    // The owner's page over an open workspace named `name` that `joiners` joined.
    struct Page {
        std::shared_ptr<WorkspaceNotifier> notifier;
        std::unique_ptr<ProviderContainer> container;
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        Navigator* nav = nullptr;
        // Becomes null by itself when the screen is destroyed, which is how a test sees that
        // leaving the page really deleted it.
        QPointer<WorkspaceAdminScreen> screen;
        // Searches the whole tree under the window by object name and gives null when nothing
        // matches. The tests use that null to state that a section or panel is absent.
        template <typename W = QWidget>
        W* find(const char* n) const {
            return window->findChild<W*>(QString::fromLatin1(n));
        }
        // The window goes first because the screen in it was built on a reference to the
        // container. Background work is then drained while the notifier and the container still
        // exist, as members are destroyed only after this body.
        ~Page() {
            window.reset();
            test::drainBackgroundWork();
        }
    };
    // Selects the workspace and polls the listeners before building the screen, so the first
    // drawing already has the members and the role that decide what is shown.
    std::unique_ptr<Page> open(const Account& owner, const std::string& id, QSize size = QSize(390, 844)) {
        auto page = std::make_unique<Page>();
        page->notifier = notifierFor(owner);
        test::await(page->notifier->selectWorkspace(id));
        page->notifier->pollListeners();
        settle();
        // The page gets the very notifier the test holds, so a later pollListeners call on it
        // changes what this page shows. The fixed user makes the page see the owner as the viewer.
        page->container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(workspaceProvider, page->notifier),
            overrideWithValue(firestoreUserProvider,
                              std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>(owner.uid, "t")))});
        page->nav = new Navigator(page->window.get());
        // An empty page at the bottom of the stack gives the screen something to return to;
        // leaving it brings the depth from 2 to 1.
        page->nav->push(createDesktopRoute(new QWidget));
        page->screen = new WorkspaceAdminScreen(*page->container, QString::fromStdString(id));
        page->nav->push(createDesktopRoute(page->screen));
        // The navigator is resized by hand as well, since no layout here ties it to the window.
        page->window->resize(size);
        page->nav->resize(size);
        page->window->show();
        settle();
        return page;
    }
    // Returns void because ASSERT_NE needs that. A failed assertion leaves only this helper, and
    // the calling test carries on.
    void dissolveThroughTheDialog(Page& page, const QString& name) {
        QTest::mouseClick(page.find<QPushButton>("dissolveButton"), Qt::LeftButton);
        settle();
        auto* card = ModalCard::current(page.window.get(), "dissolveDialog");
        ASSERT_NE(card, nullptr);
        auto* field = card->findChild<QLineEdit*>(QStringLiteral("dissolveNameField"));
        // The name is typed key by key so that the field's own change handling enables the confirm
        // button. A click on a disabled button would do nothing.
        field->setFocus();
        QTest::keyClicks(field, name);
        QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("confirmDissolveButton")), Qt::LeftButton);
        settle();
    }
    // Gives an empty string when no notice is showing, so a comparison fails with a readable
    // message instead of dereferencing null.
    static QString snackText() {
        auto* bar = currentSnackBar();
        return bar ? bar->findChild<QLabel*>()->text() : QString();
    }
    // A notice is reached through a free function rather than this fixture, so one left behind
    // could satisfy the next test's wait for its own notice.
    void TearDown() override {
        if (auto* bar = currentSnackBar()) delete bar;
        test::WorkspaceSuite::TearDown();
    }

    // Separate from the services inside the repositories. The invite code test compares a hash
    // made here with the one the page stored.
    WorkspaceCryptoService crypto;
};

// Runs the dissolution twice on each workspace: once with folder deletions failing, once with them
// working. The first round must leave a half-emptied workspace that the second can finish.
TEST_F(WorkspaceAdminFlowTest, APartWayDissolutionKeepsWhatWentAndASecondPressFinishesIt) {
    // One size on each side of the 1024 width at which the layout changes.
    for (const QSize size : {QSize(390, 844), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        // Both rounds share one database, so each takes its own account and workspace name.
        // Nothing left by the narrow round can then influence the wide one.
        auto owner = account(size.width() < 1024 ? "owner" : "owner-wide");
        const std::string name = size.width() < 1024 ? "Cabinet Martin" : "Deux mots";
        const auto ws = owner.repo->createWorkspace(name, std::nullopt, crypto.generateInviteCode(), inSeconds(3600),
                                                    owner.umk);
        const std::string root = "workspaces/" + ws.id;
        for (const char* b : {"b1", "b2", "b3"}) seed(root + "/bundles/" + b, {{"title", std::string("x")}});
        for (const char* d : {"d1", "d2"}) seed(root + "/directories/" + d, {{"name", std::string("x")}});
        auto page = open(owner, ws.id, size);
        ASSERT_NE(page->find("dangerSection"), nullptr);

        // Bundles can still be deleted, so the attempt gets past b1 and stops at the folders. The
        // checks below rely on that order: bundles first, folders next, the workspace document
        // still present when a folder fails.
        owner.db->armed = true;
        dissolveThroughTheDialog(*page, QString::fromStdString(name));
        ASSERT_TRUE(waitFor([] { return currentSnackBar() != nullptr; }));
        EXPECT_EQ(snackText(), translate("ui.workspace_admin_screen.erreur_lors_de_la_dissolution"));
        EXPECT_EQ(page->nav->topPage(), page->screen.data()) << "the page stays";
        EXPECT_FALSE(raw(root + "/bundles/b1")) << "what was deleted stays deleted";
        EXPECT_TRUE(raw(root + "/directories/d1"));
        EXPECT_TRUE(raw(root)) << "the workspace document is still there";
        // Removes the error notice, otherwise the next wait would end at once on the old one.
        delete currentSnackBar();

        // This time the three bundles are already gone, so the second run has to cope with a
        // workspace that is partly deleted.
        owner.db->armed = false;
        dissolveThroughTheDialog(*page, QString::fromStdString(name));
        ASSERT_TRUE(waitFor([] { return currentSnackBar() != nullptr; }));
        EXPECT_EQ(snackText(), translate("ui.workspace_admin_screen.le_workspace_a_ete_dissous",
                                         {{QStringLiteral("name"), QString::fromStdString(name)}}));
        EXPECT_EQ(page->nav->depth(), 1) << "back to the first page, which stays";
        // Waits because the screen may be destroyed some time after the navigator has dropped it
        // from the stack.
        EXPECT_TRUE(waitFor([&] { return page->screen.isNull(); })) << "the page is gone";
        EXPECT_FALSE(raw(root));
        EXPECT_FALSE(raw(root + "/directories/d1"));
        EXPECT_FALSE(raw(root + "/members/" + owner.uid));
        delete currentSnackBar();
    }
}

// Follows one generated code from the screen to the database and on to the clipboard.
TEST_F(WorkspaceAdminFlowTest, AGeneratedCodeIsShownOnceAndCopiedThroughTheFeedbackHelper) {
    auto owner = account("owner");
    const auto model = owner.repo->createWorkspace("Équipe", std::nullopt, crypto.generateInviteCode(), inSeconds(3600),
                                                   owner.umk);
    auto page = open(owner, model.id);
    auto* generate = page->find<QPushButton>("generateButton");
    EXPECT_EQ(page->find<QLabel>("generateButtonLabel")->text(), translate("ui.workspace_admin_screen.generer_un_code"));
    // The workspace already has an invite code from its creation, yet no panel shows before the
    // button is pressed.
    EXPECT_EQ(page->find("codePanel"), nullptr);
    QTest::mouseClick(generate, Qt::LeftButton);
    settle();
    ASSERT_TRUE(waitFor([&] { return page->find("codePanel") != nullptr; }));
    const QString code = page->find<QLabel>("codeText")->text();
    // Four groups of four capitals or digits joined by dashes, 19 characters in all, for example
    // AB12-CD34-EF56-GH78.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z0-9]{4}(-[A-Z0-9]{4}){3}$")).match(code).hasMatch()) << code.toStdString();
    EXPECT_EQ(page->find<QLabel>("generateButtonLabel")->text(), translate("ui.workspace_admin_screen.regenerer"));
    const auto stored = raw("workspaces/" + model.id);
    ASSERT_TRUE(stored);
    // Hashing the displayed text and comparing it with the stored hash proves that the code on
    // screen is the one that was saved.
    EXPECT_EQ(stored->at("inviteCodeHash").asString(), crypto.hashInviteCode(code.toStdString()));

    QString clipboard;
    // The copy is caught in a local string instead of the real clipboard. The hook holds a
    // reference to that string, so it must not outlive this test.
    setCopyFeedbackHooks({std::make_shared<ManualClock>(), [&](const QString& t) { clipboard = t; }, {}});
    QTest::mouseClick(page->find("codePanel"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !clipboard.isEmpty(); }));
    EXPECT_EQ(clipboard, code);
    resetCopyFeedbackHooks();

    // the journal follows the live state
    page->notifier->pollListeners();
    settle();
    EXPECT_NE(page->find("journalRow"), nullptr);
}

TEST_F(WorkspaceAdminFlowTest, TheRoleMenuSendsTheChoiceAndRevokingNeedsTheConfirmation) {
    auto owner = account("owner"), joiner = account("joiner");
    const auto code = crypto.generateInviteCode();
    const auto model = owner.repo->createWorkspace("Équipe", std::nullopt, code, inSeconds(3600), owner.umk);
    // The joiner enters through their own repository and key before the page opens, so the first
    // list drawn already contains them.
    joiner.repo->joinWorkspace(code, joiner.umk);
    auto page = open(owner, model.id, QSize(1280, 800));
    const std::string memberPath = "workspaces/" + model.id + "/members/" + joiner.uid;
    ASSERT_EQ(raw(memberPath)->at("role").asString(), "MEMBER");

    // The owner's own row has no role menu, so the only button with this name belongs to the
    // joiner.
    auto* menuButton = page->find<QToolButton>("roleMenuButton");
    ASSERT_NE(menuButton, nullptr);
    QTest::mouseClick(menuButton, Qt::LeftButton);
    settle();
    auto* menu = menuButton->findChild<QMenu*>(QStringLiteral("roleMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    for (auto* a : menu->actions()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{"ADMIN", "MEMBER", "VIEWER"}));
    // Index 0 is ADMIN, as the label check has just established. Triggering the action directly
    // avoids clicking inside a popup.
    menu->actions().at(0)->trigger();
    // Waits for the write in the database first; polling the listeners afterwards then has the new
    // role to deliver to the list.
    ASSERT_TRUE(waitFor([&] { return raw(memberPath)->at("role").asString() == "ADMIN"; }));
    page->notifier->pollListeners();
    settle();
    // Looked up again instead of reusing menuButton, since the redraw may have replaced the row
    // and its widgets.
    ASSERT_NE(page->find<QToolButton>("roleMenuButton"), nullptr);
    EXPECT_EQ(page->find<QToolButton>("roleMenuButton")->text(), QStringLiteral("ADMIN")) << "the live list shows the role";

    // cancelling writes nothing
    QTest::mouseClick(page->find<QToolButton>("revokeButton"), Qt::LeftButton);
    settle();
    auto* card = ModalCard::current(page->window.get(), "revokeDialog");
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(raw(memberPath));

    QTest::mouseClick(page->find<QToolButton>("revokeButton"), Qt::LeftButton);
    settle();
    card = ModalCard::current(page->window.get(), "revokeDialog");
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("confirmRevokeButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return currentSnackBar() != nullptr; }));
    EXPECT_EQ(snackText(), translate("ui.workspace_admin_screen.a_ete_revoque",
                                     {{QStringLiteral("email"), QStringLiteral("joiner@example.org")}}));
    // The same path still existed after the cancelled dialog, so its absence now comes from the
    // confirmed one.
    EXPECT_FALSE(raw(memberPath));
    // Awaits the notifier's re-encryption so that it is not still running when the page and the
    // database are torn down.
    test::await(page->notifier->reencryption());
}

} // namespace
} // namespace tw
