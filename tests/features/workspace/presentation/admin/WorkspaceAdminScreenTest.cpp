/*
 * Checks the administration page in two layers: the rule functions are called directly with tables
 * of cases, then the whole screen is built in a window and driven by clicks and typed text. The
 * page tests feed it through a notifier whose state they replace, let events run, and look widgets
 * up by object name to see what is offered. Nearly all start from one shared state with five
 * members, two of them owners, so the expected counts of badges and buttons follow from that list.
 * Parameterised page tests run at a narrow and a wide size. After a click or a new state, events
 * have to be processed before the widgets are read.
 */
#include "features/workspace/presentation/admin/WorkspaceAdminRules.h"
#include "features/workspace/presentation/admin/WorkspaceAdminScreen.h"
#include "features/workspace/presentation/WorkspaceRoutes.h"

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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace workspace_admin;
using std::chrono::seconds;

// Both the sample state and the page under test use this id. Access is refused when the page's id
// and the open workspace's id differ.
constexpr const char* kId = "ws-1";

// The defaults leave the email empty and the name unset, which lets the row tests tell a missing
// name from an empty one.
WorkspaceMember member(std::string uid, WorkspaceRole role, std::string email = "",
                       std::optional<std::string> name = std::nullopt) {
    WorkspaceMember m;
    m.uid = std::move(uid);
    m.role = role;
    m.email = std::move(email);
    m.displayName = std::move(name);
    return m;
}

// Passing nullopt gives a workspace whose name could not be decrypted.
WorkspaceState openState(std::optional<std::string> name = std::string("Cabinet Martin")) {
    WorkspaceState s;
    WorkspaceModel w;
    w.id = kId;
    w.decryptedName = std::move(name);
    // The workspace is both listed and selected because access needs both; the access cases below
    // take one away at a time.
    s.workspaces.push_back(w);
    s.selectedWorkspaceId = kId;
    // The order matters: tests address the owner as index 0 and the member as the second row that
    // can be revoked. Each uid tells the role, so a test picks its viewer by passing one. The
    // member's name and email carry markup on purpose, for the test on plain text.
    s.members = {member("owner", WorkspaceRole::owner, "owner@example.org", "Claire"),
                 member("co-owner", WorkspaceRole::owner, "co@example.org"),
                 member("admin", WorkspaceRole::admin, "admin@example.org"),
                 member("member", WorkspaceRole::member, "<b>m</b>@example.org", "<i>Ève</i>"),
                 member("viewer", WorkspaceRole::viewer, "viewer@example.org")};
    return s;
}

// ---- the rules ----

TEST(WorkspaceAdminRules, AccessFollowsTheViewersRoleInTheOpenWorkspace) {
    const auto open = openState();
    auto other = open;
    // Both the selection and the listed id change, so ws-2 is a properly open workspace with the
    // same owner. The only reason left to refuse is that the page was built for ws-1.
    other.selectedWorkspaceId = "ws-2";
    other.workspaces[0].id = "ws-2";
    auto closed = open;
    closed.selectedWorkspaceId.reset();
    // Starts from an empty state, so this case has no workspace and no members besides the flag.
    auto denied = WorkspaceState{};
    denied.accessDenied = true;
    auto notListed = open;
    notListed.workspaces.clear(); // dissolved: the list lost it

    struct Case {
        const char* what;
        const WorkspaceState* state;
        std::string uid;
        AdminAccess expected;
    } cases[] = {
        {"owner", &open, "owner", AdminAccess::Owner},
        {"admin", &open, "admin", AdminAccess::Admin},
        {"member", &open, "member", AdminAccess::Refused},
        {"viewer", &open, "viewer", AdminAccess::Refused},
        {"not a member", &open, "stranger", AdminAccess::Refused},
        {"nobody signed in", &open, "", AdminAccess::Refused},
        {"another workspace open", &other, "owner", AdminAccess::Refused},
        {"no workspace open", &closed, "owner", AdminAccess::Refused},
        {"membership ended", &denied, "owner", AdminAccess::Refused},
        {"workspace gone from the list", &notListed, "owner", AdminAccess::Refused},
    };
    // Expectations rather than assertions, so one wrong case does not hide the others, and the
    // label says which one failed.
    for (const auto& c : cases) EXPECT_EQ(adminAccess(*c.state, c.uid, kId), c.expected) << c.what;
}

// The first flag marks the viewer's own row. The other two are the management actions, and in
// these cases they are granted or withheld together.
TEST(WorkspaceAdminRules, OnlyAnOwnerManagesOtherMembersWhoAreNotOwners) {
    struct Case {
        const char* what;
        AdminAccess viewer;
        WorkspaceMember row;
        RowFlags expected;
    } cases[] = {
        {"owner's own row", AdminAccess::Owner, member("owner", WorkspaceRole::owner), {true, false, false}},
        {"owner on another owner", AdminAccess::Owner, member("co-owner", WorkspaceRole::owner), {false, false, false}},
        {"owner on an admin", AdminAccess::Owner, member("admin", WorkspaceRole::admin), {false, true, true}},
        {"owner on a member", AdminAccess::Owner, member("member", WorkspaceRole::member), {false, true, true}},
        {"owner on a viewer", AdminAccess::Owner, member("viewer", WorkspaceRole::viewer), {false, true, true}},
        {"admin on a member", AdminAccess::Admin, member("member", WorkspaceRole::member), {false, false, false}},
        {"admin on the owner", AdminAccess::Admin, member("owner", WorkspaceRole::owner), {false, false, false}},
    };
    for (const auto& c : cases) {
        // The uid has to agree with the access level, since the comparison with the row's uid is
        // what makes a row the viewer's own.
        const std::string uid = c.viewer == AdminAccess::Owner ? "owner" : "admin";
        EXPECT_EQ(rowFlags(c.viewer, uid, c.row), c.expected) << c.what;
    }
    // the admin's own row carries the badge and nothing else
    EXPECT_EQ(rowFlags(AdminAccess::Admin, "admin", member("admin", WorkspaceRole::admin)), (RowFlags{true, false, false}));
}

// The limit is strict and works in both directions: 59 seconds too long or too short still counts
// as the chip's duration, 60 seconds does not.
TEST(WorkspaceAdminRules, AChipIsSelectedWithinAMinuteOfItsDuration) {
    // A fixed moment, so only the offsets in the table decide the outcome.
    const QDateTime now(QDate(2026, 12, 18), QTime(9, 0));
    struct Case {
        // Offsets from that moment: 86400 is one day, 604800 is seven and 2592000 is thirty. The
        // row with 86400 against 604800 checks that one chip's choice does not select another.
        qint64 chosenInSeconds;
        seconds duration;
        bool selected;
    } cases[] = {
        {604800, seconds(604800), true},      {604800 + 59, seconds(604800), true}, {604800 - 59, seconds(604800), true},
        {604800 + 60, seconds(604800), false}, {604800 - 60, seconds(604800), false}, {86400, seconds(604800), false},
        {86400, seconds(86400), true},         {2592000, seconds(2592000), true},
    };
    for (const auto& c : cases) {
        // For 604800 + 59 the expiry lies 604859 seconds ahead of now, 59 away from the chip's
        // 604800, so the chip is selected.
        EXPECT_EQ(chipSelected(now.addSecs(c.chosenInSeconds), now, c.duration), c.selected)
            << c.chosenInSeconds << " for " << c.duration.count();
    }
    // The page tests find the chips by object names that end in these labels, such as chip_7j.
    EXPECT_EQ(kExpiryChips[0].label, std::string("24h"));
    EXPECT_EQ(kExpiryChips[1].label, std::string("7j"));
    EXPECT_EQ(kExpiryChips[2].label, std::string("30j"));
}

// Only the ends are trimmed. Case, inner spaces and punctuation all count, so a doubled space in
// the middle is refused, and so is an empty field.
TEST(WorkspaceAdminRules, TheDissolutionAsksForTheExactNameTrimmed) {
    const QString name = QStringLiteral("Cabinet Martin");
    struct Case {
        const char* typed;
        bool confirmed;
    } cases[] = {
        {"Cabinet Martin", true}, {"  Cabinet Martin  ", true}, {"cabinet martin", false}, {"CabinetMartin", false},
        {"Cabinet  Martin", false}, {"Cabinet Marti", false},    {"", false},               {"Cabinet Martin.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(dissolutionConfirmed(QString::fromUtf8(c.typed), name), c.confirmed) << c.typed;
    // a stored name with spaces around it is compared trimmed as well
    EXPECT_TRUE(dissolutionConfirmed(QStringLiteral("Équipe"), QStringLiteral(" Équipe ")));
}

TEST(WorkspaceAdminRules, RowTextsComeFromTheNameOrTheEmail) {
    // The letter comes from the name, or from the email when the name is empty or unset, and is
    // put in upper case, accents included: "éric" gives É. With neither there is an empty string.
    EXPECT_EQ(avatarLetter(member("a", WorkspaceRole::member, "zed@example.org", "éric")), QStringLiteral("É"));
    EXPECT_EQ(avatarLetter(member("a", WorkspaceRole::member, "zed@example.org", "")), QStringLiteral("Z"));
    EXPECT_EQ(avatarLetter(member("a", WorkspaceRole::member, "zed@example.org")), QStringLiteral("Z"));
    EXPECT_EQ(avatarLetter(member("a", WorkspaceRole::member)), QString());
    EXPECT_EQ(shownName(member("a", WorkspaceRole::member, "zed@example.org")), QStringLiteral("zed@example.org"));
    EXPECT_EQ(shownName(member("a", WorkspaceRole::member, "zed@example.org", "Zed")), QStringLiteral("Zed"));
    EXPECT_EQ(roleLabel(WorkspaceRole::owner), QStringLiteral("OWNER"));
    // fromRgba takes the alpha from the top byte, here FF, so the expected colour is fully opaque.
    EXPECT_EQ(roleColour(WorkspaceRole::admin), QColor::fromRgba(0xFF4A90A4));
}

// ---- the page ----

// The workspace notifier with a state the test changes at will.
class ShownNotifier : public WorkspaceNotifier {
public:
    using WorkspaceNotifier::WorkspaceNotifier;
    // Replaces the whole state rather than merging into it. Whatever the new state leaves out is
    // gone for the page too, so tests usually start from a copy of openState.
    void show(WorkspaceState s) { setState(std::move(s)); }
};

// Hosts the real screen without a database behind it. The tests keep the notifier and the clock to
// change what the page knows while it is open.
struct Page {
    std::shared_ptr<ShownNotifier> notifier;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = nullptr;
    WorkspaceAdminScreen* screen = nullptr;

    Page(WorkspaceState state, const std::string& uid, QSize size) {
        notifier = std::make_shared<ShownNotifier>(std::move(state));
        // The uid passed in decides which member is looking at the page. The clock is manual, so
        // time moves for the page only when a test advances it.
        container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(workspaceProvider, std::shared_ptr<WorkspaceNotifier>(notifier)),
            overrideWithValue(workspaceClockProvider, std::shared_ptr<Clock>(clock)),
            overrideWithValue(firestoreUserProvider,
                              std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>(uid, "t")))});
        nav = new Navigator(window.get());
        // The empty page underneath is where the back arrow returns to, leaving a depth of 1.
        nav->push(createDesktopRoute(new QWidget));
        // A plain named widget takes the sidebar's place, so the wide layout can be recognised
        // without building the application's own sidebar.
        screen = new WorkspaceAdminScreen(*container, QString::fromLatin1(kId), [](ProviderContainer&) {
            auto* sidebar = new QWidget;
            sidebar->setObjectName(QStringLiteral("testSidebar"));
            sidebar->setFixedWidth(280);
            return sidebar;
        });
        nav->push(createDesktopRoute(screen));
        // The size is set before the window is shown, and on the navigator too, as no layout here
        // stretches it to the window.
        window->resize(size);
        nav->resize(size);
        window->show();
        settle();
    }
    // Closes a dissolution dialog that a test left open while its window still exists. The window
    // then goes before the container, because the screen was given a reference to that container,
    // and a last round handles the events this has posted.
    ~Page() {
        if (auto* card = ModalCard::current(window.get(), "dissolveDialog")) card->close();
        window.reset();
        QCoreApplication::processEvents();
    }
    // Four rounds, because an event such as a state change may post a further one that does the
    // redraw.
    static void settle() {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    template <typename W = QWidget>
    W* find(const char* name) const {
        return window->findChild<W*>(QString::fromLatin1(name));
    }
    // Counts only widgets that would be visible with the window shown, so hidden ones do not upset
    // the totals. The single lookup above makes no such distinction and also returns hidden
    // widgets.
    template <typename W = QWidget>
    QList<W*> all(const char* name) const {
        QList<W*> out;
        for (W* w : window->findChildren<W*>(QString::fromLatin1(name))) {
            if (w->isVisibleTo(window.get())) out << w;
        }
        return out;
    }
    ModalCard* dialog(const char* name) const { return ModalCard::current(window.get(), name); }
};

// Key events carrying each character, accents included (QTest::keyClicks takes ASCII only).
void typeText(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        // The key code is 0 because the line edit inserts the text the event carries. sendEvent
        // delivers at once and does not take ownership, so events on the stack are enough.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

// The two sizes lie on either side of 1024, the width from which the tests expect the sidebar.
const QSize kNarrow(390, 844);
const QSize kWide(1280, 800);

class WorkspaceAdminPage : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override { Translator::instance().load(QStringLiteral("fr")); }
};

// Gives each run a readable suffix, narrow or wide. The names must differ, since they tell the two
// instances of a test apart.
INSTANTIATE_TEST_SUITE_P(Widths, WorkspaceAdminPage, ::testing::Values(kNarrow, kWide), [](const auto& info) {
    return info.param.width() < 1024 ? std::string("narrow") : std::string("wide");
});

TEST_P(WorkspaceAdminPage, AnOwnerSeesEverySectionAndManagesOnlyOtherNonOwners) {
    Page page(openState(), "owner", GetParam());
    // One comparison covers both widths: the sidebar has to be present at 1280 and absent at 390.
    EXPECT_EQ(page.find("testSidebar") != nullptr, GetParam().width() >= 1024) << "the sidebar only on the desktop";
    for (const char* section : {"codeSection", "membersSection", "journalSection", "dangerSection"}) {
        EXPECT_NE(page.find(section), nullptr) << section;
    }
    // Five members minus the two owners leave three rows that can be managed; those two owners
    // account for the badges counted below.
    EXPECT_EQ(page.all<QToolButton>("revokeButton").size(), 3) << "admin, member and viewer";
    EXPECT_EQ(page.all<QToolButton>("roleMenuButton").size(), 3);
    EXPECT_EQ(page.all<QLabel>("roleBadge").size(), 2) << "the two owners keep a fixed badge";
    EXPECT_EQ(page.all<QLabel>("ownBadge").size(), 1);
    // Row 0 is the viewer, the first member in the sample state. It carries the own badge and
    // offers no way to revoke oneself.
    auto* ownRow = page.find("memberRow_0");
    ASSERT_NE(ownRow, nullptr);
    EXPECT_NE(ownRow->findChild<QLabel*>(QStringLiteral("ownBadge")), nullptr);
    EXPECT_EQ(ownRow->findChild<QToolButton*>(QStringLiteral("revokeButton")), nullptr);
    // The label for an empty journal has to be visible and not merely exist, as the sample state
    // has no audit entries.
    EXPECT_EQ(page.find<QLabel>("journalEmpty")->isVisibleTo(page.window.get()), true);
}

TEST_P(WorkspaceAdminPage, AnAdminSeesFixedBadgesAndNoSensitiveZone) {
    Page page(openState(), "admin", GetParam());
    EXPECT_NE(page.find("codeSection"), nullptr);
    EXPECT_NE(page.find("journalSection"), nullptr);
    EXPECT_EQ(page.find("dangerSection"), nullptr);
    EXPECT_TRUE(page.all<QToolButton>("revokeButton").isEmpty());
    EXPECT_TRUE(page.all<QToolButton>("roleMenuButton").isEmpty());
    // All five rows carry a fixed badge, the admin's own included, because an admin has no role
    // menu on any of them.
    EXPECT_EQ(page.all<QLabel>("roleBadge").size(), 5);
}

TEST_P(WorkspaceAdminPage, LosingTheRoleOrTheWorkspaceLeavesOnlyTheRefusal) {
    Page page(openState(), "owner", GetParam());
    // The dialog is opened first so that the loss of the role happens while a dissolution is being
    // prepared.
    QTest::mouseClick(page.find<QPushButton>("dissolveButton"), Qt::LeftButton);
    Page::settle();
    ASSERT_NE(page.dialog("dissolveDialog"), nullptr);

    auto demoted = openState();
    // Index 0 is the viewer, who becomes an ordinary member and so falls under the refusal.
    demoted.members[0].role = WorkspaceRole::member;
    page.notifier->show(demoted);
    Page::settle();
    EXPECT_NE(page.find("accessRefused"), nullptr);
    EXPECT_EQ(page.find("codeSection"), nullptr);
    EXPECT_EQ(page.dialog("dissolveDialog"), nullptr) << "no action stays offered";

    // The earlier refusal must not stick: once the role is back, the same page offers its sections
    // again.
    page.notifier->show(openState());
    Page::settle();
    EXPECT_NE(page.find("dangerSection"), nullptr) << "every redraw decides again";

    WorkspaceState dissolved; // the state after a dissolution: nothing open
    dissolved.workspaces = {};
    page.notifier->show(dissolved);
    Page::settle();
    EXPECT_NE(page.find("accessRefused"), nullptr);
    EXPECT_EQ(page.find("membersSection"), nullptr);
}

TEST_P(WorkspaceAdminPage, TheBackArrowLeavesThePageEvenWhenAccessIsRefused) {
    // A plain member is refused the page's content, so this shows that the arrow does not depend
    // on having access.
    Page page(openState(), "member", GetParam());
    ASSERT_EQ(page.nav->topPage(), page.screen);
    QTest::mouseClick(page.find<QToolButton>("backButton"), Qt::LeftButton);
    Page::settle();
    EXPECT_EQ(page.nav->depth(), 1);
}

TEST(WorkspaceRoutes, TheAdministrationPageIsPushedAboveThePageThatAsks) {
    // the tree's root owns its provider container, as the application's does
    QWidget root;
    // openWorkspaceAdmin receives only the asking widget and the id, so the providers have to be
    // reachable from the widget tree. The root is the container's parent and deletes it.
    auto* container = new ProviderContainer(
        {overrideWithValue(workspaceProvider, std::make_shared<WorkspaceNotifier>(openState())),
         overrideWithValue(firestoreUserProvider,
                           std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>("owner", "t")))},
        &root);
    Q_UNUSED(container);
    auto* nav = new Navigator(&root);
    auto* vault = new QWidget;
    nav->push(createDesktopRoute(vault));
    nav->resize(kNarrow);
    root.resize(kNarrow);
    root.show();
    workspace::openWorkspaceAdmin(vault, QString::fromLatin1(kId));
    // The push may come after the call returns. This waits up to 40 times 10 ms and stops as soon
    // as a second page is on the stack.
    for (int i = 0; i < 40 && nav->depth() < 2; ++i) QTest::qWait(10);
    // The cast gives null if some other kind of page was pushed, which the assertion then reports.
    auto* page = qobject_cast<WorkspaceAdminScreen*>(nav->topPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->workspaceId(), QString::fromLatin1(kId));
    QTest::qWait(400); // the page's entrance
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("dangerSection")), nullptr);
}

TEST_P(WorkspaceAdminPage, OnlyAChangeOfWhatIsShownRedrawsThePage) {
    Page page(openState(), "owner", GetParam());
    // The pointer becomes null if the body is deleted. A rebuilt body therefore fails the
    // comparison below even if it were allocated at the old address.
    QPointer<QWidget> body = page.find("adminBody");
    ASSERT_FALSE(body.isNull());
    auto same = openState();
    // Adds one empty bundle, which makes the state different without changing anything this page
    // displays.
    same.encryptedBundles.emplace_back(); // the vault's side of the state
    page.notifier->show(same);
    Page::settle();
    EXPECT_EQ(page.find("adminBody"), body.data()) << "an open role menu stays open";

    // Built from the state already shown, so the new member is the only difference and the only
    // cause for a redraw. The newcomer is a viewer, which raises the number of revocable rows from
    // 3 to 4.
    auto joined = same;
    joined.members.push_back(member("newcomer", WorkspaceRole::viewer, "new@example.org"));
    page.notifier->show(joined);
    Page::settle();
    EXPECT_EQ(page.all<QToolButton>("revokeButton").size(), 4) << "a member who joins shows up";
}

TEST_P(WorkspaceAdminPage, AMemberOrViewerSeesOnlyTheRefusal) {
    // The stranger is not in the member list at all and must get the same refusal as the two low
    // roles. Each uid gets a fresh page, destroyed before the next.
    for (const char* uid : {"member", "viewer", "stranger"}) {
        Page page(openState(), uid, GetParam());
        auto* refusal = page.find<QLabel>("accessRefused");
        ASSERT_NE(refusal, nullptr) << uid;
        EXPECT_EQ(refusal->text(), translate("ui.workspace_admin_screen.acces_reserve_aux_administrateurs"));
        EXPECT_EQ(page.find<QPushButton>("generateButton"), nullptr) << uid;
        EXPECT_EQ(page.find<QPushButton>("dissolveButton"), nullptr) << uid;
    }
}

TEST_P(WorkspaceAdminPage, TheDissolutionDialogEnablesOnlyOnTheExactName) {
    Page page(openState("Cabinet Martin"), "owner", GetParam());
    QTest::mouseClick(page.find<QPushButton>("dissolveButton"), Qt::LeftButton);
    Page::settle();
    auto* card = page.dialog("dissolveDialog");
    ASSERT_NE(card, nullptr);
    auto* field = card->findChild<QLineEdit*>(QStringLiteral("dissolveNameField"));
    auto* confirm = card->findChild<QPushButton*>(QStringLiteral("confirmDissolveButton"));
    ASSERT_TRUE(field && confirm);
    // With nothing typed yet, the action must start out disabled.
    EXPECT_FALSE(confirm->isEnabled());
    const std::pair<const char*, bool> typing[] = {{"cabinet martin", false}, {"CabinetMartin", false},
                                                   {"  Cabinet Martin  ", true}, {"Cabinet Martin", true}};
    for (const auto& [typed, enabled] : typing) {
        // Without clearing, each attempt would be appended to the one before and even the right
        // name would not match.
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, QString::fromUtf8(typed));
        EXPECT_EQ(confirm->isEnabled(), enabled) << typed;
    }
    // cancelling dissolves nothing: no call, so no notice either
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    Page::settle();
    EXPECT_EQ(page.dialog("dissolveDialog"), nullptr);
    // A dissolution ends in a notice whether it works or fails, so the lack of one shows that
    // cancelling started nothing.
    EXPECT_EQ(currentSnackBar(), nullptr);
    EXPECT_NE(page.find("dangerSection"), nullptr);
}

TEST_P(WorkspaceAdminPage, AWorkspaceWithoutADecryptedNameAsksForTheTranslatedPlaceholder) {
    Page page(openState(std::nullopt), "owner", GetParam());
    QTest::mouseClick(page.find<QPushButton>("dissolveButton"), Qt::LeftButton);
    Page::settle();
    auto* card = page.dialog("dissolveDialog");
    ASSERT_NE(card, nullptr);
    const QString placeholder = translate("ui.workspace_model.workspace_chiffre");
    // The dialog has to show the very text it will accept, otherwise nobody could know what to
    // type for a name that was not decrypted.
    EXPECT_TRUE(card->findChild<QLabel*>(QStringLiteral("dissolveAsk"))->text().contains(placeholder));
    auto* field = card->findChild<QLineEdit*>(QStringLiteral("dissolveNameField"));
    field->setFocus();
    // Typed through the helper because a translated text may contain accented letters.
    typeText(field, placeholder);
    EXPECT_TRUE(card->findChild<QPushButton*>(QStringLiteral("confirmDissolveButton"))->isEnabled());
}

TEST_P(WorkspaceAdminPage, TheSevenDayChipIsSelectedUntilAMinutePassesAndATapSelectsAnother) {
    Page page(openState(), "owner", GetParam());
    // Looks the button up on each call, as a redraw may have replaced it. The property reads as
    // false when it is not set.
    auto selected = [&](const char* name) { return page.find<QPushButton>(name)->property("selected").toBool(); };
    // A new page starts with an expiry seven days after the clock's current time.
    EXPECT_TRUE(selected("chip_7j"));
    EXPECT_FALSE(selected("chip_24h"));
    // The chosen expiry is a fixed moment, so moving the clock by 61 seconds leaves 604739 of the
    // 604800 seconds. The gap of 61 is past the limit of under a minute.
    page.clock->advance(std::chrono::seconds(61));
    // Draws directly, so the chips are compared with the clock's new time.
    page.screen->render();
    EXPECT_FALSE(selected("chip_7j")) << "more than a minute later";
    // A tap computes the expiry afresh from the advanced clock, which makes the 24h chip match
    // exactly and the others not at all.
    QTest::mouseClick(page.find<QPushButton>("chip_24h"), Qt::LeftButton);
    Page::settle();
    EXPECT_TRUE(selected("chip_24h"));
    EXPECT_FALSE(selected("chip_7j"));
    EXPECT_FALSE(selected("chip_30j"));
}

TEST_P(WorkspaceAdminPage, OtherPeoplesTextsAreShownAsTheyAreTyped) {
    auto state = openState();
    DecryptedAuditEntry line;
    line.actorUid = "member";
    line.plaintext = "<b>bold</b> <img src=x>";
    line.isDecrypted = true;
    state.auditLogs = {line};
    Page page(state, "owner", GetParam());
    bool sawName = false;
    // Goes through all the name labels, because the one with markup is not the first. The text
    // must come back with its tags as typed.
    for (auto* label : page.window->findChildren<ElidedLabel*>(QStringLiteral("memberName"))) {
        if (label->text() == QStringLiteral("<i>Ève</i>")) sawName = true;
    }
    EXPECT_TRUE(sawName);
    auto* journal = page.find<QLabel>("journalText");
    ASSERT_NE(journal, nullptr);
    EXPECT_EQ(journal->text(), QStringLiteral("<b>bold</b> <img src=x>"));
    // The text alone proves little, since a label returns its source even when it renders it as
    // rich text. The format check is what shows that the tags are displayed and not interpreted.
    EXPECT_EQ(journal->textFormat(), Qt::PlainText);
    // The revocable rows are admin, member and viewer in that order, so index 1 opens the dialog
    // for the member whose email contains tags.
    QTest::mouseClick(page.all<QToolButton>("revokeButton").at(1), Qt::LeftButton); // the member's row
    Page::settle();
    auto* card = page.dialog("revokeDialog");
    ASSERT_NE(card, nullptr);
    auto* text = card->findChild<QLabel*>(QStringLiteral("revokeText"));
    EXPECT_TRUE(text->text().contains(QStringLiteral("<b>m</b>@example.org")));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    // Closes the dialog here, as the page's destructor looks only for the dissolution dialog.
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
}

TEST_P(WorkspaceAdminPage, AFailedDissolutionShowsTheRedNoticeAndStays) {
    // this notifier has nobody signed in to the database: every dissolution fails
    Page page(openState(), "owner", GetParam());
    // The second attempt shows that a failure leaves the button usable and the dialog able to open
    // again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTest::mouseClick(page.find<QPushButton>("dissolveButton"), Qt::LeftButton);
        Page::settle();
        auto* card = page.dialog("dissolveDialog");
        ASSERT_NE(card, nullptr) << "dissolve can be pressed again";
        auto* field = card->findChild<QLineEdit*>(QStringLiteral("dissolveNameField"));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Cabinet Martin"));
        QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("confirmDissolveButton")), Qt::LeftButton);
        // Lets the pool finish, then processes events so that the failure reaches the page. It
        // gives up after 50 rounds, and the assertion below then reports the missing notice.
        for (int i = 0; i < 50 && currentSnackBar() == nullptr; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            Page::settle();
        }
        auto* bar = currentSnackBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->findChild<QLabel*>()->text(), translate("ui.workspace_admin_screen.erreur_lors_de_la_dissolution"));
        EXPECT_EQ(page.nav->topPage(), page.screen) << "the page stays";
        EXPECT_NE(page.find("dangerSection"), nullptr);
        // The notice has to be gone before the second attempt, or its wait would end at once on
        // this one.
        bar->deleteLater();
        Page::settle();
    }
}

} // namespace
} // namespace tw
