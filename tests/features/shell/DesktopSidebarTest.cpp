/*
 * Exercises the desktop sidebar together with a real navigator: clicks on entries are turned into
 * pushed or replaced pages, and the tests read the depth, the top page and the selected entry. The
 * rig puts a gate page at the bottom of the navigator, and each later click goes to the sidebar of
 * whichever page is then on top. Page building and deletion are partly deferred, so the rig lets
 * events settle before it looks. Further tests cover the footer, hovering, the administrator
 * setting and the navigator's replacement rule on their own.
 */
#include "core/ui/Navigator.h"
#include "features/admin/screens/AdminDashboardScreen.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace tw {
namespace {

// A desktop-wide window whose navigator's bottom route stands for the root
// gate showing the home, with the sidebar's home entry selected.
class SidebarRig {
public:
    explicit SidebarRig(bool administrator = false) : administrator_(administrator) {
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        gate = new QWidget;
        gate->setObjectName(QStringLiteral("gate"));
        auto* row = new QHBoxLayout(gate);
        row->addWidget(new DesktopSidebar(container, DesktopSidebar::Home, QStringLiteral("camille@example.fr"),
                                          administrator_, gate));
        // The first route becomes the bottom one, so the depth is 1 before any click.
        navigator->push(createDesktopRoute(gate));
        window.show();
        settle();
    }

    // processEvents leaves deferred deletions pending, so they are sent explicitly. Handling one
    // event can post others, such as a layout that builds a page's content, hence several rounds.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QString top() const { return navigator->topPage()->objectName(); }
    // The sidebar of the page on top (built by its adaptive layout at this width).
    DesktopSidebar* sidebar() const {
        settle();
        return navigator->topPage()->findChild<DesktopSidebar*>();
    }
    void tap(const QString& entry) const {
        auto* item = sidebar()->findChild<SidebarItem*>(entry);
        // A failed assertion leaves just this function, not the calling test, which goes on with
        // the page unchanged.
        ASSERT_NE(item, nullptr) << entry.toStdString();
        QTest::mouseClick(item, Qt::LeftButton);
        settle();
    }

    // The hub and the vault read the local store and the session, which this
    // rig has not: titled pages of the same names stand in for them, as
    // navigation is what is tested.
    static std::shared_ptr<const SidebarDestinations> destinations() {
        // Starts from the real table and swaps two entries, so the other destinations still open
        // their real screens.
        SidebarDestinations d = SidebarDestinations::defaults();
        d.entries[DesktopSidebar::Hub] = [](ProviderContainer& c) -> QWidget* {
            return new TitledPage(c, QStringLiteral("NotarisationHubScreen"),
                                  QStringLiteral("ui.desktop_sidebar.explorateur_zk"), DesktopSidebar::Hub);
        };
        d.entries[DesktopSidebar::Vault] = [](ProviderContainer& c) -> QWidget* {
            return new TitledPage(c, QStringLiteral("LocalVaultScreen"),
                                  QStringLiteral("ui.desktop_sidebar.coffre_fort_local"), DesktopSidebar::Vault);
        };
        return std::make_shared<const SidebarDestinations>(std::move(d));
    }

    // Declared before the window, so it is destroyed after it: the pages and sidebars built on
    // this container are gone first.
    ProviderContainer container{{overrideWithValue(sidebarDestinationsProvider, destinations())}};
    QWidget window;
    // Owned by the window through Qt's parent link, so the rig doesn't delete it.
    Navigator* navigator;
    QWidget* gate;

private:
    bool administrator_;
};

TEST(DesktopSidebarTest, EntriesOpenTheirScreensAboveTheGateAndReplaceEachOther) {
    SidebarRig rig;
    rig.tap(QStringLiteral("sidebarEntry_1"));
    ASSERT_EQ(rig.navigator->depth(), 2) << "the gate's route is never replaced";
    EXPECT_EQ(rig.top(), QStringLiteral("NotarisationHubScreen"));
    ASSERT_NE(rig.sidebar(), nullptr);
    EXPECT_EQ(rig.sidebar()->selectedIndex(), DesktopSidebar::Hub);

    // This click lands on the hub page's sidebar, since that page is now on top. Replacing takes
    // the hub away and adds billing, so the depth stays 2 instead of growing to 3.
    rig.tap(QStringLiteral("sidebarEntry_5"));
    EXPECT_EQ(rig.navigator->depth(), 2) << "billing replaces the hub";
    EXPECT_EQ(rig.top(), QStringLiteral("BillingScreen"));

    // With the hub replaced, one step back is enough to reach the gate.
    EXPECT_TRUE(rig.navigator->pop());
    rig.settle();
    EXPECT_EQ(rig.navigator->topPage(), rig.gate) << "going back from billing returns to the home";
}

TEST(DesktopSidebarTest, EachEntryOpensItsScreenWithItsEntrySelected) {
    const std::pair<int, const char*> table[] = {
        {DesktopSidebar::Hub, "NotarisationHubScreen"}, {DesktopSidebar::Workspaces, "WorkspaceHubScreen"},
        {DesktopSidebar::Audit, "AuditScreen"},         {DesktopSidebar::HashVerifier, "HashVerifierScreen"},
        {DesktopSidebar::Billing, "BillingScreen"},     {DesktopSidebar::Vault, "LocalVaultScreen"}};
    for (const auto& [entry, screen] : table) {
        // A fresh rig for each entry, so every screen is opened from the gate and not from the
        // previous screen.
        SidebarRig rig;
        rig.tap(QStringLiteral("sidebarEntry_%1").arg(entry));
        EXPECT_EQ(rig.top(), QString::fromLatin1(screen));
        // The billing screen shows its layouts, and the sidebar with them, once it has figures.
        if (entry == DesktopSidebar::Billing) continue;
        ASSERT_NE(rig.sidebar(), nullptr) << screen;
        EXPECT_EQ(rig.sidebar()->selectedIndex(), entry) << screen;
        // The rig is not an administrator's, and the sidebars these two screens build must leave
        // out the administration entry too.
        const bool audits = entry == DesktopSidebar::Audit || entry == DesktopSidebar::HashVerifier;
        if (audits) {
            EXPECT_EQ(rig.sidebar()->findChild<SidebarItem*>(QStringLiteral("sidebarEntry_7")), nullptr) << screen;
        }
    }
}

TEST(DesktopSidebarTest, TheCurrentEntryDoesNothingAndTheHomeEntryLeavesOnlyTheGate) {
    SidebarRig rig;
    // Home is already selected on the gate, so nothing is pushed and the depth stays 1.
    rig.tap(QStringLiteral("sidebarEntry_0"));
    EXPECT_EQ(rig.navigator->depth(), 1);
    EXPECT_EQ(rig.navigator->topPage(), rig.gate);

    rig.tap(QStringLiteral("sidebarEntry_3"));
    // Kept to compare identity: a reloaded audit would have the same name but be another widget.
    QWidget* audit = rig.navigator->topPage();
    rig.tap(QStringLiteral("sidebarEntry_3"));
    EXPECT_EQ(rig.navigator->topPage(), audit) << "its own entry neither reloads nor stacks the audit";
    EXPECT_EQ(rig.navigator->depth(), 2);

    // A referral page above the audit, then home from the audit's sidebar below it.
    rig.sidebar()->openReferral();
    rig.settle();
    EXPECT_EQ(rig.navigator->depth(), 3);
    rig.navigator->pop();
    QTest::qWait(400); // the ordinary route's transition
    rig.settle();
    // Goes through the audit page's sidebar once more, to show that it still works after a page
    // above it has come and gone. Home removes the audit rather than pushing a second gate.
    rig.tap(QStringLiteral("sidebarEntry_0"));
    EXPECT_EQ(rig.navigator->depth(), 1);
    EXPECT_EQ(rig.navigator->topPage(), rig.gate);
}

TEST(DesktopSidebarTest, ReferralAndHelpArePushedAndGoBackToTheScreenWithTheSidebar) {
    // Both entries follow the same path: they are pushed above the current screen, unlike the
    // numbered entries, which replace it.
    for (const char* entry : {"sidebarReferral", "sidebarHelp"}) {
        SidebarRig rig;
        rig.tap(QStringLiteral("sidebarEntry_6"));
        QWidget* vault = rig.navigator->topPage();
        auto* item = rig.sidebar()->findChild<SidebarItem*>(QString::fromLatin1(entry));
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isSelected()) << "never highlighted";
        QTest::mouseClick(item, Qt::LeftButton);
        rig.settle();
        ASSERT_EQ(rig.navigator->depth(), 3) << entry;
        // The view compares characters; comparing the two pointers would not be reliable.
        EXPECT_EQ(rig.top(), QString::fromLatin1(std::string_view(entry) == "sidebarReferral" ? "ReferralScreen"
                                                                                              : "HelpScreen"));
        EXPECT_EQ(rig.navigator->topPage()->findChild<DesktopSidebar*>(), nullptr) << "without sidebar";
        auto* back = rig.navigator->topPage()->findChild<QWidget*>(QStringLiteral("backButton"));
        ASSERT_NE(back, nullptr);
        QTest::mouseClick(back, Qt::LeftButton);
        // Gives the closing transition time to end before the top page is read.
        QTest::qWait(400);
        rig.settle();
        // The same widget as before, so the vault was kept underneath and not built again.
        EXPECT_EQ(rig.navigator->topPage(), vault) << entry;
    }
}

TEST(DesktopSidebarTest, TheAdministrationEntryIsOnlyForAdministrators) {
    {
        SidebarRig rig(false);
        EXPECT_EQ(rig.sidebar()->findChild<SidebarItem*>(QStringLiteral("sidebarEntry_7")), nullptr);
        EXPECT_EQ(rig.sidebar()->findChild<QLabel*>(QStringLiteral("sidebarAdminTitle")), nullptr);
        // Calls the navigation directly, since there is no entry to click. Hiding the entry is not
        // enough: the index itself has to be refused.
        rig.sidebar()->navigate(DesktopSidebar::Administration);
        // One past the last index, then one before the first; both are ignored.
        rig.sidebar()->navigate(8);
        rig.sidebar()->navigate(-1);
        rig.settle();
        EXPECT_EQ(rig.navigator->depth(), 1) << "index 7 leads nowhere without the flag";
    }
    SidebarRig rig(true);
    EXPECT_NE(rig.sidebar()->findChild<QLabel*>(QStringLiteral("sidebarAdminTitle")), nullptr);
    rig.tap(QStringLiteral("sidebarEntry_7"));
    EXPECT_EQ(rig.top(), QStringLiteral("AdminDashboardScreen"));
    EXPECT_NE(qobject_cast<AdminDashboardScreen*>(rig.navigator->topPage()), nullptr)
        << "the dashboard itself, behind its own gate";
    EXPECT_EQ(rig.navigator->depth(), 2);
}

TEST(DesktopSidebarTest, AvatarLetterAndAdministratorSetting) {
    // Without an address the letter falls back to U; otherwise it is the first character in upper
    // case, accented letters included.
    EXPECT_EQ(DesktopSidebar::avatarLetter(QString()), QStringLiteral("U"));
    EXPECT_EQ(DesktopSidebar::avatarLetter(QStringLiteral("camille@example.fr")), QStringLiteral("C"));
    EXPECT_EQ(DesktopSidebar::avatarLetter(QStringLiteral("élodie@example.fr")), QStringLiteral("É"));

    // Addresses match character for character, letter case included; the
    // blanks around the setting's entries are its layout.
    const QString setting = QStringLiteral(" admin@tarnwick.example , Chef@Example.fr,,");
    // The last row is the beginning of a configured address: a whole entry has to match, not a
    // part of it.
    const std::pair<const char*, bool> table[] = {{"admin@tarnwick.example", true},
                                                  {"Chef@Example.fr", true},
                                                  {"chef@example.fr", false},
                                                  {"CHEF@EXAMPLE.FR", false},
                                                  {"Admin@tarnwick.example", false},
                                                  {"other@example.fr", false},
                                                  {"", false},
                                                  {"admin@tarnwick", false}};
    for (const auto& [email, admin] : table) {
        EXPECT_EQ(isConfiguredAdministrator(QString::fromUtf8(email), setting), admin) << email;
    }
    // An empty setting still splits into one empty piece, which would equal the empty address if
    // it were not excluded.
    EXPECT_FALSE(isConfiguredAdministrator(QString(), QString()));
}

TEST(DesktopSidebarTest, FooterShowsTheAddressCutToFit) {
    ProviderContainer container;
    const QString longAddress = QStringLiteral("camille.durand-de-la-fontaine.notaire@etude-exemple-tres-longue.fr");
    DesktopSidebar sidebar(container, 0, longAddress, false);
    // The cut depends on the width, so the sidebar gets its real one before the label is read.
    sidebar.resize(DesktopSidebar::kWidth, 800);
    auto* email = sidebar.findChild<QLabel*>(QStringLiteral("sidebarEmail"));
    ASSERT_NE(email, nullptr);
    // U+2026 is the ellipsis character that ends a shortened text.
    EXPECT_TRUE(email->text().endsWith(QChar(0x2026))) << email->text().toStdString();
    EXPECT_EQ(sidebar.findChild<QLabel*>(QStringLiteral("sidebarAvatar"))->text(), QStringLiteral("C"));

    DesktopSidebar empty(container, 0, QString(), false);
    EXPECT_EQ(empty.findChild<QLabel*>(QStringLiteral("sidebarEmail"))->text(), QString());
    EXPECT_EQ(empty.findChild<QLabel*>(QStringLiteral("sidebarAvatar"))->text(), QStringLiteral("U"));
}

TEST(DesktopSidebarTest, EntriesFollowThePointerAndPointTheHand) {
    ProviderContainer container;
    DesktopSidebar sidebar(container, DesktopSidebar::Hub, QString(), false);
    auto* hub = sidebar.findChild<SidebarItem*>(QStringLiteral("sidebarEntry_1"));
    auto* vault = sidebar.findChild<SidebarItem*>(QStringLiteral("sidebarEntry_6"));
    EXPECT_TRUE(hub->isSelected());
    EXPECT_FALSE(vault->isSelected());
    EXPECT_EQ(vault->cursor().shape(), Qt::PointingHandCursor);
    // Sent by hand and handled at once, so the hover state can be read on the next line without
    // showing a window or moving the real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(vault, &enter);
    EXPECT_TRUE(vault->isHovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(vault, &leave);
    EXPECT_FALSE(vault->isHovered());
}

TEST(NavigatorTest, PushReplacementReplacesTheTopButNeverTheBottom) {
    Navigator navigator;
    // QPointer turns null once its widget is deleted, which lets the end of the test tell a
    // disposed page from one still alive.
    QPointer<QWidget> bottom = new QWidget;
    navigator.push(createDesktopRoute(bottom));
    QPointer<QWidget> first = new QWidget;
    // With a single route there is nothing that may be replaced, so this acts as a push: the depth
    // goes from 1 to 2.
    navigator.pushReplacement(createDesktopRoute(first));
    EXPECT_EQ(navigator.depth(), 2) << "pushed above the bottom route";

    QPointer<QWidget> second = new QWidget;
    navigator.pushReplacement(createDesktopRoute(second));
    // The replaced page is deleted later, through the event loop, so first would not yet be null
    // without this.
    SidebarRig::settle();
    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_EQ(navigator.topPage(), second.data());
    EXPECT_EQ(navigator.currentWidget(), second.data()) << "shown at once";
    EXPECT_TRUE(first.isNull()) << "the replaced page is disposed";
    EXPECT_FALSE(bottom.isNull());
}

} // namespace
} // namespace tw
