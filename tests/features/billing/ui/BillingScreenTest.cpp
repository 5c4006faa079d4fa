#include "core/firebase/CurrentUser.h"
#include "core/i18n/Translator.h"
#include "core/lifecycle/AppLifecycle.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/platform/Facilities.h"
#include "core/timing/Clock.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingFormat.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/BillingService.h"
#include "features/billing/CallDeadline.h"
#include "features/billing/screens/BillingLayouts.h"
#include "features/billing/screens/BillingScreen.h"
#include "features/referral/AccountActivationService.h"
#include "features/referral/ReferralApi.h"
#include "features/referral/ReferralProviders.h"
#include "features/referral/screens/ReferralScreen.h"
#include "support/StandinSuite.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace tw {
namespace {

constexpr const char* kUid = "billing-ui-user";
// Lends its referral code to the tests; requests are never sent in its name.
constexpr const char* kOtherUid = "billing-ui-friend";

// Takes the place of the desktop's URL opener, so that a test neither starts a browser nor a mail
// program and can inspect the exact addresses.
class RecordingLauncher final : public platform::UrlLauncherFacility {
public:
    bool isAvailable() const override { return available; }
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
    // Set to false to play a desktop without a program for the link. The flag does not block
    // openUrl, so a caller has to ask isAvailable first.
    bool available = true;
};

// Gives an empty text while there is no bar or it is hidden, so a wait on a message simply keeps
// polling until the bar appears.
QString snackText() {
    QWidget* bar = currentSnackBar();
    if (bar == nullptr || !bar->isVisible()) return {};
    auto* label = bar->findChild<QLabel*>(QStringLiteral("message"));
    return label != nullptr ? label->text() : QString();
}

class BillingUiTest : public test::StandinSuite {
protected:
    void SetUp() override {
        StandinSuite::SetUp();
        Translator::instance().load(QStringLiteral("fr"));
        standin_->control("PUT", std::string("/__standin/billing/") + kUid, nlohmann::json::object());
        standin_->control("PUT", "/__standin/referral-settings", nlohmann::json::object());
        user_ = std::make_shared<FixedCurrentUser>(kUid, standin_->issueIdToken(kUid));
    }
    // The order matters. Hung requests are released first so that background work can end, the
    // widgets go before the container they read from, and the remaining work is drained while the
    // container still exists. Resetting the container earlier would leave running callbacks
    // without their objects.
    void TearDown() override {
        standin_->release();
        screen_.reset();
        window_.reset();
        test::drainBackgroundWork();
        container_.reset();
        StandinSuite::TearDown();
    }

    std::shared_ptr<net::BackendRequestBuilder> requests() const {
        // Copied into the lambda by value, because the builder lives on in the services after this
        // function has returned.
        const std::string base = standin_->baseUrl();
        return std::make_shared<net::BackendRequestBuilder>([base] { return base; },
                                                            [] { return std::optional<std::string>(); });
    }

    // The container the screens read: the billing state, the referral client and the launcher over the stand-in.
    ProviderContainer& container(std::shared_ptr<Clock> clock = Clock::system()) {
        // Must run before a screen is shown, and again for a change of user_ or clock to take
        // effect, as both are captured here. Calling it again destroys the former container, so a
        // screen still using that one has to be gone first.
        std::vector<ProviderOverride> o;
        auto user = user_;
        auto reqs = requests();
        // The clock given here also goes to the controller and the referral client below, so
        // advancing one ManualClock moves all their deadlines together.
        o.push_back(overrideWithValue(billingClockProvider, clock));
        o.push_back(overrideWith(billingControllerProvider, [user, reqs, clock, this](Ref&) {
            auto service = std::make_shared<BillingService>(user, std::make_shared<net::CurlHttpClient>(), reqs);
            // Sends the controller's checkout page to the same recording launcher that the screen
            // uses for its mail link, so both end up in one list.
            BillingController::UrlOpener opener;
            opener.canOpen = [this](const QUrl&) { return launcher_.isAvailable(); };
            opener.open = [this](const QUrl& url) { launcher_.openUrl(url); };
            return std::make_shared<BillingController>(service, opener, nullptr, clock);
        }));
        o.push_back(overrideWith(referralApiProvider, [user, reqs, clock](Ref&) {
            return std::make_shared<ReferralApi>(user, std::make_shared<net::CurlHttpClient>(), reqs, clock);
        }));
        // The cast makes the override carry the interface pointer type; otherwise the value would
        // be deduced as a pointer to the recording class.
        o.push_back(overrideWithValue(billingUrlLauncherProvider, static_cast<platform::UrlLauncherFacility*>(&launcher_)));
        container_ = std::make_unique<ProviderContainer>(std::move(o));
        return *container_;
    }

    // The window takes ownership of the screen through its layout, so the returned pointer is
    // valid only until window_ is reset or replaced. The default size is a phone's, which selects
    // the mobile layout.
    template <typename Screen>
    Screen* show(Screen* screen, QSize size = QSize(390, 844)) {
        window_ = std::make_unique<QWidget>();
        window_->resize(size);
        auto* l = new QVBoxLayout(window_.get());
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(screen);
        window_->show();
        // Lets the show and layout events run, so that widgets have a real size before a test
        // clicks them.
        QCoreApplication::processEvents();
        return screen;
    }

    // Needs container() to have been called, as it dereferences it. It returns once a layout
    // exists, that is after the first billing state has arrived, so tests can look for widgets
    // straight away.
    BillingScreen* showBilling(QSize size = QSize(390, 844)) {
        auto* screen = show(new BillingScreen(*container_), size);
        EXPECT_TRUE(test::waitUntil([&] { return screen->findChild<BillingLayout*>() != nullptr; }));
        return screen;
    }

    // The shown widget of that name (replaced ones linger until deleted).
    template <typename T = QWidget>
    T* find(const char* name) const {
        // Falls back to the first hidden match, so null means that no such widget exists at all,
        // while a test can still ask a hidden one for isVisible().
        T* hidden = nullptr;
        for (T* w : window_->findChildren<T*>(QString::fromLatin1(name))) {
            if (w->isVisible()) return w;
            if (hidden == nullptr) hidden = w;
        }
        return hidden;
    }
    void click(const char* name) {
        auto* b = find<QPushButton>(name);
        // The assertion leaves only this helper. A test goes on after a failed click and then
        // usually fails at its next wait.
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The promo dialog's answer: a code typed over the field's text, or a cancel.
    void answerPromo(const std::optional<QString>& code) {
        // Three answers are possible: a code, an empty text that continues without a code, and
        // nullopt, which presses cancel. Note that a default QString() is an empty text here, not
        // a cancel.
        ModalCard* dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            dialog = ModalCard::current(window_.get(), "promoCodeDialog");
            auto* go = dialog != nullptr ? dialog->findChild<QPushButton*>(QStringLiteral("promoContinue")) : nullptr;
            // The click goes to the middle of the button, so the dialog counts as ready only when
            // the button is visible and has been given a width.
            return go != nullptr && go->isVisible() && go->width() > 0;
        }));
        if (!code) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("promoCancel")), Qt::LeftButton);
            return;
        }
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("promoCodeField"));
        // After a refusal the field already holds the refused code, and typing without clearing
        // would add to it.
        field->clear();
        QTest::keyClicks(field, *code);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("promoContinue")), Qt::LeftButton);
    }

    // Compares the path exactly and keeps the order in which requests arrived, so an index into
    // the result is the number of the attempt.
    std::vector<nlohmann::json> requestsTo(const std::string& path) {
        std::vector<nlohmann::json> out;
        for (const auto& r : standin_->requests()) {
            if (r["path"] == path) out.push_back(r);
        }
        return out;
    }

    // Changes the backend only. A screen sees it at its next load, so call this before showing the
    // screen or trigger a reload afterwards.
    void setProfile(const nlohmann::json& members) {
        standin_->control("POST", std::string("/__standin/billing/") + kUid + "/profile", members);
    }

    // Declared ahead of the container, whose providers point to it: members are destroyed in
    // reverse order, so it outlives them.
    RecordingLauncher launcher_;
    std::shared_ptr<FixedCurrentUser> user_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<QWidget> screen_;
};

TEST_F(BillingUiTest, PurchaseLoopReopensTheDialogOnARefusedCodeUntilTheCheckoutOpens) {
    // Maps each promo code to the error the checkout answers with. The last one, promo_new_rule,
    // is not a code the application has a message for, so it must lead to the general text.
    standin_->control("POST", "/__standin/billing-promo-errors",
                      {{"FAUX", "promo_invalid"}, {"ami", "affiliate_own_code"}, {"BIZARRE", "promo_new_rule"}});
    container();
    BillingScreen* screen = showBilling();
    // Drops the requests made while loading, so that what is recorded afterwards belongs to the
    // purchase.
    standin_->clearRequests();
    screen->buyPack(QStringLiteral("confort"), QStringLiteral("l'abonnement Confort"));

    // Scripted answers: three refused codes, each one offered again for correction, then none.
    const std::pair<const char*, const char*> refused[] = {
        {"  FAUX ", "ui.billing_screen.erreur_promo_invalid"},
        {"ami", "ui.billing_screen.erreur_affiliate_own_code"},
        {"BIZARRE", "ui.billing_screen.erreur_lors_du_lancement_de"},
    };
    QString previous;
    for (const auto& [typed, message] : refused) {
        answerPromo(QString::fromUtf8(typed));
        // The message and the reopened dialog are awaited separately, because they need not appear
        // in the same turn of the event loop. The dialog must be back before the next round types
        // into it.
        ASSERT_TRUE(test::waitUntil([&] { return snackText() == translate(QString::fromLatin1(message)); }))
            << typed << " shows " << snackText().toStdString() << " after " << requestsTo("/billing/checkout").size();
        ASSERT_TRUE(test::waitUntil([&] { return ModalCard::current(window_.get(), "promoCodeDialog") != nullptr; }));
        EXPECT_EQ(ModalCard::current(window_.get(), "promoCodeDialog")->findChild<QLineEdit*>(QStringLiteral("promoCodeField"))->text(),
                  QString::fromUtf8(typed).trimmed())
            << "the refused code comes back for correction";
    }
    // An empty field still presses continue, so this round goes to checkout without a code and is
    // the one accepted.
    answerPromo(QString());
    ASSERT_TRUE(test::waitUntil([&] { return launcher_.opened.size() == 1; }));
    EXPECT_TRUE(launcher_.opened.front().toString().contains(QLatin1String("/__standin/checkout/")));
    EXPECT_TRUE(test::waitUntil([&] {
        return snackText() == translate(QStringLiteral("ui.billing_screen.ouverture_de_la_page_de"),
                                        {{QStringLiteral("packName"), QStringLiteral("l'abonnement Confort")}});
    }));
    EXPECT_EQ(ModalCard::current(window_.get(), "promoCodeDialog"), nullptr);

    const auto bodies = requestsTo("/billing/checkout");
    // Three refused codes and the accepted attempt without one: each dialog answer sends exactly
    // one request.
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[0]["body"], nlohmann::json({{"packId", "confort"}, {"promoCode", "FAUX"}})) << "sent trimmed";
    EXPECT_EQ(bodies[1]["body"], nlohmann::json({{"packId", "confort"}, {"promoCode", "ami"}})) << "case kept";
    EXPECT_EQ(bodies[3]["body"], nlohmann::json({{"packId", "confort"}})) << "an empty field sends no code";
    EXPECT_FALSE(screen->isProcessing());
}

TEST_F(BillingUiTest, CancellingThePromoDialogEndsThePurchaseQuietly) {
    container();
    BillingScreen* screen = showBilling();
    standin_->clearRequests();
    screen->buyPack(QStringLiteral("instant"), QStringLiteral("l'offre Instant"));
    answerPromo(std::nullopt);
    // Leaves time for a request that should not come; checking at once would pass even if one were
    // about to be sent.
    QTest::qWait(100);
    EXPECT_TRUE(requestsTo("/billing/checkout").empty());
    EXPECT_TRUE(launcher_.opened.isEmpty());
    EXPECT_EQ(ModalCard::current(window_.get(), "promoCodeDialog"), nullptr);
}

TEST_F(BillingUiTest, OfferAndCancelButtonsAreDisabledWhileTheCheckoutIsBeingCreated) {
    // The cancel button exists only with a running subscription, and the loop below expects to
    // find it.
    setProfile({{"plan", "confort"}, {"subscriptionId", "sub_1"}});
    // The checkout reply is held back until release(), which keeps the screen in its processing
    // state for as long as the checks need.
    standin_->script({{"path", "/billing/checkout"}, {"hang", true}});
    container();
    BillingScreen* screen = showBilling();
    click("offerInstantButton");
    answerPromo(QString());
    ASSERT_TRUE(test::waitUntil([&] { return screen->isProcessing(); }));
    for (const char* name : {"offerInstantButton", "offerComfortButton", "offerProButton", "cancelSubscriptionButton"}) {
        ASSERT_NE(find<QPushButton>(name), nullptr) << name;
        EXPECT_FALSE(find<QPushButton>(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(find("busyLayer")->isVisible());
    // A second purchase cannot start, not even from code.
    screen->buyPack(QStringLiteral("instant"), QStringLiteral("x"));
    // While a purchase is running buyPack returns without opening the dialog, so the guard does
    // not depend on the disabled buttons alone.
    EXPECT_EQ(ModalCard::current(window_.get(), "promoCodeDialog"), nullptr);
    // Ends the held request. Whatever its result, the screen must leave the processing state, hide
    // the busy layer and enable the offers again.
    standin_->release();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isProcessing(); }));
    EXPECT_FALSE(find("busyLayer")->isVisible());
    EXPECT_TRUE(find<QPushButton>("offerInstantButton")->isEnabled());
}

TEST_F(BillingUiTest, TheBalanceIsReloadedWhenTheApplicationComesBack) {
    container();
    showBilling();
    // Waits for both initial loads before counting. If the second one came in later, it would be
    // taken for a reload caused by the activation.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/billing/info").size() >= 2; }))
        << "the first load, then the refresh after the first frame";
    const std::size_t before = requestsTo("/billing/info").size();
    setProfile({{"credits", 42}});
    // Takes the instance held by the container, which is the one the screen listens to; the events
    // are handed in directly because no real window focus changes here.
    AppLifecycle& lifecycle = *container_->read(appLifecycleProvider);
    lifecycle.handle(DesktopEvent::ApplicationDeactivated);
    QTest::qWait(50);
    EXPECT_EQ(requestsTo("/billing/info").size(), before) << "leaving does not reload";
    lifecycle.handle(DesktopEvent::ApplicationActivated);
    // Equality, not at least: coming back must cause one reload, not several.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/billing/info").size() == before + 1; }));
    ASSERT_TRUE(test::waitUntil([&] {
        // The label holds rich text, so the figure is looked for between the end of one tag and
        // the start of the next. This also rules out a longer number that merely contains 42.00.
        auto* label = find<QLabel>("balanceValue");
        return label != nullptr && label->text().contains(QLatin1String(">42.00<"));
    }));
}

TEST_F(BillingUiTest, LayoutsShowTheirDecimalsAndNotAvailableDates) {
    standin_->control("PUT", std::string("/__standin/billing/") + kUid,
                      {{"profile", {{"credits", 10}, {"plan", "confort"}, {"cancelAtPeriodEnd", true}}},
                       {"consumptions", {{{"title", "Contrat"}, {"cost", 1.25}, {"anchoringType", "fullArchive"}, {"timestamp", 0}}}},
                       {"purchases", {{{"creditsAdded", 3}, {"amountPaidEur", 49}, {"timestamp", 0}}}}});
    // The same cost of 1.25 is shown with two decimals on the narrow layout and with one on the
    // wide layout, where the tie rounds away from zero to -1.3. An empty third member selects the
    // fixed wording of the wide layout.
    for (const auto& [size, cost, kind] : {std::tuple{QSize(390, 844), "-1.25 TWK", "ui.billing_mobile_layout.archive_complete"},
                                           std::tuple{QSize(1280, 800), "-1.3 TWK", ""}}) {
        SCOPED_TRACE(size.width());
        container();
        showBilling(size);
        EXPECT_EQ(find<QLabel>("consumptionCost")->text(), QString::fromLatin1(cost));
        const QString details = find<QLabel>("consumptionDetails")->text();
        EXPECT_TRUE(details.endsWith(*kind ? translate(QString::fromLatin1(kind)) : QStringLiteral("Preuve & Fichier")))
            << details.toStdString();
        EXPECT_TRUE(find<QLabel>("balanceValue")->text().contains(QLatin1String(">10.00<")));
        // U+200E is an invisible left-to-right mark that keeps sign, number and unit in order. It
        // is taken out so that the comparison covers the visible characters.
        EXPECT_EQ(find<QLabel>("purchaseCredits")->text().remove(QChar(0x200E)), QStringLiteral("+3 TWK"));
        EXPECT_EQ(find<QLabel>("purchaseAmount")->text().remove(QChar(0x200E)), QStringLiteral("49.00 €"));
        // No dates from the backend: nothing is made up.
        QWidget* start = find("rowStart");
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->findChild<QLabel*>(QStringLiteral("rowValue"))->text(), QStringLiteral("N/A"));
        EXPECT_TRUE(find<QLabel>("cancelledFooter")->text().contains(QLatin1String("N/A")));
        EXPECT_EQ(find<QPushButton>("cancelSubscriptionButton"), nullptr) << "no cancel button once cancelled";
        screen_.reset();
        // The window goes and pending work ends before the next round calls container(), which
        // would otherwise destroy the container under a live screen.
        window_.reset();
        test::drainBackgroundWork();
    }
}

TEST_F(BillingUiTest, TheHistoryTabSurvivesAChangeOfWidth) {
    container();
    showBilling(QSize(390, 844));
    auto* tabs = find<QTabBar>("historyTabs");
    // Moves away from the first tab, since a new layout starting at index 0 would otherwise look
    // as if it had kept the choice.
    tabs->setCurrentIndex(1);
    window_->resize(1280, 800);
    ASSERT_TRUE(test::waitUntil([&] { return find<BillingDesktopLayout>("billingDesktopLayout") != nullptr; }));
    // Searches inside the new layout, because the tab bar of the replaced one can still be a child
    // of the window and would answer with its own index.
    EXPECT_EQ(find<BillingDesktopLayout>("billingDesktopLayout")->findChild<QTabBar*>(QStringLiteral("historyTabs"))->currentIndex(), 1);
}

TEST_F(BillingUiTest, CancellationDialogWithoutPeriodEndAndItsOutcome) {
    // A subscription without a period end: the dialog must still open, with N/A in place of the
    // date.
    setProfile({{"plan", "confort"}, {"subscriptionId", "sub_42"}});
    container();
    showBilling();
    click("cancelSubscriptionButton");
    ASSERT_TRUE(test::waitUntil([&] { return ModalCard::current(window_.get(), "cancelSubscriptionDialog") != nullptr; }));
    EXPECT_TRUE(find<QLabel>("cancelEndDate")->text().contains(QLatin1String("N/A")));
    click("keepSubscription");
    QTest::qWait(50);
    EXPECT_TRUE(requestsTo("/billing/cancel-subscription").empty()) << "keeping sends nothing";

    click("cancelSubscriptionButton");
    ASSERT_TRUE(test::waitUntil([&] { return ModalCard::current(window_.get(), "cancelSubscriptionDialog") != nullptr; }));
    click("confirmCancellation");
    ASSERT_TRUE(test::waitUntil(
        [&] { return snackText() == translate(QStringLiteral("ui.billing_screen.votre_abonnement_a_ete_resilie")); }));
    // The footer comes from the backend state loaded after the cancellation, not from the click,
    // so it can appear later than the message.
    ASSERT_TRUE(test::waitUntil([&] { return find("cancelledFooter") != nullptr; })) << "the refreshed state shows it";
}

TEST_F(BillingUiTest, TheQuoteEmailOpensTheMailProgramWithTheExactAddress) {
    container();
    showBilling();
    click("offerProButton");
    // No wait is needed, as the launcher is called within the click itself.
    ASSERT_EQ(launcher_.opened.size(), 1);
    // Compares the encoded bytes. The readable form of a QUrl decodes some escapes and could hide
    // a difference in what the mail program receives.
    EXPECT_EQ(launcher_.opened.front().toEncoded(), quoteRequestMailto(supportAddress()).toUtf8());
    launcher_.available = false;
    click("offerProButton");
    EXPECT_EQ(snackText(), translate(QStringLiteral("ui.billing_screen.impossible_d_ouvrir_votre_application")));
}

TEST_F(BillingUiTest, AHungBackendGivesTheGenericFailureAfterThirtySeconds) {
    // Time stands still until advance() is called, so the thirty seconds cost no real waiting and
    // their edge can be hit exactly.
    auto clock = std::make_shared<ManualClock>();
    container(clock);
    BillingScreen* screen = showBilling();
    Q_UNUSED(screen);
    auto controller = container_->read(billingControllerProvider);
    // The screen's own refreshes (first frame, window focus) must be over, or
    // the one below joins one of them and may be answered before the route hangs.
    QTest::qWait(150);
    ASSERT_TRUE(test::waitUntil([&] { return !controller->isLoading(); }));
    // The prefix matches every path, so each call made from here on stays unanswered and can end
    // only by its deadline.
    standin_->script({{"pathPrefix", "/"}, {"hang", true}});

    controller->refresh();
    // The call has to be under way before the clock moves, as a deadline counts from its own
    // start. The same short wait comes before each advance below.
    QTest::qWait(100);
    EXPECT_TRUE(controller->isLoading());
    // Steps to 29 seconds, where the call must still be loading, and then by one more to 30, where
    // it must have failed. Together the two checks fix the limit from both sides.
    clock->advance(std::chrono::seconds(29));
    QTest::qWait(50);
    EXPECT_TRUE(controller->isLoading()) << "not before the time is up";
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return controller->phase() == BillingController::Phase::Error; }));
    ASSERT_TRUE(test::waitUntil([&] { return find("billingError") != nullptr; })) << "the error view with its retry";

    auto purchase = controller->purchasePack("instant", "");
    QTest::qWait(50);
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(test::waitUntil([&] { return purchase.isFinished(); }));
    // The result holds an error code when the purchase failed; a timeout gives the same code as
    // any other failed checkout, so the user sees the general message.
    EXPECT_EQ(purchase.result(), std::optional<std::string>("checkout_failed"));

    auto cancel = controller->cancelSubscription();
    QTest::qWait(50);
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(test::waitUntil([&] { return cancel.isFinished(); }));
    EXPECT_FALSE(cancel.result());

    auto api = container_->read(referralApiProvider);
    auto summary = api->summary();
    auto apply = api->apply("CODE");
    auto activate = api->activate();
    QTest::qWait(50);
    clock->advance(std::chrono::seconds(30));
    // All three calls started at the same clock time, so a single advance ends them together.
    ASSERT_TRUE(test::waitUntil([&] { return summary.isFinished() && apply.isFinished() && activate.isFinished(); }));
    // The same timeout surfaces in three ways: the summary passes the exception on, applying a
    // code turns it into a failed outcome, and activation gives no result. Callers have to handle
    // each form.
    EXPECT_THROW(summary.waitForFinished(), AccountCallTimedOut);
    EXPECT_EQ(apply.result().outcome, ReferralApplyOutcome::failed);
    EXPECT_FALSE(activate.result().has_value());
    standin_->release();
}

// ---- referral

TEST_F(BillingUiTest, ApplyingCodesGivesEachOutcome) {
    container();
    auto api = container_->read(referralApiProvider);
    // The friend's code, and our own.
    const std::string friendCode = standin_->control("GET", std::string("/__standin/referral/") + kOtherUid)["code"];
    const std::string ownCode = standin_->control("GET", std::string("/__standin/referral/") + kUid)["code"];
    // Blocks the test until the answer is there, so the calls run one after the other and each
    // sees the backend state left by the one before.
    auto applied = [&](const std::string& code) {
        auto f = api->apply(code);
        EXPECT_TRUE(test::waitUntil([&] { return f.isFinished(); }));
        return f.result();
    };
    // The refusals come first on purpose: once the friend's code has been accepted, a further
    // attempt answers alreadyApplied.
    EXPECT_EQ(applied(ownCode).outcome, ReferralApplyOutcome::ownCode);
    EXPECT_EQ(applied("NOPE").outcome, ReferralApplyOutcome::invalidCode);
    // The stand-in compares codes exactly: a blank in front makes another code.
    EXPECT_EQ(applied(" " + friendCode).outcome, ReferralApplyOutcome::invalidCode) << "sent untrimmed";
    const ReferralApplyResult ok = applied(friendCode);
    EXPECT_EQ(ok.outcome, ReferralApplyOutcome::applied);
    EXPECT_TRUE(ok.granted);
    EXPECT_EQ(ok.credited, 2);
    EXPECT_EQ(applied(friendCode).outcome, ReferralApplyOutcome::alreadyApplied);
    // Replaces a single reply, after which the route behaves normally again. The HTML body shows
    // that the status is enough and the text is not parsed.
    standin_->script({{"path", "/referral/apply"}, {"status", 429}, {"body", "<html>"}, {"contentType", "text/html"}, {"times", 1}});
    EXPECT_EQ(applied(friendCode).outcome, ReferralApplyOutcome::rateLimited);
    standin_->script({{"path", "/referral/apply"}, {"status", 503}, {"body", "<html>"}, {"contentType", "text/html"}, {"times", 1}});
    EXPECT_EQ(applied(friendCode).outcome, ReferralApplyOutcome::unavailable);
    standin_->script({{"path", "/referral/apply"}, {"status", 500}, {"body", "<html>"}, {"contentType", "text/html"}, {"times", 1}});
    // A 500 with an HTML body makes the decoder throw; the client catches that and reports it as a
    // failed outcome, so the future itself holds a result.
    EXPECT_EQ(applied(friendCode).outcome, ReferralApplyOutcome::failed);

    // Messages, with the count whole or fractional.
    EXPECT_EQ(referralApplyMessage({ReferralApplyOutcome::applied, true, 3}),
              translate(QStringLiteral("referral.applied_granted"), {{QStringLiteral("count"), QStringLiteral("3")}}));
    // The amount selects the message, not the granted flag: 2.5 credits with the flag off still
    // name the count, and an amount of 0 falls back to the plain text.
    EXPECT_EQ(referralApplyMessage({ReferralApplyOutcome::applied, false, 2.5}),
              translate(QStringLiteral("referral.applied_granted"), {{QStringLiteral("count"), QStringLiteral("2.5")}}));
    EXPECT_EQ(referralApplyMessage({ReferralApplyOutcome::applied, false, 0}), translate(QStringLiteral("referral.applied")));
    EXPECT_EQ(referralApplyMessage(ReferralApplyResult::of(ReferralApplyOutcome::rateLimited)),
              translate(QStringLiteral("referral.error_rate_limited")));
}

TEST_F(BillingUiTest, SummaryFailuresAndTheExpiredEntry) {
    // The limit is one second after the epoch, so it has long passed. Eligibility is off without a
    // reason, and the pending count is zero, to reach the fallback text and the hidden line.
    standin_->control("POST", std::string("/__standin/referral/") + kUid,
                      {{"canApplyUntil", 1000}, {"freeCreditsEligible", false}, {"pendingReferrals", 0}});
    container();
    show(new ReferralScreen(*container_));
    ASSERT_TRUE(test::waitUntil([&] { return find("referralCode") != nullptr; }));
    EXPECT_EQ(find("applyCodeEntry"), nullptr) << "the time to apply a code has passed";
    // A zero pending count has no widget at all, unlike the rewarded count, which is displayed
    // even when it is 0.
    EXPECT_EQ(find("pendingCount"), nullptr);
    EXPECT_TRUE(find<QLabel>("ineligibleText")->text().contains(translate(QStringLiteral("referral.reason_unknown"))));
    EXPECT_TRUE(find<QLabel>("rewardedCount")->text().contains(QLatin1String("0")));

    // Only one reply is replaced, so each reload below meets its own scripted status.
    standin_->script({{"path", "/referral/me"}, {"status", 503}, {"body", "{}"}, {"times", 1}});
    static_cast<ReferralScreen*>(find("ReferralScreen"))->reload();
    ASSERT_TRUE(test::waitUntil([&] { return find("referralMessage") != nullptr; }));
    EXPECT_EQ(find("referralMessage")->findChild<QLabel*>(QStringLiteral("message"))->text(),
              translate(QStringLiteral("referral.unavailable")));
    EXPECT_EQ(find("referralMessage")->findChild<QPushButton*>(QStringLiteral("referralRetry")), nullptr)
        << "unavailable has no retry";
    // Unlike 503, a 500 is shown with a retry button. The script is used up by this reload, so
    // pressing retry reaches the normal answer and brings the code back.
    standin_->script({{"path", "/referral/me"}, {"status", 500}, {"body", "{}"}, {"times", 1}});
    static_cast<ReferralScreen*>(find("ReferralScreen"))->reload();
    ASSERT_TRUE(test::waitUntil([&] { return find<QPushButton>("referralRetry") != nullptr; }));
    click("referralRetry");
    ASSERT_TRUE(test::waitUntil([&] { return find("referralCode") != nullptr; }));
}

TEST_F(BillingUiTest, TheCodeDialogAppliesAFriendsCodeAndReloads) {
    const std::string friendCode = standin_->control("GET", std::string("/__standin/referral/") + kOtherUid)["code"];
    // Puts the user back in a state where a code can be entered, whatever earlier tests applied,
    // with a limit one day ahead: 86400000 ms.
    standin_->control("POST", std::string("/__standin/referral/") + kUid,
                      {{"appliedCode", false}, {"canApplyUntil", QDateTime::currentMSecsSinceEpoch() + 86400000}});
    container();
    show(new ReferralScreen(*container_));
    ASSERT_TRUE(test::waitUntil([&] { return find("applyCodeEntry") != nullptr; }));
    // The entry is looked up as a plain widget, so it is clicked near its corner instead of
    // through click(), which handles push buttons only.
    QTest::mouseClick(find("applyCodeEntry"), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return find<QLineEdit>("referralCodeField") != nullptr; }));
    auto* field = find<QLineEdit>("referralCodeField");
    QTest::keyClicks(field, QStringLiteral("   "));
    click("codeApply");
    QTest::qWait(50);
    EXPECT_TRUE(requestsTo("/referral/apply").empty()) << "blanks only: nothing sent";
    field->clear();
    // Fourteen letters are typed and the last two are dropped by the field.
    QTest::keyClicks(field, QStringLiteral("ABCDEFGHIJKLMN"));
    EXPECT_EQ(field->text(), QStringLiteral("ABCDEFGHIJKL")) << "at most 12 characters";
    field->clear();
    QTest::keyClicks(field, QStringLiteral("nope"));
    click("codeApply");
    // The error label exists before it has anything to say, so the wait also asks for visibility.
    // The dialog stays open and its button is enabled again for another try.
    ASSERT_TRUE(test::waitUntil([&] { return find<QLabel>("codeError") && find<QLabel>("codeError")->isVisible(); }));
    EXPECT_EQ(find<QLabel>("codeError")->text(), translate(QStringLiteral("referral.error_invalid_code")));
    EXPECT_TRUE(find<QPushButton>("codeApply")->isEnabled());
    // Counted just before the successful attempt, so the later check shows that the refused codes
    // are not what caused the extra load.
    const std::size_t loads = requestsTo("/referral/me").size();
    field->clear();
    QTest::keyClicks(field, QString::fromStdString(friendCode));
    click("codeApply");
    ASSERT_TRUE(test::waitUntil([&] { return ModalCard::current(window_.get(), "referralCodeDialog") == nullptr; }));
    EXPECT_TRUE(test::waitUntil([&] {
        return snackText() == translate(QStringLiteral("referral.applied_granted"), {{QStringLiteral("count"), QStringLiteral("2")}});
    }));
    EXPECT_TRUE(test::waitUntil([&] { return requestsTo("/referral/me").size() == loads + 1; })) << "summary fetched again";
    EXPECT_TRUE(test::waitUntil([&] { return !requestsTo("/billing/info").empty(); })) << "credits were added";
}

TEST_F(BillingUiTest, ActivationFlagIsKeptPerUserAndAsksOnlyWhileMissing) {
    // A user of its own: the stand-in keeps its state for the whole suite.
    const std::string uid = "activation-" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    user_ = std::make_shared<FixedCurrentUser>(uid, standin_->issueIdToken(uid));
    container();
    auto api = container_->read(referralApiProvider);
    // Stands in for the stored settings. The map, the counter and the switch are captured by
    // reference and declared ahead of the service, so they outlive it.
    std::map<std::string, std::string> store;
    int writes = 0;
    bool failWrites = false;
    AccountActivationService service(
        *api, [&](const std::string& key) -> std::optional<std::string> {
            const auto it = store.find(key);
            return it == store.end() ? std::nullopt : std::optional(it->second);
        },
        [&](const std::string& key, const std::string& value) -> QFuture<void> {
            // Counted before the failure is produced, so the total covers attempts and not only
            // values that were stored.
            ++writes;
            if (failWrites) return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("disk full")));
            store[key] = value;
            return QtFuture::makeReadyFuture();
        });
    auto run = [&](const std::string& uid) {
        auto f = service.ensureActivated(uid);
        EXPECT_TRUE(test::waitUntil([&] { return f.isFinished(); }));
        return f;
    };
    const std::string key = AccountActivationService::key(uid);
    EXPECT_EQ(key, "account_activated_" + uid);

    // While the backend is not ready the answer is passed on, but no flag is written; a flag set
    // here would stop every later attempt for this user.
    standin_->control("PUT", "/__standin/referral-settings", {{"activationReady", false}});
    auto notReady = run(uid);
    ASSERT_TRUE(notReady.result().has_value());
    EXPECT_EQ(notReady.result()->status, "not_ready");
    EXPECT_EQ(store.count(key), 0u) << "not done: no flag";

    // A stored value other than true does not count as activated, so the backend is still asked.
    // The settings are then reset so that activation can succeed, leaving the write as the only
    // step that fails.
    store[key] = "false";
    standin_->control("PUT", "/__standin/referral-settings", nlohmann::json::object());
    failWrites = true;
    auto failed = run(uid);
    EXPECT_THROW(failed.waitForFinished(), std::runtime_error) << "a failed write ends with its error";
    failWrites = false;

    // After the failed write the flag is still not true, so one more request is expected, and its
    // already_activated answer is what finally gets the flag stored.
    const std::size_t asked = requestsTo("/account/activate").size();
    auto again = run(uid);
    ASSERT_TRUE(again.result().has_value());
    EXPECT_EQ(again.result()->status, "already_activated") << "the backend had activated it before the failed write";
    EXPECT_EQ(store[key], "true");
    EXPECT_EQ(requestsTo("/account/activate").size(), asked + 1);

    auto cached = run(uid);
    // An empty result means that there was nothing to ask, which callers must tell apart from a
    // not_ready answer.
    EXPECT_FALSE(cached.result().has_value());
    EXPECT_EQ(requestsTo("/account/activate").size(), asked + 1) << "flag set: nothing sent";
    // One attempt that failed and one that stored the flag; neither the not_ready answer nor the
    // cached run writes.
    EXPECT_EQ(writes, 2);
}

} // namespace
} // namespace tw
