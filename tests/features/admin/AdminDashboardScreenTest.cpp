/*
 * Drives the administration dashboard from the outside, with mouse clicks and key presses, and
 * reads back the gate view, the user rows and the widgets on screen. A Rig signs in a fake
 * account, opens the dashboard through the sidebar's own table of pages and gives the tests
 * helpers that settle pending events before looking anything up. Control follows the user's path:
 * the address decides between the denied page and the code form, an exact code opens the content,
 * and there the search, the plan, the order and the management panel change the cards. Tests that
 * need the list must therefore confirm a code first. The screen holds the lock and the list
 * settings, so several tests check what outlives a lock, a change of account or a new width.
 */
#include "core/firebase/auth/FirebaseAuth.h"
#include "core/i18n/Translator.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/admin/AdminAccess.h"
#include "features/admin/screens/AdminDashboardScreen.h"
#include "features/admin/screens/AdminUserManagementPanel.h"
#include "features/admin/screens/AdminWidgets.h"
#include "features/auth/AuthProviders.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"
#include "support/FakeFirebaseAuth.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>


namespace tw {
namespace {

// Used both as the configured address and as the account signed in, so the two match to the
// letter. The gate compares with case: the same address with a capital D is denied.
constexpr const char* kAdministrator = "direction@tarnwick.example";

using test::FakeFirebaseAuth;

// Signs in the same account under another address: the dashboard goes by the address.
void signInWithEmail(FakeFirebaseAuth& auth, std::optional<std::string> email) {
    // The uid is the same on each call, so only the address can change the gate's answer.
    // std::nullopt means a signed-in account without an address, which is not the same state as
    // signOut().
    auth.signInAs(firebase::AuthUser{"uid-1", std::move(email), true, {}});
}

// A window whose navigator holds a page standing for the home and, above
// it, the dashboard as the sidebar opens it.
class Rig {
public:
    // codes is one comma-separated string: the default accepts 480217 as well as 3071, and an
    // empty string configures none. The width picks the layout, 390 for the narrow one and 1280
    // for the one with the sidebar.
    explicit Rig(std::optional<std::string> email, int width = 390, QString codes = QStringLiteral("480217,3071")) {
        Translator::instance().load(QStringLiteral("fr"));
        // The account is in place before the screen exists, so the first view is already the
        // gate's answer for this address and needs no change of user.
        signInWithEmail(*auth, std::move(email));
        // The container gets the very object that the tests reach as rig.auth. A later sign-in or
        // sign-out on it is therefore seen by the open screen, which AChangeOfUserRunsTheGateAgain
        // depends on.
        container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)),
            overrideWithValue(adminAccessProvider,
                              std::make_shared<const AdminAccess>(QString::fromLatin1(kAdministrator), codes)),
        });
        window.resize(width, 844);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        auto* home = new QWidget;
        // The name is how a test recognises this page once the dashboard above it has been left.
        home->setObjectName(QStringLiteral("home"));
        navigator->push(createDesktopRoute(home));
        // Building the page through the sidebar table checks that the Administration entry leads
        // to the dashboard. The cast gives null for a page of another type, and the helpers below
        // all start from screen.
        screen = qobject_cast<AdminDashboardScreen*>(
            SidebarDestinations::defaults().entries[DesktopSidebar::Administration](*container));
        navigator->push(createDesktopRoute(screen));
        window.show();
        settle();
    }
    // This body runs before the members are destroyed, so deferred deletions and background work
    // finish while the container and the fake account still exist.
    ~Rig() {
        window.close();
        settle();
        test::drainBackgroundWork();
    }

    // Brings the widgets to rest after an input. processEvents() called from a test does not carry
    // out deleteLater(), so the deferred deletions are sent by hand; otherwise a view just left
    // would still be found among the children. Four rounds are run because handling one event can
    // post another.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    template <typename W>
    W* find(const char* name) const {
        settle();
        return screen->findChild<W*>(QString::fromLatin1(name));
    }
    // Only widgets of the view on screen (the one left is being deleted).
    template <typename W>
    W* visible(const char* name) const {
        // Returns the first match that is not hidden, or null. Tests use the null to prove
        // absence, for instance that the lock button is missing in the wide layout.
        // isVisibleTo(screen) looks at hidden flags up to the screen only, so the answer doesn't
        // depend on the window itself being shown.
        settle();
        for (W* w : screen->findChildren<W*>(QString::fromLatin1(name))) {
            if (w->isVisibleTo(screen)) return w;
        }
        return nullptr;
    }
    void click(QAbstractButton* button) const {
        // A missing button is recorded as a failure instead of crashing. The assertion leaves this
        // helper only, and the calling test goes on with its next line.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Replaces the field's content and presses the confirm button. The old text has to be removed
    // first because a refused code stays in the field: typing 3071 after 1234 would otherwise give
    // 12343071. An empty code leaves the field empty, which is how the tests reach the message for
    // a required code.
    void confirm(const QString& code) const {
        auto* field = visible<QLineEdit>("codeField");
        ASSERT_NE(field, nullptr);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, code);
        click(visible<QPushButton>("confirmButton"));
    }
    // A label that is absent and a label that is present but empty both count as not shown, so the
    // tests don't depend on which of the two the form uses.
    bool lineShown(const char* name) const {
        auto* label = visible<QLabel>(name);
        return label != nullptr && !label->text().isEmpty();
    }
    QString lineText(const char* name) const {
        auto* label = visible<QLabel>(name);
        return label != nullptr ? label->text() : QString();
    }
    // Lists the addresses in the order of the screen's child widgets, which the tests read as the
    // order of the cards. Cards of a list that has been replaced are left out by the visibility
    // check.
    std::vector<QString> cardEmails() const {
        std::vector<QString> out;
        settle();
        for (QWidget* card : screen->findChildren<QWidget*>(QStringLiteral("userCard"))) {
            if (card->isVisibleTo(screen)) out.push_back(card->property("email").toString());
        }
        return out;
    }
    // Gives null when the search or the plan filter hides this user. Tests look the card up again
    // after each change to the list instead of keeping the pointer.
    QWidget* card(const QString& email) const {
        settle();
        for (QWidget* card : screen->findChildren<QWidget*>(QStringLiteral("userCard"))) {
            if (card->isVisibleTo(screen) && card->property("email").toString() == email) return card;
        }
        return nullptr;
    }
    // Searches from the window, and gives null once the panel has closed. The const_cast is there
    // because this helper is const while ModalCard::current takes a plain QWidget pointer.
    ModalCard* panel() const {
        settle();
        return ModalCard::current(const_cast<QWidget*>(&window), "adminUserManagementSheet");
    }

    // Members are destroyed from the last to the first: the window with its child widgets goes
    // before the container, and the container before this reference to the account. Reordering
    // them would let widgets outlive the providers they were built from.
    std::shared_ptr<FakeFirebaseAuth> auth = std::make_shared<FakeFirebaseAuth>();
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    Navigator* navigator = nullptr;
    AdminDashboardScreen* screen = nullptr;
};

// Expected wording is looked up by key instead of being spelled out, so a test checks which
// message appears and with which arguments, not its French text.
QString text(const char* key, const TranslationArgs& args = {}) { return admin_ui::adminText(key, args); }

TEST(AdminDashboardScreenTest, OnlyAConfiguredAddressReachesTheCodeScreen) {
    const std::pair<std::optional<std::string>, AdminGateView> cases[] = {
        {std::string(kAdministrator), AdminGateView::Code},
        {std::string("Direction@tarnwick.example"), AdminGateView::Denied},
        {std::string("camille@example.fr"), AdminGateView::Denied},
        {std::nullopt, AdminGateView::Denied}, // an account without e-mail
    };
    for (const auto& [email, view] : cases) {
        // Each case gets its own window and container, so no gate result carries over from the
        // previous address.
        Rig rig{email};
        EXPECT_EQ(rig.screen->view(), view) << email.value_or("<none>");
        // Checks both directions: the denied page is there for a denied address and absent for the
        // administrator.
        EXPECT_EQ(rig.visible<QWidget>("adminDeniedScreen") != nullptr, view == AdminGateView::Denied);
    }
    // The denied page's button goes back to the screen below.
    Rig rig{std::string("camille@example.fr")};
    rig.click(rig.visible<QPushButton>("backToCockpitButton"));
    // The dashboard was the second page, so one step back takes the depth from 2 to 1.
    EXPECT_EQ(rig.navigator->depth(), 1);
    EXPECT_EQ(rig.navigator->topPage()->objectName(), QStringLiteral("home"));
}

// A code goes through two checks with a line each. The validator looks at the length first:
// nothing typed is "required" and 307, with three characters, is "too short". From four characters
// on the code is compared with the configured ones, and a mismatch such as 1234 fills the error
// line instead.
TEST(AdminDashboardScreenTest, CodeFormValidatesOnConfirmAndOpensOnlyOnAnExactCode) {
    Rig rig{std::string(kAdministrator)};
    ASSERT_EQ(rig.screen->view(), AdminGateView::Code);
    EXPECT_TRUE(rig.visible<QLabel>("identity")->text().contains(QString::fromLatin1(kAdministrator)));
    auto* field = rig.visible<QLineEdit>("codeField");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(rig.lineShown("codeValidatorMessage"));
    EXPECT_FALSE(rig.lineShown("codeErrorLine"));

    rig.confirm(QString());
    EXPECT_EQ(rig.lineText("codeValidatorMessage"), translate("ui.admin_dashboard_screen.code_obligatoire"));
    EXPECT_FALSE(rig.lineShown("codeErrorLine"));
    // Types straight into the field without confirming. The message from the empty confirm has to
    // stay, since only the next confirm runs the validator again.
    QTest::keyClicks(field, QStringLiteral("30"));
    rig.settle();
    EXPECT_TRUE(rig.lineShown("codeValidatorMessage")) << "no validation while typing";
    rig.confirm(QStringLiteral("307"));
    EXPECT_EQ(rig.lineText("codeValidatorMessage"), translate("ui.admin_dashboard_screen.code_trop_court"));
    EXPECT_FALSE(rig.lineShown("codeErrorLine"));

    // Four characters satisfy the validator, so its message goes away and the refusal comes from
    // the comparison.
    rig.confirm(QStringLiteral("1234"));
    EXPECT_FALSE(rig.lineShown("codeValidatorMessage"));
    EXPECT_TRUE(rig.lineShown("codeErrorLine"));
    EXPECT_EQ(rig.visible<QLineEdit>("codeField")->text(), QStringLiteral("1234")) << "the field keeps its text";

    // After a wrong code, an empty confirm shows both lines.
    rig.confirm(QString());
    EXPECT_EQ(rig.lineText("codeValidatorMessage"), translate("ui.admin_dashboard_screen.code_obligatoire"));
    // The empty confirm stops at the validator and never reaches the comparison, so the result of
    // the earlier 1234 is left standing.
    EXPECT_TRUE(rig.lineShown("codeErrorLine"));

    // With the space these have five characters, enough for the validator. They are compared as
    // typed, and a trimmed comparison would open the lock here.
    for (const char* untrimmed : {" 3071", "3071 "}) {
        rig.confirm(QString::fromLatin1(untrimmed));
        EXPECT_EQ(rig.screen->view(), AdminGateView::Code) << '"' << untrimmed << '"';
        EXPECT_TRUE(rig.lineShown("codeErrorLine"));
    }
    rig.confirm(QStringLiteral("3071"));
    EXPECT_EQ(rig.screen->view(), AdminGateView::Content);
    EXPECT_TRUE(rig.screen->isUnlocked());
    // The code form is gone after unlocking, so the helper finds no label at all, not just an
    // empty one.
    EXPECT_EQ(rig.visible<QLabel>("codeErrorLine"), nullptr);
    EXPECT_NE(rig.visible<QToolButton>("lockButton"), nullptr);
}

TEST(AdminDashboardScreenTest, NoConfiguredCodeOpensTheLock) {
    // The empty third argument configures no code. The loop then tries both codes that work in the
    // other tests and one more, all long enough to reach the comparison, and each must be refused.
    Rig rig{std::string(kAdministrator), 390, QString()};
    for (const char* code : {"480217", "3071", "0000"}) {
        rig.confirm(QString::fromLatin1(code));
        EXPECT_EQ(rig.screen->view(), AdminGateView::Code) << code;
        EXPECT_TRUE(rig.lineShown("codeErrorLine"));
    }
}

TEST(AdminDashboardScreenTest, BackupCodeSaysItIsNotAvailableAndChangesNothing) {
    Rig rig{std::string(kAdministrator)};
    rig.click(rig.visible<QPushButton>("backupCodeButton"));
    // The bar is fetched through a free function and not through the rig.
    QWidget* bar = currentSnackBar();
    ASSERT_NE(bar, nullptr);
    auto* message = bar->findChild<QLabel*>(QStringLiteral("message"));
    EXPECT_EQ(message->text(), text("code_de_secours_indisponible"));
    EXPECT_EQ(rig.screen->view(), AdminGateView::Code);
    rig.confirm(QStringLiteral("480217"));
    EXPECT_EQ(rig.screen->view(), AdminGateView::Content) << "the accepted codes are unchanged";
}

// Locking resets the code form but not the list. The settings are made before the lock and
// compared after a second unlock, down to the same cards in the same order.
TEST(AdminDashboardScreenTest, LockingAgainAsksForTheCodeAndKeepsTheListSettings) {
    Rig rig{std::string(kAdministrator)};
    rig.confirm(QStringLiteral("480217"));
    ASSERT_EQ(rig.screen->view(), AdminGateView::Content);
    // All nine sample addresses end in .example, so this search hides nobody and the three cards
    // left come from the comfort filter. Its capitals also show that the text comes back as it was
    // typed.
    QTest::keyClicks(rig.visible<QLineEdit>("searchField"), QStringLiteral("EXAMPLE"));
    rig.click(rig.visible<QPushButton>("planChip_comfort"));
    auto* sort = rig.visible<QComboBox>("sortOrder");
    // The entry is chosen by its stored key, not by its label or position, so translating or
    // rearranging the box doesn't change the test.
    sort->setCurrentIndex(sort->findData(QStringLiteral("price_desc")));
    const auto shown = rig.cardEmails();
    ASSERT_EQ(shown.size(), 3u);

    rig.click(rig.visible<QToolButton>("lockButton"));
    EXPECT_EQ(rig.screen->view(), AdminGateView::Code);
    EXPECT_FALSE(rig.screen->isUnlocked());
    EXPECT_TRUE(rig.visible<QLineEdit>("codeField")->text().isEmpty());
    EXPECT_FALSE(rig.lineShown("codeErrorLine"));
    EXPECT_FALSE(rig.lineShown("codeValidatorMessage"));

    rig.confirm(QStringLiteral("480217"));
    ASSERT_EQ(rig.screen->view(), AdminGateView::Content);
    EXPECT_EQ(rig.visible<QLineEdit>("searchField")->text(), QStringLiteral("EXAMPLE"));
    EXPECT_EQ(rig.visible<QComboBox>("sortOrder")->currentData().toString(), QStringLiteral("price_desc"));
    EXPECT_TRUE(rig.visible<QPushButton>("planChip_comfort")->property("selected").toBool());
    EXPECT_EQ(rig.cardEmails(), shown);

    // A new visit starts locked.
    Rig again{std::string(kAdministrator)};
    // The first rig is still open and unlocked at this point, yet the second one asks for the
    // code: the unlocked state belongs to one screen and isn't shared.
    EXPECT_EQ(again.screen->view(), AdminGateView::Code);
}

// The address and the lock are two separate conditions. Losing the address hides the content at
// once but leaves the lock open, so the view goes from Content to Denied, stays Denied after
// signing out, and returns to Content without a new code when the administrator is back.
TEST(AdminDashboardScreenTest, AChangeOfUserRunsTheGateAgain) {
    Rig rig{std::string(kAdministrator)};
    rig.confirm(QStringLiteral("3071"));
    ASSERT_EQ(rig.screen->view(), AdminGateView::Content);
    signInWithEmail(*rig.auth, std::string("camille@example.fr"));
    rig.settle();
    EXPECT_EQ(rig.screen->view(), AdminGateView::Denied);
    rig.auth->signOut();
    rig.settle();
    EXPECT_EQ(rig.screen->view(), AdminGateView::Denied);
    signInWithEmail(*rig.auth, std::string(kAdministrator));
    rig.settle();
    EXPECT_EQ(rig.screen->view(), AdminGateView::Content) << "the lock belongs to the open screen";
}

TEST(AdminDashboardScreenTest, SearchFilterAndOrderDriveTheCardsAndTheCount) {
    Rig rig{std::string(kAdministrator)};
    rig.confirm(QStringLiteral("3071"));
    auto* count = rig.visible<QLabel>("foundCount");
    EXPECT_EQ(count->text(), text("trouve_s", {{QStringLiteral("length"), QStringLiteral("9")}}));
    EXPECT_EQ(rig.cardEmails().front(), QStringLiteral("agence.riviera@immobilier.example")) << "newest first";

    auto* search = rig.visible<QLineEdit>("searchField");
    QAction* clear = search->findChild<QAction*>(QStringLiteral("clearSearch"));
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isVisible());
    // Typed in capitals, this matches webmail.example and mail.example. Both users are on the
    // instant plan, so adding the comfort filter below leaves nothing and brings up the empty box.
    QTest::keyClicks(search, QStringLiteral("MAIL"));
    rig.settle();
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(rig.cardEmails(),
              (std::vector<QString>{QStringLiteral("marc.petit@webmail.example"), QStringLiteral("lea.dubois@mail.example")}));
    rig.click(rig.visible<QPushButton>("planChip_comfort"));
    EXPECT_TRUE(rig.cardEmails().empty());
    EXPECT_NE(rig.visible<QWidget>("noAccountBox"), nullptr);
    EXPECT_EQ(rig.visible<QLabel>("foundCount")->text(), text("trouve_s", {{QStringLiteral("length"), QStringLiteral("0")}}));

    // The clear button empties the field and lists the plan's rows again.
    QList<QObject*> buttons = clear->associatedObjects();
    QToolButton* clearButton = nullptr;
    for (QObject* o : buttons) {
        if (auto* b = qobject_cast<QToolButton*>(o)) clearButton = b;
    }
    ASSERT_NE(clearButton, nullptr);
    rig.click(clearButton);
    EXPECT_TRUE(search->text().isEmpty());
    // The stored query must be cleared along with the visible text, or the list would stay
    // filtered by a search nobody can see.
    EXPECT_TRUE(rig.screen->listQuery().searchQuery.isEmpty());
    // Three rows and not nine, because clearing the search leaves the comfort filter on.
    EXPECT_EQ(rig.cardEmails().size(), 3u);
    EXPECT_EQ(rig.visible<QWidget>("noAccountBox"), nullptr);

    rig.click(rig.visible<QPushButton>("planChip_all"));
    auto* sort = rig.visible<QComboBox>("sortOrder");
    sort->setCurrentIndex(sort->findData(QStringLiteral("price_desc")));
    const auto byPrice = rig.cardEmails();
    ASSERT_EQ(byPrice.size(), 9u);
    // These two pay nothing, so the price order puts them last and keeps their list order. By date
    // they stood the other way round, which shows that the sort starts from the original list and
    // not from the previous result.
    EXPECT_EQ(byPrice[7], QStringLiteral("lea.dubois@mail.example"));
    EXPECT_EQ(byPrice[8], QStringLiteral("marc.petit@webmail.example"));
}

// The percentage is cut, not rounded: 1.83 of 2.0 is 91.5 and is written 91, while 1.24 of 10.0 is
// 12.4 and is written 12. It is also capped, so 2.60 of 2.5, which is 104, is written 100. Exactly
// 85 still counts as normal.
TEST(AdminDashboardScreenTest, StorageLineShowsUseAndTurnsTerracottaAbove85Percent) {
    Rig rig{std::string(kAdministrator)};
    rig.confirm(QStringLiteral("3071"));
    const struct {
        const char* email;
        const char* used;
        const char* limit;
        const char* percent;
        bool high;
    } cases[] = {
        {"direction@notaires-bordeaux.example", "8.50", "10.0", "85", false}, // exactly 85 %
        {"sophie.martin@studio-photo.example", "1.83", "2.0", "91", true},
        {"agence.riviera@immobilier.example", "2.60", "2.5", "100", true},   // above its limit
        {"cabinet.moreau@avocats-moreau.example", "1.24", "10.0", "12", false},
    };
    for (const auto& c : cases) {
        QWidget* card = rig.card(QString::fromLatin1(c.email));
        ASSERT_NE(card, nullptr) << c.email;
        auto* line = card->findChild<QLabel*>(QStringLiteral("storageText"));
        auto* bar = card->findChild<admin_ui::FillBar*>(QStringLiteral("storageBar"));
        EXPECT_EQ(line->text(), text("go_go", {{QStringLiteral("storageUsedGb"), QString::fromLatin1(c.used)},
                                               {QStringLiteral("storageLimitGb"), QString::fromLatin1(c.limit)},
                                               {QStringLiteral("toInt"), QString::fromLatin1(c.percent)}}))
            << c.email;
        EXPECT_EQ(line->property("high").toBool(), c.high) << c.email;
        EXPECT_EQ(bar->colour(), QColor::fromRgba(c.high ? kStorageHighColour : kStorageOkColour)) << c.email;
        if (QString::fromLatin1(c.percent) == QLatin1String("100")) {
            // The cap holds for the bar as well, so a user above the limit fills it exactly.
            EXPECT_EQ(bar->fraction(), 1.0);
        }
    }
}

TEST(AdminDashboardScreenTest, ThePanelKeepsUnmovedValuesAndAppliesSnappedOnes) {
    Rig rig{std::string(kAdministrator)};
    rig.confirm(QStringLiteral("3071"));
    const QString julien = QStringLiteral("julien.bernard@freelance-dev.example");
    // The card is looked up on each opening because applying can rebuild or move the cards.
    const auto openPanel = [&] {
        QWidget* card = rig.card(julien);
        rig.click(card->findChild<QToolButton*>(QStringLiteral("manageButton")));
        return rig.panel();
    };
    // Reads the screen's current row on each call, so every expectation sees the latest values. It
    // returns a reference and has nothing to refer to when the user is missing, hence the
    // exception.
    const auto row = [&]() -> const AdminUserItem& {
        for (const AdminUserItem& u : rig.screen->users()) {
            if (u.email == julien) return u;
        }
        throw std::logic_error("no row");
    };

    // Applying without moving a slider leaves 8.5 credits as 8.5.
    ModalCard* sheet = openPanel();
    ASSERT_NE(sheet, nullptr);
    rig.click(sheet->findChild<QPushButton*>(QStringLiteral("applyButton")));
    // The credit slider moves in tens and the price slider in fives, so neither 8.5 nor 29 has a
    // division of its own and the thumbs sit at 10 and 30. Writing back the thumb positions would
    // change both values although nobody touched them.
    EXPECT_EQ(row().credits, 8.5);
    EXPECT_EQ(row().customPriceEur, 29.0);
    EXPECT_EQ(rig.panel(), nullptr);
    auto* bar = currentSnackBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("message"))->text(),
              text("allocations_et_tarifs_modifies_avec", {{QStringLiteral("email"), julien}}));

    // Cancel discards moved sliders.
    sheet = openPanel();
    auto* credits = sheet->findChild<QSlider*>(QStringLiteral("creditsSlider"));
    credits->setFocus();
    QTest::keyClick(credits, Qt::Key_Right);
    rig.click(sheet->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    EXPECT_EQ(row().credits, 8.5);

    // Moved sliders snap to their divisions.
    sheet = openPanel();
    auto* panel = sheet->findChild<AdminUserManagementPanel*>();
    const std::pair<const char*, int> moves[] = {
        {"creditsSlider", 3}, {"monthlyQuotaSlider", 2}, {"priceSlider", 1}, {"storageLimitSlider", 4}};
    for (const auto& [name, steps] : moves) {
        auto* slider = sheet->findChild<QSlider*>(QString::fromLatin1(name));
        slider->setFocus();
        for (int i = 0; i < steps; ++i) QTest::keyClick(slider, Qt::Key_Right);
    }
    // credits 8.5 sits at division 1 (10): three steps give 40.
    EXPECT_EQ(panel->credits(), 40.0);
    // The allowance moves in tens: two steps from division 5 reach division 7, which is 70.
    EXPECT_EQ(panel->monthlyQuota(), 70);
    EXPECT_EQ(panel->price(), 35.0) << "29 sits at division 6 (30)";
    // Four steps from division 10 reach division 14, and 50 + 14 * 499.5 is 7043.
    EXPECT_EQ(panel->storageLimit(), 50 + 14 * 499.5);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("creditsValue"))->text(), QStringLiteral("40.0 TWK"));
    rig.click(sheet->findChild<QPushButton*>(QStringLiteral("applyButton")));
    // Until the apply button is clicked the new values exist in the panel only; from here on they
    // are read from the screen's rows.
    EXPECT_EQ(row().credits, 40.0);
    EXPECT_EQ(row().monthlyCreditsQuota, 70);
    EXPECT_EQ(row().customPriceEur, 35.0);
    EXPECT_EQ(row().storageLimitMb, 50 + 14 * 499.5);
    EXPECT_EQ(row().storageUsedMb, 310.0) << "storage used cannot be changed";
    auto* value = rig.card(julien)->findChild<QWidget*>(QStringLiteral("creditsCell"));
    ASSERT_NE(value, nullptr);

    // With the balance order, the adjusted card moves to its new place.
    auto* sort = rig.visible<QComboBox>("sortOrder");
    sort->setCurrentIndex(sort->findData(QStringLiteral("balance_desc")));
    auto before = rig.cardEmails();
    // Counts from 0, so 5 is the sixth card. A missing user would give the length of the list,
    // which can't be mistaken for either expected place.
    const auto place = [&](const std::vector<QString>& list) {
        return std::find(list.begin(), list.end(), julien) - list.begin();
    };
    EXPECT_EQ(place(before), 5) << "40 credits: after 999, 450, 264, 120.5 and 86";
    sheet = openPanel();
    credits = sheet->findChild<QSlider*>(QStringLiteral("creditsSlider"));
    credits->setFocus();
    // End jumps to the top of the scale, 1000, just above the 999 that led the list until now.
    QTest::keyClick(credits, Qt::Key_End);
    rig.click(sheet->findChild<QPushButton*>(QStringLiteral("applyButton")));
    EXPECT_EQ(place(rig.cardEmails()), 0) << "1000 credits: first";
}

TEST(AdminDashboardScreenTest, WideLayoutHasTheSidebarOnItsEntryAndNoLock) {
    Rig rig{std::string(kAdministrator), 1280};
    rig.confirm(QStringLiteral("480217"));
    ASSERT_EQ(rig.screen->view(), AdminGateView::Content);
    EXPECT_TRUE(rig.screen->isDesktop());
    EXPECT_EQ(rig.visible<QToolButton>("lockButton"), nullptr);
    EXPECT_EQ(rig.visible<QToolButton>("backButton"), nullptr);
    auto* sidebar = rig.screen->findChild<DesktopSidebar*>();
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->selectedIndex(), DesktopSidebar::Administration);
    auto* entry = sidebar->findChild<SidebarItem*>(QStringLiteral("sidebarEntry_7"));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
    rig.settle();
    // Home and dashboard make two pages. A third would mean that the click had opened a second
    // dashboard over the first.
    EXPECT_EQ(rig.navigator->depth(), 2);
    EXPECT_EQ(rig.navigator->topPage(), rig.screen) << "tapping entry 7 again does nothing";

    // Narrowing the window gives the narrow layout with its lock, list settings kept.
    QTest::keyClicks(rig.visible<QLineEdit>("searchField"), QStringLiteral("notaires"));
    // Crossing to the narrow width changes the layout while the screen stays the same object. The
    // lock button shows that the content is still open, and the search typed before the resize
    // must still filter the list.
    rig.window.resize(390, 844);
    rig.settle();
    EXPECT_FALSE(rig.screen->isDesktop());
    EXPECT_NE(rig.visible<QToolButton>("lockButton"), nullptr);
    EXPECT_EQ(rig.visible<QLineEdit>("searchField")->text(), QStringLiteral("notaires"));
    EXPECT_EQ(rig.cardEmails(), (std::vector<QString>{QStringLiteral("direction@notaires-bordeaux.example")}));
}

} // namespace
} // namespace tw
