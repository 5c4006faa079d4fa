// Screens of src/features/billing and src/features/referral.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/auth/AuthProviders.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/BillingService.h"
#include "features/billing/screens/BillingScreen.h"
#include "features/referral/ReferralApi.h"
#include "features/referral/ReferralProviders.h"
#include "features/referral/screens/ReferralScreen.h"
#include "features/shell/SidebarDestinations.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <chrono>
#include <map>
#include <mutex>

namespace tw::gallery {
namespace {

// Answers by path: a reply per path ending, held ones until released.
class RouteHttp final : public net::HttpClient {
public:
    // Billing and referral fill this with positional braces, in the order status, body, hold,
    // first status, so a reordered or inserted field would silently change what those lists mean.
    struct Route {
        int status = 200;
        std::string body = "{}";
        bool hold = false;
        std::optional<int> firstStatus; // the first request's answer, then as above
    };
    // Keyed by the ending of the URL. Fill it before the first request goes out, since the
    // builders write to it without taking the mutex.
    std::map<std::string, Route> routes;
    // One Hold is shared by the held routes of this client, so a single release at the end of a
    // scene lets them all go.
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();

    // Called from several workers at once: a screen and its provider may ask
    // for the same figures together.
    net::HttpResponse send(const net::HttpRequest& request) override {
        // A URL that matches no route keeps these defaults and is answered 200 with an empty JSON
        // object, not an error.
        Route route;
        int count = 0;
        {
            // The lock covers only the lookup and the count. Waiting on the hold while still
            // owning it would block the other workers, including those asking for a route that is
            // not held.
            const std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& [path, r] : routes) {
                if (request.url.size() >= path.size() &&
                    request.url.compare(request.url.size() - path.size(), path.size(), path) == 0) {
                    route = r;
                    // The post-increment yields the number of earlier requests for this path: 0
                    // for the first, 1 for the second.
                    count = seen_[path]++;
                }
            }
        }
        // This comes before the hold, so a first status is answered at once, with no body set,
        // even on a held route.
        if (route.firstStatus && count == 0) {
            net::HttpResponse first;
            first.status = *route.firstStatus;
            return first;
        }
        if (route.hold) hold->wait();
        net::HttpResponse response;
        response.status = route.status;
        response.body = route.body;
        return response;
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> seen_;
};

// Milliseconds since the epoch, moved by whole 24-hour days; a negative count lies in the past, so
// -3 gives now minus 259,200,000. The product is taken in 64 bits because 25 days already make
// 2,160,000,000, more than a 32-bit int holds.
std::int64_t daysFromNow(int days) {
    return QDateTime::currentMSecsSinceEpoch() + static_cast<std::int64_t>(days) * 86400000LL;
}

// Times are relative to now: consumptions lie 3, 4 and 5 days back, purchases 3 and 8. The last
// consumption has no title, so the untitled row is shown too. Mind the braces when editing:
// nlohmann turns a list made up only of pairs that start with a string into an object, and other
// lists into arrays.
nlohmann::json history() {
    const std::int64_t t = daysFromNow(-3);
    return {
        {"consumptions",
         {{{"title", "Contrat de prestation signé – version finale du 12 mars"}, {"anchoringType", "fullArchive"}, {"cost", 1.25}, {"timestamp", t}},
          {{"title", "Photos du dégât des eaux"}, {"anchoringType", "proofOnly"}, {"cost", 1}, {"timestamp", t - 86400000}},
          {{"anchoringType", "proofOnly"}, {"cost", 2.5}, {"timestamp", t - 2 * 86400000}}}},
        {"purchases",
         {{{"creditsAdded", 3}, {"amountPaidEur", 49}, {"timestamp", t}},
          {{"creditsAdded", 1}, {"amountPaidEur", 29}, {"timestamp", t - 5 * 86400000}}}},
    };
}

// What the fake backend answers for one billing scene and what is done to the screen afterwards.
// The scenes set the reply as the only positional value, so it has to stay the first field.
struct BillingSetup {
    nlohmann::json reply = nlohmann::json::object();
    int status = 200;
    // Keeps the billing figures unanswered until the scene ends, which is how the loading state
    // stays on screen.
    bool holdInfo = false;
    std::optional<int> firstInfoStatus;
    bool holdCheckout = false;
    // Together with the 400 below, checkout refuses the code by default; a scene that wants a
    // refused promo code only has to submit one.
    std::string checkoutReply = R"({"code":"promo_invalid"})";
    int checkoutStatus = 400;
    std::function<void(QWidget*)> act;
    bool refreshAgain = false; // one more refresh once shown, so its answer is the last
};

// The closure given to atEnd shares ownership of the fake, so it lives until the scene ends, when
// its hold is released for calls still waiting on it.
void signIn(Scene& scene) {
    auto auth = std::make_shared<FakeFirebaseAuth>();
    auth->user = firebase::AuthUser{"gallery-user", std::string("camille.durand@example.fr"), true, {}};
    scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
    scene.atEnd([auth] { auth->hold->release(); });
}

// The host only has to make a complete URL, because RouteHttp compares endings. The second
// callback returns no value.
std::shared_ptr<net::BackendRequestBuilder> requests() {
    return std::make_shared<net::BackendRequestBuilder>([] { return std::string("https://backend.example"); },
                                                        [] { return std::optional<std::string>(); });
}

// The setup is captured by copy and the HTTP fake is made inside the closure, so a scene built
// twice starts with fresh request counts. The overrides are registered before the screen is made
// from the scene's container.
Builder billing(BillingSetup setup) {
    return [setup](Scene& scene) -> QWidget* {
        signIn(scene);
        auto http = std::make_shared<RouteHttp>();
        http->routes["/billing/info"] = {setup.status, setup.reply.dump(), setup.holdInfo, setup.firstInfoStatus};
        http->routes["/billing/checkout"] = {setup.checkoutStatus, setup.checkoutReply, setup.holdCheckout, std::nullopt};
        scene.override(overrideWith(billingControllerProvider, [http](Ref&) {
            auto service = std::make_shared<BillingService>(std::make_shared<FixedCurrentUser>("gallery-user", "t"), http, requests());
            return std::make_shared<BillingController>(service, BillingController::UrlOpener{});
        }));
        // A worker blocked in send() can return only after this release; without it a held scene
        // would leave that thread waiting.
        scene.atEnd([http] { http->hold->release(); });
        if (setup.refreshAgain) {
            // A plain pointer, valid because the callback runs while the scene is still on show.
            Scene* shown = &scene;
            scene.afterShown([shown](QWidget*) {
                (void)shown->container().read(billingControllerProvider)->refresh();
                // qWait keeps the event loop running, so the answer to the refresh can reach the
                // screen before the picture is taken.
                QTest::qWait(300);
            });
        }
        if (setup.act) scene.afterShown(setup.act);
        return makeBillingScreen(scene.container());
    };
}

// Without history the consumptions and purchases keys are absent altogether, which is not the same
// reply as two empty arrays.
nlohmann::json withProfile(nlohmann::json profile, bool withHistory = true) {
    nlohmann::json reply = withHistory ? history() : nlohmann::json::object();
    reply["profile"] = std::move(profile);
    return reply;
}

// Unlike a plain sleep, qWait goes on handling events, so dialogs, timers and replies make
// progress meanwhile.
void settleFor(int ms) {
    QTest::qWait(ms);
}

// The search starts at the window, not at the screen, so that buttons of a dialog laid over the
// screen are found as well. Gives null when no button has that object name; callers test for it.
QPushButton* button(QWidget* screen, const char* name) {
    return screen->window()->findChild<QPushButton*>(QString::fromLatin1(name));
}

// If the offer button is absent the click is skipped, and callers that look for the promo field
// then find none and type nothing.
void openPromoDialog(QWidget* screen) {
    if (auto* buy = button(screen, "offerComfortButton")) QTest::mouseClick(buy, Qt::LeftButton);
    settleFor(50);
}

// Scenes give status, summary and hold by position, so keep that order. An unset summary is JSON
// null and would be sent as the text null, so the failing scenes pass an empty object.
struct ReferralSetup {
    int status = 200;
    nlohmann::json summary;
    bool hold = false;
    int applyStatus = 400;
    // The default refusal fits the code_refused scene, which types the very code that
    // summaryJson() gives as the user's own.
    std::string applyReply = R"({"reason":"own_code"})";
    std::function<void(QWidget*)> act;
};

// A key is left out rather than sent as null: canApplyUntil appears only when a code can still be
// applied, 6 days ahead, and freeCreditsEligible disappears when eligible is nullopt. Passing
// false does send it, as false.
nlohmann::json summaryJson(bool canApply, bool pending, std::optional<bool> eligible = true) {
    nlohmann::json s = {{"code", "TW8F3K2Q"},
                        {"shareUrl", "https://tarnwick.app/r/TW8F3K2Q"},
                        {"rewardedReferrals", 3},
                        {"pendingReferrals", pending ? 2 : 0}};
    if (canApply) s["canApplyUntil"] = daysFromNow(6);
    if (eligible) s["freeCreditsEligible"] = *eligible;
    return s;
}

// Works like billing() but without signIn(), since the API is handed its user directly. The system
// clock agrees with daysFromNow(), so the deadline in the summary is really ahead. Only the
// summary can be held; apply is answered at once.
Builder referral(ReferralSetup setup) {
    return [setup](Scene& scene) -> QWidget* {
        auto http = std::make_shared<RouteHttp>();
        http->routes["/referral/me"] = {setup.status, setup.summary.dump(), setup.hold, std::nullopt};
        http->routes["/referral/apply"] = {setup.applyStatus, setup.applyReply, false, std::nullopt};
        scene.override(overrideWith(referralApiProvider, [http](Ref&) {
            return std::make_shared<ReferralApi>(std::make_shared<FixedCurrentUser>("gallery-user", "t"), http, requests(),
                                                 Clock::system());
        }));
        scene.atEnd([http] { http->hold->release(); });
        if (setup.act) scene.afterShown(setup.act);
        return new ReferralScreen(scene.container());
    };
}

void openCodeDialog(QWidget* screen, const char* typed, bool apply) {
    if (auto* entry = screen->findChild<QWidget*>(QStringLiteral("applyCodeEntry"))) {
        // Clicks near the top left corner; with no point given, QTest would click the centre.
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(20, 20));
    }
    settleFor(50);
    auto* field = screen->window()->findChild<QLineEdit*>(QStringLiteral("referralCodeField"));
    // No field means the dialog did not open, for instance because the entry is not offered; the
    // scene then stays as it is.
    if (field == nullptr) return;
    QTest::keyClicks(field, QString::fromLatin1(typed));
    if (apply) {
        if (auto* b = button(screen, "codeApply")) QTest::mouseClick(b, Qt::LeftButton);
        settleFor(200);
    }
}

void install(Gallery& g) {
    const nlohmann::json comfort = {{"credits", 12.5},
                                    {"storageUsedBytes", 1572864},
                                    {"storageLimitBytes", 5368709120LL},
                                    {"plan", "confort"},
                                    {"subscriptionId", "sub_1PqRsTuVwXyZ"},
                                    {"subscriptionStart", daysFromNow(-20)},
                                    {"subscriptionPeriodEnd", daysFromNow(10)}};
    g.add("billing_screen", "default", billing({withProfile({{"credits", 10}, {"storageUsedBytes", 734003200}})}));
    g.add("billing_screen", "subscribed", billing({withProfile(comfort)}));
    // A copy, so the changes for the pro plan leave comfort as it was for the scenes further down.
    nlohmann::json pro = comfort;
    pro["plan"] = "pro";
    pro["cancelAtPeriodEnd"] = true;
    pro["storageLimitBytes"] = 1610612736LL;
    g.add("billing_screen", "pro_cancelled", billing({withProfile(pro)}));
    nlohmann::json undated = {{"credits", 3}, {"plan", "confort"}, {"storageLimitBytes", 524288000}};
    g.add("billing_screen", "subscription_without_dates", billing({withProfile(undated, false)}));
    g.add("billing_screen", "empty_history", billing({withProfile({{"credits", 0}}, false)}));
    BillingSetup purchasesTab{withProfile(comfort)};
    purchasesTab.act = [](QWidget* screen) {
        for (auto* bar : screen->findChildren<QTabBar*>(QStringLiteral("historyTabs"))) bar->setCurrentIndex(1);
        settleFor(20);
    };
    g.add("billing_screen", "purchases_tab", billing(purchasesTab));
    BillingSetup loading;
    loading.holdInfo = true;
    g.add("billing_screen", "loading", billing(loading));
    BillingSetup failed;
    failed.status = 500;
    // The first load and the screen's refresh overlap; a last refresh makes the failure the final answer.
    failed.refreshAgain = true;
    g.add("billing_screen", "error", billing(failed));

    BillingSetup promo{withProfile(comfort)};
    promo.act = [](QWidget* screen) { openPromoDialog(screen); };
    g.add("billing_screen", "promo_dialog", billing(promo));
    // The checkout answer is held, so the screen stays busy after the click, and a short wait is
    // enough. The refused scene below waits 300 ms instead, because there the answer has to
    // arrive.
    BillingSetup busy{withProfile(comfort)};
    busy.holdCheckout = true;
    busy.act = [](QWidget* screen) {
        openPromoDialog(screen);
        if (auto* field = screen->window()->findChild<QLineEdit*>(QStringLiteral("promoCodeField"))) {
            QTest::keyClicks(field, QStringLiteral("BIENVENUE"));
        }
        if (auto* go = button(screen, "promoContinue")) QTest::mouseClick(go, Qt::LeftButton);
        settleFor(50);
    };
    g.add("billing_screen", "processing", billing(busy));
    BillingSetup refused{withProfile(comfort)};
    refused.act = [](QWidget* screen) {
        openPromoDialog(screen);
        if (auto* field = screen->window()->findChild<QLineEdit*>(QStringLiteral("promoCodeField"))) {
            QTest::keyClicks(field, QStringLiteral("NOEL2026"));
        }
        if (auto* go = button(screen, "promoContinue")) QTest::mouseClick(go, Qt::LeftButton);
        settleFor(300);
    };
    g.add("billing_screen", "promo_refused", billing(refused));
    BillingSetup cancel{withProfile(comfort)};
    cancel.act = [](QWidget* screen) {
        if (auto* b = button(screen, "cancelSubscriptionButton")) QTest::mouseClick(b, Qt::LeftButton);
        settleFor(50);
    };
    g.add("billing_screen", "cancel_dialog", billing(cancel));
    // Has a subscription id but no period end, so the cancel dialog must do without a date.
    nlohmann::json undatedCancel = {{"credits", 3}, {"plan", "confort"}, {"subscriptionId", "sub_1"}};
    BillingSetup cancelUndated{withProfile(undatedCancel, false)};
    cancelUndated.act = cancel.act;
    g.add("billing_screen", "cancel_dialog_without_date", billing(cancelUndated));

    g.add("referral_screen", "default", referral({200, summaryJson(true, true)}));
    g.add("referral_screen", "nothing_to_apply", referral({200, summaryJson(false, false)}));
    ReferralSetup ineligible{200, summaryJson(false, false, false)};
    ineligible.summary["ineligibleReason"] = "phone_reused";
    g.add("referral_screen", "ineligible", referral(ineligible));
    g.add("referral_screen", "loading", referral({200, summaryJson(true, true), true}));
    g.add("referral_screen", "unavailable", referral({503, nlohmann::json::object()}));
    g.add("referral_screen", "error", referral({500, nlohmann::json::object()}));
    ReferralSetup dialog{200, summaryJson(true, false)};
    dialog.act = [](QWidget* screen) { openCodeDialog(screen, "ami2026", false); };
    g.add("referral_screen", "code_dialog", referral(dialog));
    ReferralSetup refusedCode{200, summaryJson(true, false)};
    refusedCode.act = [](QWidget* screen) { openCodeDialog(screen, "TW8F3K2Q", true); };
    g.add("referral_screen", "code_refused", referral(refusedCode));
}

} // namespace
} // namespace tw::gallery

// install() is in an unnamed namespace and can be named only within this source file, so the
// registration has to stay here.
TW_GALLERY_SCREENS(billing, tw::gallery::install);
