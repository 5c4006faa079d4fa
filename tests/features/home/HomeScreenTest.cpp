#include "core/firebase/auth/FirebaseAuth.h"
#include "core/i18n/Translator.h"
#include "core/net/BackendRequest.h"
#include "core/net/HttpClient.h"
#include "core/firebase/CurrentUser.h"
#include "core/secrets/KeyStoreItems.h"
#include "core/secrets/SecretStore.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/Navigator.h"
#include "features/admin/AdminAccess.h"
#include "features/auth/AuthProviders.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/BillingService.h"
#include "features/home/screens/HomeScreen.h"
#include "features/shell/DesktopSidebar.h"
#include "features/sovereignty/identity/IdentityProviders.h"
#include "support/FakeFirebaseAuth.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <condition_variable>
#include <mutex>

namespace tw {
namespace {

// Given to AdminAccess in Rig and compared exactly, so a different capital letter already makes
// another address.
constexpr const char* kAdministrator = "direction@tarnwick.example";

// Signed in as `email`, or signed out without one.
std::shared_ptr<test::FakeFirebaseAuth> fakeAuth(std::optional<std::string> email) {
    auto auth = std::make_shared<test::FakeFirebaseAuth>();
    if (email) auth->signInAs(firebase::AuthUser{"uid-1", std::move(email), true, {}});
    return auth;
}

// Gives the same billing profile to whatever request is sent. The 12 credits become the mobile
// text 12.0 TWK, and the storage limit of 0 brings out the 5 Go fallback.
class FixedHttp final : public net::HttpClient {
public:
    net::HttpResponse send(const net::HttpRequest&) override {
        net::HttpResponse r;
        r.status = 200;
        r.body = R"({"profile":{"credits":12,"storageUsedBytes":0,"storageLimitBytes":0}})";
        return r;
    }
};

// A key store whose reads wait until the test lets them through.
class HeldStore final : public InMemorySecretStore {
public:
    std::optional<std::string> read(const std::string& name) override {
        std::unique_lock lock(mutex_);
        // The predicate covers a release that comes before the read as well as spurious wake-ups.
        // Once open, the store stays open, so later reads pass straight through.
        released_.wait(lock, [this] { return open_; });
        // The lock guards open_ alone, so it is given up before the base class does the actual
        // read.
        lock.unlock();
        return InMemorySecretStore::read(name);
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

// How often each start-of-home action ran, and the screens opened.
struct Counters {
    int reload = 0, catchUp = 0, billing = 0, activation = 0, newNotarisation = 0;
};

// Holds everything one home screen needs, for a signed-in user, a window width and optionally a
// key store that blocks reads. With held set, release has to be called before the Rig ends, or a
// read could still be waiting while the destructor drains background work.
class Rig {
public:
    explicit Rig(std::optional<std::string> email = std::string("camille@example.fr"), int width = 1200, bool held = false) {
        // The translator is one shared instance, so the language is set again here and does not
        // depend on which test ran before.
        Translator::instance().load(QStringLiteral("fr"));
        // The actions capture this shared pointer by value and not the Rig, so the counters live
        // as long as any action that may still run.
        auto counters = counters_;
        auto actions = std::make_shared<HomeActions>();
        actions->reloadProofs = [counters](ProviderContainer&) { ++counters->reload; };
        actions->catchUpTimestamps = [counters](ProviderContainer&) { ++counters->catchUp; };
        actions->refreshBilling = [counters](ProviderContainer&) { ++counters->billing; };
        actions->activateAccount = [counters](ProviderContainer&, QWidget*) { ++counters->activation; };
        // Starts from the default factories and replaces one, so the other screens are still built
        // as usual.
        auto factories = std::make_shared<HomeScreenFactories>(HomeScreenFactories::defaults());
        factories->newNotarisation = [counters](ProviderContainer&) -> QWidget* {
            ++counters->newNotarisation;
            auto* page = new QLabel(QStringLiteral("new notarisation"));
            page->setObjectName(QStringLiteral("NewNotarisationScreen"));
            return page;
        };
        // The two stores have different types, so one side is cast to the common base for the
        // conditional expression to compile. The container gets a plain pointer; the Rig keeps
        // ownership.
        SecretStore* keys = held ? static_cast<SecretStore*>(&held_) : &keys_;
        container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(fakeAuth(email))),
            overrideWithValue(adminAccessProvider, std::make_shared<const AdminAccess>(QString::fromLatin1(kAdministrator), QString())),
            overrideWithValue(homeActionsProvider, std::shared_ptr<const HomeActions>(actions)),
            overrideWithValue(homeScreenFactoriesProvider, std::shared_ptr<const HomeScreenFactories>(factories)),
            overrideWithValue(credentialStoreProvider, static_cast<SecretStore*>(keys)),
            overrideWith(identityBindingStatusProvider,
                         [](Ref&) { return QtFuture::makeReadyFuture(std::optional(IdentityBindingStatus::matches)); }),
            overrideWith(billingControllerProvider, [](Ref&) {
                // The billing controller and service are the real ones; the fixed HTTP client
                // underneath answers for the backend.
                auto service = std::make_shared<BillingService>(
                    std::make_shared<FixedCurrentUser>("uid-1", "t"), std::make_shared<FixedHttp>(),
                    std::make_shared<net::BackendRequestBuilder>([] { return std::string("https://backend.example"); },
                                                                 [] { return std::optional<std::string>(); }));
                return std::make_shared<BillingController>(service, BillingController::UrlOpener{});
            }),
        });
        window_.resize(width, 844);
        auto* l = new QVBoxLayout(&window_);
        l->setContentsMargins(0, 0, 0, 0);
        navigator_ = new Navigator(&window_);
        l->addWidget(navigator_);
    }
    // The order matters. The navigator and its screens go first, while the container they use
    // still exists. Background work is then drained before the key stores are destroyed, and the
    // last event round delivers what that work posted.
    ~Rig() {
        window_.hide();
        delete navigator_;
        test::drainBackgroundWork();
        QCoreApplication::processEvents();
    }

    // Pushes a new home on top of whatever is open, so a second call gives a second home with its
    // own start. home_ then points to the newest one.
    HomeScreen* showHome() {
        home_ = new HomeScreen(*container_);
        (void)navigator_->push(createDesktopRoute(home_));
        window_.show();
        QCoreApplication::processEvents();
        return home_;
    }
    void resize(int width) {
        window_.resize(width, 844);
        QCoreApplication::processEvents();
        // A second round handles events that were posted while the first one dealt with the
        // resize.
        QCoreApplication::processEvents();
    }
    // Returns the first visible match, since a covered screen can hold a widget of the same name.
    // The result is null when none is visible, so callers have to expect that.
    template <typename T = QWidget>
    T* find(const char* name) const {
        for (T* w : window_.findChildren<T*>(QString::fromLatin1(name))) {
            if (w->isVisible()) return w;
        }
        return nullptr;
    }
    bool settle() {
        return test::waitUntil([] { return true; }, std::chrono::milliseconds(50));
    }

    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
    // Both stores are declared before the container, which holds a plain pointer to one of them.
    // Members are destroyed in reverse order, so the container goes first.
    InMemorySecretStore keys_;
    HeldStore held_;
    std::unique_ptr<ProviderContainer> container_;
    QWidget window_;
    Navigator* navigator_ = nullptr;
    // Not an owning pointer: it dangles once the screen has been popped or deleted.
    HomeScreen* home_ = nullptr;
};

// Runs the event loop for a fixed time. Used where something must not happen, as there is no
// condition to wait for in that case.
void pump(int ms = 100) { QTest::qWait(ms); }

// The boundary itself belongs to the desktop side: 1024 shows the sidebar, 1023 does not even
// create one.
TEST(HomeScreen, DesktopFrom1024WideMobileBelow) {
    for (const auto& [width, desktop] : {std::pair{1024, true}, std::pair{1023, false}}) {
        Rig rig(std::string("camille@example.fr"), width);
        HomeScreen* home = rig.showHome();
        pump();
        EXPECT_EQ(home->adaptive()->showsDesktop(), desktop) << width;
        auto* sidebar = home->findChild<DesktopSidebar*>();
        ASSERT_EQ(sidebar != nullptr, desktop) << width;
        if (sidebar) {
            EXPECT_EQ(sidebar->selectedIndex(), DesktopSidebar::Home);
        }
    }
}

// The widths go 1200, 1100, 800, 1200. The first step stays on the desktop side and leaves the
// counts at 1; the other two cross 1024, one in each direction, and raise each checked count to 2
// and then 3.
TEST(HomeScreen, EveryCrossingRunsTheFiveActionsAgain) {
    Rig rig;
    rig.showHome();
    pump();
    // A reference to the live counters, so each check below sees the current numbers.
    const auto& c = *rig.counters_;
    EXPECT_EQ(c.reload, 1);
    EXPECT_EQ(c.catchUp, 1);
    EXPECT_EQ(c.billing, 1);
    EXPECT_EQ(c.activation, 1);
    rig.resize(1100); // same side: nothing again
    pump();
    EXPECT_EQ(c.reload, 1);
    rig.resize(800);
    pump();
    EXPECT_FALSE(rig.home_->adaptive()->showsDesktop());
    EXPECT_EQ(c.reload, 2);
    EXPECT_EQ(c.catchUp, 2);
    EXPECT_EQ(c.billing, 2);
    EXPECT_EQ(c.activation, 2);
    rig.resize(1200);
    pump();
    EXPECT_EQ(c.reload, 3);
    EXPECT_EQ(c.catchUp, 3);
    EXPECT_EQ(c.billing, 3);
    EXPECT_EQ(c.activation, 3);
}

TEST(HomeScreen, PendingNotarisationOpensOnceAndIsConsumed) {
    Rig rig;
    rig.keys_.write(keystore::kPendingFirstAction, "notarisation");
    rig.showHome();
    // The key store is read in the background, so the opening is waited for and not expected right
    // after showHome.
    ASSERT_TRUE(test::waitUntil([&] { return rig.counters_->newNotarisation == 1; }));
    EXPECT_FALSE(rig.keys_.read(keystore::kPendingFirstAction).has_value());
    // Home and the notarisation page above it.
    EXPECT_EQ(rig.navigator_->depth(), 2);
    // Back home, a crossing and another home find nothing.
    rig.navigator_->pop();
    // A crossing runs the start of home again, which would open the page a second time if the
    // stored item were still there.
    rig.resize(800);
    pump(200);
    rig.showHome();
    pump(200);
    EXPECT_EQ(rig.counters_->newNotarisation, 1);
}

// Three cases in which nothing may open and the stored item has to survive for a later start: a
// text that differs in case, a layout deleted during the read, and a store that fails.
TEST(HomeScreen, PendingActionStaysForAnotherTextOrAGoneLayout) {
    {
        Rig rig;
        rig.keys_.write(keystore::kPendingFirstAction, "Notarisation");
        rig.showHome();
        pump(300);
        EXPECT_EQ(rig.counters_->newNotarisation, 0);
        EXPECT_EQ(rig.keys_.read(keystore::kPendingFirstAction), std::optional<std::string>("Notarisation"));
    }
    {
        Rig rig(std::string("camille@example.fr"), 1200, true);
        rig.held_.write(keystore::kPendingFirstAction, "notarisation");
        HomeScreen* home = rig.showHome();
        // Gives the layout time to begin its read, which then waits in the held store.
        pump(50);
        // The layout goes before the key store answers.
        delete home;
        // The read now succeeds with a valid text, but its layout is gone. Consuming the item here
        // would lose the user's pending action, as no screen could open for it.
        rig.held_.release();
        pump(300);
        EXPECT_EQ(rig.counters_->newNotarisation, 0);
        EXPECT_EQ(rig.held_.read(keystore::kPendingFirstAction), std::optional<std::string>("notarisation"));
    }
    {
        Rig rig;
        rig.keys_.write(keystore::kPendingFirstAction, "notarisation");
        rig.keys_.setFailing(true);
        rig.showHome();
        pump(300);
        // Failing is switched off again so that the check below can read the item.
        rig.keys_.setFailing(false);
        EXPECT_EQ(rig.counters_->newNotarisation, 0);
        EXPECT_TRUE(rig.keys_.read(keystore::kPendingFirstAction).has_value());
    }
}

TEST(HomeScreen, DocumentCardReloadsOnReturnThePendingScreenDoesNot) {
    Rig rig;
    rig.showHome();
    pump();
    // Taken after the start has settled, so the difference of one comes from the return alone and
    // not from the first refresh.
    const int billingBefore = rig.counters_->billing;
    QTest::mouseClick(rig.find("documentCard"), Qt::LeftButton, {}, QPoint(20, 20));
    pump();
    EXPECT_EQ(rig.counters_->newNotarisation, 1);
    rig.navigator_->pop();
    pump();
    EXPECT_EQ(rig.counters_->billing, billingBefore + 1);
}

// Width 390 gives the mobile layout. The same address with a capital D gets no tile, nor does a
// signed-out user.
TEST(HomeScreen, AdministratorTileOnlyForTheExactAddress) {
    struct Case {
        std::optional<std::string> email;
        bool tile;
    } cases[] = {{std::string(kAdministrator), true},
                 {std::string("Direction@tarnwick.example"), false},
                 {std::string("camille@example.fr"), false},
                 {std::nullopt, false}};
    for (const Case& c : cases) {
        Rig rig(c.email, 390);
        rig.showHome();
        pump();
        // Searches without regard to visibility, so the tile must not exist at all, which is
        // stricter than being hidden.
        EXPECT_EQ(rig.home_->findChild<QWidget*>(QStringLiteral("adminTile")) != nullptr, c.tile)
            << c.email.value_or("none");
    }
}

TEST(HomeScreen, MobileBalanceAndLimitZeroFromTheBillingState) {
    Rig rig(std::string("camille@example.fr"), 390);
    rig.showHome();
    // The label is waited for before its text is read, as find returns null until it is visible.
    ASSERT_TRUE(test::waitUntil([&] { return rig.find<QLabel>("creditsBalance") != nullptr; }));
    EXPECT_EQ(rig.find<QLabel>("creditsBalance")->text(), QStringLiteral("12.0 TWK"));
    EXPECT_TRUE(rig.find<QLabel>("storageText")->text().contains(QStringLiteral("5 Go")));
}

TEST(HomeScreen, ChosenLanguageRendersTheDashboardAgain) {
    Rig rig(std::string("camille@example.fr"), 390);
    rig.showHome();
    pump();
    auto* mobile = rig.home_->findChild<HomeMobileLayout*>();
    ASSERT_NE(mobile, nullptr);
    const int before = rig.counters_->reload;
    mobile->chooseLanguage(QStringLiteral("en"));
    pump();
    EXPECT_EQ(Translator::instance().language(), QStringLiteral("en"));
    // The expected text is looked up after the switch, so it is the one for the new language.
    EXPECT_EQ(rig.find<QLabel>("title")->text(), translate("ui.home_mobile_layout.cockpit_de_securite"));
    EXPECT_EQ(rig.counters_->reload, before) << "a language change keeps the layout's state";
    // Going back to French checks the other direction and leaves the shared translator as the Rig
    // set it.
    mobile->chooseLanguage(QStringLiteral("fr"));
    pump();
    EXPECT_EQ(rig.find<QLabel>("title")->text(), QStringLiteral("Cockpit de sécurité"));
}

} // namespace
} // namespace tw
