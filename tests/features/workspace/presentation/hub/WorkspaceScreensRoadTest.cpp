// Two accounts against the stand-in, through the screens: A creates a
// workspace and reads its code once, B types it and lands in the vault.
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/WorkspaceTestSupport.h"
#include "features/workspace/presentation/hub/CreateWorkspaceScreen.h"
#include "features/workspace/presentation/hub/JoinWorkspaceScreen.h"
#include "features/workspace/presentation/hub/WorkspaceHubScreen.h"
#include "support/NavigatorHost.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace std::chrono_literals;

// One signed-in user of the road. The notifier is kept here as well as in the container, so the
// test can read the state that the screens change. The container is declared last and so is
// destroyed first, while the notifier is still held.
struct Account {
    std::string uid;
    SecretBytes umk;
    std::shared_ptr<WorkspaceNotifier> notifier;
    std::unique_ptr<ProviderContainer> container;
};

// A window with a navigator whose bottom page stands for the home.
struct Host : test::NavigatorHost {
    using NavigatorHost::NavigatorHost;
    // The top page is asked for afresh on each try and may be null between two pages. The result
    // is stored before the extra 20 ms, which lets the new page's pending events run before the
    // test touches its widgets. False means that ten seconds went by without the page.
    bool waitForTop(const char* name) {
        const bool found = QTest::qWaitFor([&] { return top() && top()->objectName() == QLatin1String(name); }, 10000);
        QTest::qWait(20);
        return found;
    }
};

class WorkspaceScreensRoadTest : public test::WorkspaceSuite {
protected:
    // The refusal text at the end is compared with translate(), so the language is loaded before a
    // screen is built.
    void SetUp() override { Translator::instance().load(QStringLiteral("fr")); }

    Account account(const std::string& name) {
        Account a;
        a.uid = uidOf(name);
        a.umk = randomKey();
        a.notifier = startSession(sessionDeps(repo(a.uid, name + "@example.org"), a.uid, name + "@example.org", a.umk));
        std::vector<ProviderOverride> overrides;
        overrides.push_back(overrideWithValue(workspaceProvider, a.notifier));
        a.container = std::make_unique<ProviderContainer>(std::move(overrides));
        return a;
    }
    // Five rounds of events let callbacks run that were themselves queued by earlier callbacks.
    // The number is fixed and does not prove that all work is done, so a caller who needs a result
    // repeats the poll until it shows up.
    static void poll(WorkspaceNotifier& n) {
        n.pollListeners();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(WorkspaceScreensRoadTest, CreatedByOneJoinedByAnotherThroughTheScreens) {
    Account owner = account("owner");
    Account joiner = account("joiner");

    // The owner, narrow: the hub's add menu, the form, the code shown once.
    std::string code;
    // Both strings are declared outside the blocks because the joiner's part needs them after the
    // owner's window is gone.
    std::string workspaceId;
    {
        auto* hub = new WorkspaceHubScreen(*owner.container);
        Host host({390, 844}, hub);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.window));
        QTest::qWait(20);
        QTest::mouseClick(hub->findChild<QWidget*>(QStringLiteral("hubAdd")), Qt::LeftButton);
        auto* menu = hub->findChild<QMenu*>(QStringLiteral("hubAddMenu"));
        ASSERT_NE(menu, nullptr);
        // The action is triggered directly instead of being clicked in the popup. That does not
        // hide the menu, hence the explicit close before waiting for the form.
        menu->findChild<QAction*>(QStringLiteral("create"))->trigger();
        menu->close();
        ASSERT_TRUE(host.waitForTop("CreateWorkspaceScreen"));
        // The cast relies on the object name checked just above.
        auto* create = static_cast<CreateWorkspaceScreen*>(host.top());
        auto* name = create->findChild<QLineEdit*>(QStringLiteral("nameField"));
        name->setFocus();
        // Two spaces in front, one behind and a tag in the middle: the outer spaces must go, while
        // the tag must survive as ordinary characters.
        QTest::keyClicks(name, QStringLiteral("  Cabinet <i>Brelvoy</i> "));
        auto* description = create->findChild<QPlainTextEdit*>(QStringLiteral("descriptionField"));
        description->setFocus();
        QTest::keyClicks(description, QStringLiteral("Dossier Tosquel"));
        QTest::mouseClick(create->findChild<QPushButton*>(QStringLiteral("createButton")), Qt::LeftButton);
        // Ends on success or on failure, so a refused creation does not use up the thirty seconds;
        // the next assertion tells the two apart.
        ASSERT_TRUE(QTest::qWaitFor([&] { return create->hasCode() || !create->isBusy(); }, 30000));
        ASSERT_TRUE(create->hasCode()) << owner.notifier->state().errorMessage.value_or("");
        code = create->findChild<QLabel*>(QStringLiteral("inviteCode"))->text().toStdString();
        // Four groups of four characters and three hyphens make 16 + 3 = 19.
        EXPECT_EQ(code.size(), 19u);
        QTest::mouseClick(create->findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
        ASSERT_TRUE(host.waitForTop("WorkspaceHubScreen"));

        // The list listener brings the new workspace into the hub, name as typed (trimmed, plain).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Waiting only runs events, so the condition itself polls the listeners. An entry
                // can be present with no decrypted name, which is why both are required before the
                // checks go on.
                poll(*owner.notifier);
                return !owner.notifier->state().workspaces.empty() &&
                       owner.notifier->state().workspaces[0].decryptedName.has_value();
            },
            30000));
        const WorkspaceModel& created = owner.notifier->state().workspaces[0];
        // Copied, because the entry belongs to the notifier's state and later updates may replace
        // it.
        workspaceId = created.id;
        EXPECT_EQ(*created.decryptedName, "Cabinet <i>Brelvoy</i>");
        EXPECT_EQ(created.decryptedDescription, std::optional<std::string>("Dossier Tosquel"));
        // The first code is valid about seven days.
        ASSERT_TRUE(created.inviteCodeExpiry.has_value());
        const auto ahead = created.inviteCodeExpiry->seconds - FirestoreTimestamp::now().seconds;
        // Seven days are 7 x 86400 = 604800 seconds; the 120 seconds either way absorb the time
        // spent since the code was made.
        EXPECT_NEAR(static_cast<double>(ahead), 604800.0, 120.0);
        QTest::qWait(20);
        auto* card = hub->findChild<QWidget*>(QStringLiteral("workspaceCard0"));
        ASSERT_NE(card, nullptr);
        QString shown = card->findChild<ElidedLabel*>(QStringLiteral("cardName"))->text();
        // These are the invisible Unicode marks that isolate text direction. They are taken out so
        // that only the readable name is compared.
        shown.remove(QChar(0x2068)).remove(QChar(0x2069));
        EXPECT_EQ(shown, QStringLiteral("Cabinet <i>Brelvoy</i>"));
    }

    // The joiner, wide: the empty hub's join button, the code typed in lower case.
    {
        auto* hub = new WorkspaceHubScreen(*joiner.container);
        Host host({1280, 800}, hub);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.window));
        QTest::qWait(20);
        QTest::mouseClick(hub->findChild<QWidget*>(QStringLiteral("emptyJoin")), Qt::LeftButton);
        ASSERT_TRUE(host.waitForTop("JoinWorkspaceScreen"));
        QWidget* join = host.top();
        const QString lower = QString::fromStdString(code).toLower();
        const QStringList groups = lower.split(QLatin1Char('-'));
        // Guards the indexing of the groups in the loop below.
        ASSERT_EQ(groups.size(), 4);
        for (int i = 0; i < 4; ++i) {
            // Each group goes into its own field, codeField0 to codeField3, so the hyphens are
            // never typed.
            auto* field = join->findChild<QLineEdit*>(QStringLiteral("codeField%1").arg(i));
            field->setFocus();
            QTest::keyClicks(field, groups[i]);
        }
        QTest::mouseClick(join->findChild<QPushButton*>(QStringLiteral("joinButton")), Qt::LeftButton);
        ASSERT_TRUE(host.waitForTop("WorkspaceVaultScreen")) << joiner.notifier->state().errorMessage.value_or("");
        EXPECT_EQ(host.top()->property("workspaceId").toString().toStdString(), workspaceId);
        const WorkspaceState& s = joiner.notifier->state();
        EXPECT_EQ(s.selectedWorkspaceId, std::optional<std::string>(workspaceId));
        EXPECT_TRUE(s.activeWmk.has_value()) << s.errorMessage.value_or("");
        // Home, hub and vault make three; a join screen left underneath would make four.
        EXPECT_EQ(host.navigator->depth(), 3) << "the vault took the join screen's place";
        ASSERT_TRUE(host.navigator->pop());
        ASSERT_TRUE(host.waitForTop("WorkspaceHubScreen"));
    }

    // A second use of the same code is refused and shown on the join screen.
    {
        // Same container, hence the same joiner, who is by now a member. The expected message is
        // accordingly the one about already belonging to the workspace. This time the code is
        // typed in its original case.
        auto* join = new JoinWorkspaceScreen(*joiner.container);
        Host host({390, 844}, join);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.window));
        const QStringList groups = QString::fromStdString(code).split(QLatin1Char('-'));
        for (int i = 0; i < 4; ++i) {
            auto* field = join->findChild<QLineEdit*>(QStringLiteral("codeField%1").arg(i));
            field->setFocus();
            QTest::keyClicks(field, groups[i]);
        }
        QTest::mouseClick(join->findChild<QPushButton*>(QStringLiteral("joinButton")), Qt::LeftButton);
        // Success and refusal both end the busy state, so the outcome is read from the panel and
        // from the page still on top.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !join->isBusy(); }, 30000));
        auto* panel = join->findChild<QWidget*>(QStringLiteral("errorPanel"));
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("panelText"))->text(),
                  translate("ui.workspace_repository.vous_etes_deja_membre_de"));
        EXPECT_EQ(host.top(), join);
    }
}

} // namespace
} // namespace tw
