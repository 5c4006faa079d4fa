#include "core/config/BackendSettings.h"
#include "core/net/AppCheckHelper.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "NetTestSupport.h"
#include "support/StandinProcess.h"

#include <gtest/gtest.h>

namespace tw::net {
namespace {

using test::StandinProcess;

constexpr const char* kDebugSecret = "5f1c7a2e-debug-secret";
constexpr const char* kAppId = "1:555:ios:feed";

class AppCheckHelperTest : public ::testing::Test {
protected:
    void SetUp() override { AppCheckHelper::resetForTesting(); }
    void TearDown() override {
        AppCheckHelper::resetForTesting();
        // Some tests load settings into this singleton, which would otherwise leak into the
        // following tests.
        Environment::instance().resetForTesting();
    }

    StandinProcess::Options withSecret() {
        StandinProcess::Options options;
        options.appCheckDebugTokens = {kDebugSecret};
        return options;
    }
    AppCheckHelper::Config configFor(const StandinProcess& standin, std::string secret = kDebugSecret) {
        return {std::move(secret), standin.baseUrl(), "proj", kAppId, "api-key-value"};
    }
};

TEST_F(AppCheckHelperTest, NotActivatedGivesNothingAtOnce) {
    auto exchange = std::make_shared<test::FakeHttpClient>([](const HttpRequest&) { return HttpResponse{200, {}, "{}"}; });
    AppCheckHelper::setHttpClientForTesting(exchange);
    ::testing::internal::CaptureStderr();
    const auto token = AppCheckHelper::getTokenSafe();
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(token);
    EXPECT_EQ(console, "[APP CHECK] Récupération du jeton demandée mais App Check n'est pas activé.\n");
    // The fake would have answered, so zero calls proves that the helper gives up before any
    // network use.
    EXPECT_EQ(exchange->calls, 0);
}

TEST_F(AppCheckHelperTest, ActivationFailsWithoutAUsableConfiguration) {
    // Each row spoils one thing: the secret, the project, the app id, then the address, which is
    // plain http to a remote host, not a URL at all, or one with a query.
    const AppCheckHelper::Config cases[] = {
        {"", "https://firebaseappcheck.googleapis.com", "proj", kAppId, "k"},
        {kDebugSecret, "https://firebaseappcheck.googleapis.com", "", kAppId, "k"},
        {kDebugSecret, "https://firebaseappcheck.googleapis.com", "proj", "", "k"},
        {kDebugSecret, "http://appcheck.example.org", "proj", kAppId, "k"},
        {kDebugSecret, "not a url", "proj", kAppId, "k"},
        {kDebugSecret, "https://firebaseappcheck.googleapis.com?x=1", "proj", kAppId, "k"},
    };
    for (const auto& config : cases) {
        ::testing::internal::CaptureStderr();
        AppCheckHelper::activateSafe(config);
        const std::string console = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(AppCheckHelper::isActivated()) << config.baseUrl;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(console.rfind("[APP CHECK CRITICAL] L'activation a échoué (évitement de crash): ", 0), 0u) << console;
        EXPECT_NE(console.find("\n#0 "), std::string::npos) << "error, line feed, stack trace";
        // The failure text must not repeat the secret, even though most of these configurations
        // contain it.
        EXPECT_EQ(console.find(kDebugSecret), std::string::npos);
    }

    // From the deployment settings: a .env without a debug token.
    Environment::instance().loadFromText("FIREBASE_PROJECT_ID=proj\nFIREBASE_APP_ID=app\n");
    ::testing::internal::CaptureStderr();
    AppCheckHelper::activateSafe();
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(AppCheckHelper::isActivated());
    EXPECT_NE(console.find("[APP CHECK CRITICAL]"), std::string::npos);

    // Environment never loaded: still no exception.
    Environment::instance().resetForTesting();
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(AppCheckHelper::activateSafe());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(AppCheckHelper::isActivated());
}

TEST_F(AppCheckHelperTest, ExchangesTheDebugSecretOnceAndTheBackendAcceptsTheToken) {
    StandinProcess standin(withSecret());
    Environment::instance().loadFromText(std::string("FIREBASE_APPCHECK_DEBUG_TOKEN=") + kDebugSecret +
                                         "\nFIREBASE_APPCHECK_URL=" + standin.baseUrl() +
                                         "\nFIREBASE_PROJECT_ID=proj\nFIREBASE_APP_ID=" + kAppId +
                                         "\nFIREBASE_API_KEY=api-key-value\n");
    ::testing::internal::CaptureStderr();
    AppCheckHelper::activateSafe();
    const auto first = AppCheckHelper::getTokenSafe();
    const auto second = AppCheckHelper::getTokenSafe();
    const std::string console = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(AppCheckHelper::isActivated());
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->empty());
    EXPECT_EQ(second, first);

    auto log = standin.requests();
    ASSERT_EQ(log.size(), 1u) << "the second token must come from the cache";
    EXPECT_EQ(log[0]["path"], std::string("/v1/projects/proj/apps/") + kAppId + ":exchangeDebugToken");
    EXPECT_EQ(log[0]["body"]["debugToken"], "***");
    EXPECT_EQ(log[0]["headers"]["x-goog-api-key"], "***");
    EXPECT_EQ(console.find(kDebugSecret), std::string::npos);
    EXPECT_EQ(console.find(*first), std::string::npos);

    // Both arguments are functions that the builder calls for itself, so a request picks up the
    // token current at that time.
    const BackendRequestBuilder builder([&] { return standin.baseUrl(); }, [] { return AppCheckHelper::getTokenSafe(); });
    CurlHttpClient client;
    BackendRequestInput input;
    input.idToken = standin.issueIdToken("uid-1");
    EXPECT_EQ(client.send(builder.build(BackendCall::BillingInfo, input)).status, 200);
    EXPECT_EQ(standin.requests().back()["appCheck"], "valid");
}

TEST_F(AppCheckHelperTest, RefusedOrUnreadableExchangesGiveNothing) {
    StandinProcess standin(withSecret());
    struct Case {
        std::string secret;
        nlohmann::json script; // null: the stand-in's own answer
    };
    const Case cases[] = {
        {"unknown-secret-value", nullptr},
        {kDebugSecret, {{"pathPrefix", "/v1/"}, {"status", 200}, {"body", nlohmann::json::object()}, {"times", 1}}},
        {kDebugSecret, {{"pathPrefix", "/v1/"}, {"status", 200}, {"body", "not json"}, {"times", 1}}},
        {kDebugSecret, {{"pathPrefix", "/v1/"}, {"status", 503}, {"times", 1}}},
    };
    for (const auto& c : cases) {
        // Each case must activate afresh with its own secret, with nothing carried over from the
        // previous one.
        AppCheckHelper::resetForTesting();
        if (!c.script.is_null()) standin.script(c.script);
        ::testing::internal::CaptureStderr();
        AppCheckHelper::activateSafe(configFor(standin, c.secret));
        const auto token = AppCheckHelper::getTokenSafe();
        const std::string console = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(token) << c.script.dump();
        EXPECT_NE(console.find("[APP CHECK] Erreur lors de la récupération du jeton: "), std::string::npos) << console;
        EXPECT_EQ(console.find(c.secret), std::string::npos);
    }
    // Nothing reachable at all.
    AppCheckHelper::resetForTesting();
    // Plain http is accepted here because the host is the local machine. The API key may be empty
    // as well: the error expected below is the one from the exchange, not the one for a helper
    // that is not activated.
    AppCheckHelper::activateSafe({kDebugSecret, "http://127.0.0.1:" + std::to_string(test::closedPort()), "proj", kAppId, ""});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(AppCheckHelper::getTokenSafe());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Erreur lors de la récupération du jeton"), std::string::npos);
}

TEST_F(AppCheckHelperTest, ATokenThatNeverComesLetsTheRequestGoOutWithTheEmptyText) {
    StandinProcess standin(withSecret());
    // The exchange request is received but gets no answer, so only the helper's own time limit can
    // end the wait.
    standin.script({{"pathPrefix", "/v1/projects/"}, {"hang", true}});
    AppCheckHelper::activateSafe(configFor(standin));
    AppCheckHelper::setTokenWaitForTesting(std::chrono::milliseconds(150)); // stands for the 5 s cap

    const BackendRequestBuilder builder([&] { return standin.baseUrl(); }, [] { return AppCheckHelper::getTokenSafe(); });
    BackendRequestInput input;
    input.idToken = standin.issueIdToken("uid-1");
    ::testing::internal::CaptureStderr();
    // build() asks for the token and so blocks until the limit passes; that is why the capture
    // surrounds this call and not the sending.
    const HttpRequest request = builder.build(BackendCall::Anchor, input);
    const std::string console = ::testing::internal::GetCapturedStderr();
    // The message is a fixed text and says 5s although the wait was shortened to 150 ms.
    EXPECT_EQ(console, "[APP CHECK] Timeout de 5s lors de la récupération du jeton.\n");

    CurlHttpClient client;
    client.send(request);
    const auto log = standin.requests();
    // The hanging exchange is logged as well, ahead of the backend call that went out without its
    // token.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["path"], std::string("/v1/projects/proj/apps/") + kAppId + ":exchangeDebugToken");
    EXPECT_EQ(log[1]["path"], "/anchor");
    EXPECT_EQ(log[1]["appCheck"], "empty");
    // Tells an empty header from an absent one. It must be an assertion, since indexing a const
    // JSON object requires the key to exist.
    ASSERT_TRUE(log[1]["headers"].contains("x-firebase-appcheck"));
    EXPECT_EQ(log[1]["headers"]["x-firebase-appcheck"], "");
    standin.release();
}

// Pins the real limit, because the test of the timeout replaces it with a shorter one.
TEST_F(AppCheckHelperTest, TheCapIsFiveSeconds) { EXPECT_EQ(AppCheckHelper::kTokenWait, std::chrono::seconds(5)); }

} // namespace
} // namespace tw::net
