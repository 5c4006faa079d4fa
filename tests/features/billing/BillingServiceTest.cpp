#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/BillingService.h"
#include "features/file_management/data/StrictJson.h"
#include "support/StandinSuite.h"
#include "support/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace tw {
namespace {

using test::await;
constexpr const char* kUid = "billing-user";

// Returns a copy of the error so that its key and arguments can be examined after the catch. When
// nothing is thrown, the failure is recorded and a placeholder error is returned, so the caller's
// comparison still has a value to work on. An exception of another type passes through to the
// test.
template <typename F>
BillingError billingErrorOf(F call) {
    try {
        call();
    } catch (const BillingError& e) {
        return e;
    }
    ADD_FAILURE() << "no BillingError";
    return BillingError("none");
}

class BillingTest : public test::StandinSuite {
protected:
    void SetUp() override {
        StandinSuite::SetUp();
        // An empty record replaces whatever an earlier test left. The checkout test relies on this
        // when it counts from a balance of 10.
        standin_->control("PUT", std::string("/__standin/billing/") + kUid, nlohmann::json::object());
        user_ = std::make_shared<FixedCurrentUser>(kUid, standin_->issueIdToken(kUid));
        base_ = standin_->baseUrl();
    }
    std::shared_ptr<BillingService> service(std::shared_ptr<CurrentUser> user = nullptr) {
        // The address is copied into the builder's function, so a service keeps the base it was
        // built with. A test that changes base_ affects only the services it creates afterwards.
        const std::string base = base_;
        return std::make_shared<BillingService>(
            user ? user : user_, std::make_shared<net::CurlHttpClient>(),
            std::make_shared<net::BackendRequestBuilder>([base] { return base; },
                                                         [] { return std::optional<std::string>(); }));
    }

    // Loading starts with construction, so a reply meant for the first load must be scripted
    // before this call, and one meant for a later action after it.
    std::unique_ptr<BillingController> controller(BillingController::UrlOpener opener = {}) {
        auto c = std::make_unique<BillingController>(service(), std::move(opener));
        // EXPECT is needed here because ASSERT returns without a value, which does not compile in
        // a function that returns a pointer.
        EXPECT_TRUE(test::waitUntil([&] { return !c->isLoading(); }));
        return c;
    }

    // The reply is served the given number of times for this method and path. A leftover one would
    // answer a later call, so tests must make as many calls as they script.
    void script(const std::string& method, const std::string& path, int status, const nlohmann::json& body,
                int times = 1) {
        standin_->script({{"method", method}, {"path", path}, {"status", status}, {"body", body}, {"times", times}});
    }

    void setProfile(const nlohmann::json& members) {
        standin_->control("POST", std::string("/__standin/billing/") + kUid + "/profile", members);
    }

    std::shared_ptr<FixedCurrentUser> user_;
    std::string base_;
};

TEST_F(BillingTest, InfoCarriesTheHeadersInOrderAndReadsTheAccount) {
    setProfile({{"credits", 42.5}, {"storageUsedBytes", 1000}, {"storageLimitBytes", 2000}});
    const BillingInfo info = service()->getBillingInfo("Sans titre");
    EXPECT_EQ(info.profile.credits, 42.5);
    EXPECT_EQ(info.profile.storageUsedBytes, 1000);
    EXPECT_EQ(info.profile.storageLimitBytes, 2000);

    const auto log = standin_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "GET");
    EXPECT_EQ(log[0]["path"], "/billing/info");
    EXPECT_EQ(log[0]["auth"], "valid");
    // Only these three names are kept, so headers that the HTTP library adds in between do not
    // disturb the comparison; their relative order is what must hold.
    std::vector<std::string> order;
    for (const auto& name : log[0]["headerOrder"]) {
        if (name == "authorization" || name == "x-firebase-appcheck" || name == "x-app-platform") order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"authorization", "x-firebase-appcheck", "x-app-platform"}));
    EXPECT_EQ(log[0]["headers"]["x-firebase-appcheck"], "") << "no App Check token is sent as an empty header";
    EXPECT_EQ(log[0]["headers"]["x-app-platform"], "macos");
}

TEST_F(BillingTest, OneTrailingSlashOfTheBaseIsRemoved) {
    // With one slash the base loses it and the path is "/billing/info". With two, one stays and
    // joins the path's own slash, giving "//billing/info".
    for (const std::string suffix : {"/", "//"}) {
        standin_->clearRequests();
        base_ = standin_->baseUrl() + suffix;
        const std::string expected = suffix == "/" ? "/billing/info" : "//billing/info";
        try {
            service()->getBillingInfo("");
        } catch (const std::exception&) {
            // A path with a double slash may be refused; the path sent is what counts.
        }
        const auto log = standin_->requests();
        ASSERT_EQ(log.size(), 1u) << suffix;
        EXPECT_EQ(log[0]["path"], expected) << suffix;
    }
}

TEST_F(BillingTest, FailuresOfTheInfoCall) {
    script("GET", "/billing/info", 503, {{"error", "down"}});
    const BillingError status = billingErrorOf([&] { service()->getBillingInfo(""); });
    EXPECT_EQ(status.key(), BillingService::kLoadFailedKey);
    EXPECT_EQ(test::argOf(status.args(), "statusCode"), "503");

    // One fractional value in a byte count discards the whole reply, even though the status is
    // 200. It surfaces as a type error, not as the load failure used for a bad status.
    script("GET", "/billing/info", 200, {{"profile", {{"storageUsedBytes", 1.5}}}});
    EXPECT_THROW(service()->getBillingInfo(""), JsonTypeError);
    script("GET", "/billing/info", 200, "not json");
    EXPECT_THROW(service()->getBillingInfo(""), nlohmann::json::exception);

    // Cleared so that the check for an empty log below covers only the signed-out calls.
    standin_->clearRequests();
    auto nobody = std::make_shared<FixedCurrentUser>();
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { service(nobody)->getBillingInfo(""); },
             [&] { service(nobody)->createCheckoutSession("pack_pro", ""); },
             [&] { service(nobody)->cancelSubscription(); }}) {
        EXPECT_EQ(billingErrorOf(call).key(), BillingService::kNotSignedInKey);
    }
    EXPECT_TRUE(standin_->requests().empty()) << "nothing is sent without a signed-in user";
}

TEST_F(BillingTest, CheckoutSendsTheTrimmedPromoAndReadsTheAddress) {
    const std::string url = service()->createCheckoutSession("pack_pro", "  SPRING  ");
    EXPECT_EQ(url.rfind(standin_->baseUrl() + "/__standin/checkout/", 0), 0u) << url;
    const auto log = standin_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["body"], (nlohmann::json{{"packId", "pack_pro"}, {"promoCode", "SPRING"}}));
    std::vector<std::string> order;
    for (const auto& name : log[0]["headerOrder"]) {
        if (name == "content-type" || name == "authorization" || name == "x-firebase-appcheck") order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"content-type", "authorization", "x-firebase-appcheck"}));

    // Paying on the stand-in's page credits the account.
    const std::string id = url.substr(url.rfind('/') + 1);
    standin_->control("POST", "/__standin/checkout/" + id);
    // 10 is the balance before paying and 50 is what the pack adds.
    EXPECT_EQ(service()->getBillingInfo("").profile.credits, 10.0 + 50.0);
}

TEST_F(BillingTest, CheckoutRefusalsAndBadAddresses) {
    standin_->control("POST", "/__standin/billing-promo-errors", {{"USED", "promo_already_used"}});
    try {
        service()->createCheckoutSession("pack_pro", "USED");
        ADD_FAILURE() << "no refusal";
    } catch (const CheckoutException& e) {
        EXPECT_EQ(e.code(), "promo_already_used");
    }
    struct Case {
        int status;
        nlohmann::json body;
        const char* code;
    };
    // The code is taken from the body whatever the status: 400 with a numeric code and 500 with
    // markup both end as checkout_failed, while an empty text code is kept.
    const Case refusals[] = {{400, {{"code", "promo_invalid"}}, "promo_invalid"},
                             {500, "<html>oops</html>", "checkout_failed"},
                             {400, {{"code", ""}}, ""},
                             {400, {{"code", 7}}, "checkout_failed"}};
    for (const Case& c : refusals) {
        script("POST", "/billing/checkout", c.status, c.body);
        try {
            service()->createCheckoutSession("pack_pro", "");
            ADD_FAILURE() << "no refusal for " << c.body.dump();
        } catch (const CheckoutException& e) {
            EXPECT_EQ(e.code(), c.code) << c.body.dump();
        }
    }
    // A 200 is not enough for success. An empty, null or missing address gives the invalid-address
    // error, while a number, tested after the loop, is a type error.
    for (const nlohmann::json& body : {nlohmann::json{{"url", ""}}, nlohmann::json{{"url", nullptr}},
                                       nlohmann::json::object()}) {
        script("POST", "/billing/checkout", 200, body);
        EXPECT_EQ(billingErrorOf([&] { service()->createCheckoutSession("pack_pro", ""); }).key(),
                  BillingService::kInvalidUrlKey)
            << body.dump();
    }
    script("POST", "/billing/checkout", 200, {{"url", 5}});
    EXPECT_THROW(service()->createCheckoutSession("pack_pro", ""), JsonTypeError);
}

TEST_F(BillingTest, CancellationIsTrueOnlyFor200) {
    EXPECT_FALSE(service()->cancelSubscription()) << "no subscription: refused";
    setProfile({{"subscriptionId", "sub_1"}, {"plan", "pro"}});
    script("POST", "/billing/cancel-subscription", 204, nullptr);
    EXPECT_FALSE(service()->cancelSubscription());
    EXPECT_TRUE(service()->cancelSubscription());
    EXPECT_TRUE(service()->getBillingInfo("").profile.cancelAtPeriodEnd);
}

TEST_F(BillingTest, FirstLoadFailureIsNoFiguresButALaterOneIsAnError) {
    script("GET", "/billing/info", 500, {{"error", "x"}});
    auto c = controller();
    EXPECT_EQ(c->phase(), BillingController::Phase::Data);
    EXPECT_FALSE(c->info());
    EXPECT_EQ(c->creditsForCostCheck(), 10.0) << "no figures: the screens count with 10 credits";

    script("GET", "/billing/info", 500, {{"error", "x"}});
    await(c->refresh());
    EXPECT_EQ(c->phase(), BillingController::Phase::Error);
    EXPECT_FALSE(c->info());

    // The answer is held until the test has seen the loading phase.
    standin_->script({{"method", "GET"},
                      {"path", "/billing/info"},
                      {"hang", true},
                      {"times", 1},
                      {"status", 200},
                      {"body", {{"profile", {{"credits", 3}}}}}});
    QFuture<void> running = c->refresh();
    EXPECT_TRUE(c->isLoading());
    // The wait lets pending events run, so the second check shows that loading lasts because of
    // the held reply and not merely because nothing has been processed yet.
    QTest::qWait(50);
    EXPECT_TRUE(c->isLoading()) << "still loading while the reply is held";
    standin_->release();
    await(running);
    ASSERT_TRUE(c->info());
    EXPECT_EQ(c->creditsForCostCheck(), 3.0);
}

// While a reload runs the loading form shows no figures, but the credit and
// storage checks count with the last ones known; the error form has none.
TEST_F(BillingTest, AReloadKeepsThePreviousFiguresForTheChecksOnly) {
    setProfile({{"credits", 2}});
    auto c = controller();
    // The phase alone would not do, because a failed first load also ends in Data, only without
    // figures.
    ASSERT_TRUE(test::waitUntil([&] { return c->phase() == BillingController::Phase::Data && c->info(); }));
    // Two held replies, one for each refresh. Both fail once released, so the controller ends in
    // Error and must drop the figures it kept for the checks.
    standin_->script({{"method", "GET"},
                      {"path", "/billing/info"},
                      {"hang", true},
                      {"times", 2},
                      {"status", 500},
                      {"body", {{"error", "x"}}}});
    QFuture<void> first = c->refresh();
    QFuture<void> second = c->refresh(); // overlapping reloads keep them too
    EXPECT_TRUE(c->isLoading());
    EXPECT_FALSE(c->info()) << "the loading form shows no figures";
    ASSERT_TRUE(c->infoForChecks());
    EXPECT_TRUE(c->hasInfo());
    EXPECT_EQ(c->creditsForCostCheck(), 2.0) << "not the 10 credits of no figures";
    standin_->release();
    await(first);
    await(second);
    EXPECT_EQ(c->phase(), BillingController::Phase::Error);
    EXPECT_FALSE(c->infoForChecks());
    EXPECT_FALSE(c->hasInfo());
    EXPECT_EQ(c->creditsForCostCheck(), 10.0);
}

TEST_F(BillingTest, OfOverlappingRefreshesTheLastToFinishWins) {
    auto c = controller();
    standin_->script({{"method", "GET"},
                      {"path", "/billing/info"},
                      {"hang", true},
                      {"times", 1},
                      {"status", 200},
                      {"body", {{"profile", {{"credits", 1}}}}}});
    // The first answer is held until the second refresh is done, however slow
    // the machine; a held request is logged only once answered, so the second
    // one simply leaves a little later.
    QFuture<void> slow = c->refresh();
    // The only held reply goes to whichever request arrives first. The pause lets the slow refresh
    // claim it, so that the second one is answered from the account with 2 credits.
    QTest::qWait(300);
    setProfile({{"credits", 2}});
    // The state moves to 2 here and back to 1 after the release: results apply in the order they
    // finish, not the order they were started.
    await(c->refresh());
    ASSERT_TRUE(c->info());
    EXPECT_EQ(c->info()->profile.credits, 2.0);
    standin_->release();
    await(slow);
    EXPECT_EQ(c->info()->profile.credits, 1.0) << "the first refresh finished last";
}

TEST_F(BillingTest, CancelSubscriptionThroughTheController) {
    setProfile({{"subscriptionId", "sub_1"}, {"credits", 7}});
    auto c = controller();
    const auto before = c->info();
    script("POST", "/billing/cancel-subscription", 403, {{"error", "forbidden"}});
    EXPECT_FALSE(await(c->cancelSubscription()));
    EXPECT_EQ(c->info(), before) << "a refusal leaves the state as it was";

    // The scripted refusal is used up, so this call reaches the account. The flag is read right
    // after the await with no further waiting, so the future may finish only after the reload has.
    EXPECT_TRUE(await(c->cancelSubscription()));
    ASSERT_TRUE(c->info()) << "true only once the refreshed state has settled";
    EXPECT_TRUE(c->info()->profile.cancelAtPeriodEnd);

    // The controller above keeps its old address; only the service built on the next line gets
    // this one. A failed connection, unlike a refusal, must move the controller to Error.
    base_ = "http://127.0.0.1:1"; // nothing listens there
    auto offline = std::make_unique<BillingController>(service(), BillingController::UrlOpener{});
    ASSERT_TRUE(test::waitUntil([&] { return !offline->isLoading(); }));
    EXPECT_FALSE(await(offline->cancelSubscription()));
    EXPECT_EQ(offline->phase(), BillingController::Phase::Error);
}

TEST_F(BillingTest, PurchaseOpensOnlyACheckedAddress) {
    // Both functions of the opener capture these locals by reference, so a test step can change
    // the answer without a new controller. They are declared before the controllers and therefore
    // outlive them.
    std::vector<QUrl> opened;
    bool canOpen = true;
    BillingController::UrlOpener opener{[&](const QUrl&) { return canOpen; },
                                        [&](const QUrl& url) { opened.push_back(url); }};
    auto c = controller(opener);

    // No value means success; otherwise the result is the error code to show.
    EXPECT_EQ(await(c->purchasePack("pack_pro", "")), std::nullopt);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].toString().startsWith(QString::fromStdString(standin_->baseUrl())));
    EXPECT_EQ(c->phase(), BillingController::Phase::Data);

    standin_->control("POST", "/__standin/billing-promo-errors", {{"BAD", "promo_invalid"}});
    EXPECT_EQ(await(c->purchasePack("pack_pro", "BAD")), "promo_invalid");
    EXPECT_EQ(c->phase(), BillingController::Phase::Data) << "a refusal leaves the state as it was";

    // Checkout itself succeeds here, but the opener declines the address. That gives the fallback
    // code and the Error phase, and the list of opened addresses must not grow.
    canOpen = false;
    EXPECT_EQ(await(c->purchasePack("pack_pro", "")), "checkout_failed");
    EXPECT_EQ(c->phase(), BillingController::Phase::Error);
    EXPECT_EQ(opened.size(), 1u);

    // Accepting again makes sure that the refusals below come from the check on the address and
    // not from the opener.
    canOpen = true;
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "http://pay.example.com/x"}) {
        script("POST", "/billing/checkout", 200, {{"url", address}});
        EXPECT_EQ(await(c->purchasePack("pack_pro", "")), "checkout_failed") << address;
    }
    EXPECT_EQ(opened.size(), 1u) << "only https, or http to this machine, is ever opened";

    // The service's not-signed-in error must not escape through the future; it becomes the
    // fallback code, with the controller in Error.
    auto nobody = std::make_unique<BillingController>(service(std::make_shared<FixedCurrentUser>()), opener);
    ASSERT_TRUE(test::waitUntil([&] { return !nobody->isLoading(); }));
    EXPECT_EQ(await(nobody->purchasePack("pack_pro", "")), "checkout_failed");
    EXPECT_EQ(nobody->phase(), BillingController::Phase::Error);
}

} // namespace
} // namespace tw

namespace tw {
namespace {

TEST(BillingProviderTest, OneControllerWhoseFirstLoadWithoutAUserHoldsNoFigures) {
    // With a signed-out user the service throws before sending anything, so the real providers can
    // be used without a server.
    ProviderContainer container(
        {overrideWithValue(firestoreUserProvider, std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>()))});
    const auto controller = container.read(billingControllerProvider);
    EXPECT_EQ(controller, container.read(billingControllerProvider));
    ASSERT_TRUE(test::waitUntil([&] { return !controller->isLoading(); }));
    EXPECT_EQ(controller->phase(), BillingController::Phase::Data);
    EXPECT_FALSE(controller->hasInfo());
    // The same failure that left Data without figures on the first load must now show as an error,
    // because this reload was asked for.
    test::await(controller->refresh());
    EXPECT_EQ(controller->phase(), BillingController::Phase::Error) << "a refresh while signed out is an error";
    EXPECT_FALSE(controller->errorText().isEmpty());
}

TEST(BillingProviderTest, AChangeOfUserDropsTheLastUsersFigures) {
    // The last user's credits must never pass the next user's cost check.
    ProviderContainer container(
        {overrideWithValue(firestoreUserProvider, std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>()))});
    const auto first = container.read(billingControllerProvider);
    // The reset drops the container's controller, so the next read builds another one that starts
    // its own first load and has no earlier figures to fall back on.
    container.resetPerUserState();
    const auto next = container.read(billingControllerProvider);
    EXPECT_NE(first, next);
    ASSERT_TRUE(test::waitUntil([&] { return !next->isLoading(); }));
    EXPECT_FALSE(next->hasInfo());
}

} // namespace
} // namespace tw
