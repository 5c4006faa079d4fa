// The stand-in program over real HTTP on a free loopback port.
#include "support/StandinProcess.h"
#include "support/TestSupport.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace tw::test {
namespace {

// A new client for each call, so no connection or header carries over from one request to the
// next.
httplib::Client clientFor(const StandinProcess& standin) { return httplib::Client("127.0.0.1", standin.port()); }

// Reading the log is itself a control call, and those are not logged, so the last entry is the
// test's own latest request.
nlohmann::json lastRequest(StandinProcess& standin) {
    const auto log = standin.requests();
    if (log.empty()) throw std::runtime_error("request log is empty");
    return log.back();
}

TEST(Standin, StartsOnFreePortsSoSeveralRunSideBySide) {
    StandinProcess a;
    StandinProcess b;
    EXPECT_GT(a.port(), 0);
    EXPECT_GT(b.port(), 0);
    EXPECT_NE(a.port(), b.port());
    EXPECT_EQ(a.control("GET", "/__standin/health")["ok"], true);
    EXPECT_EQ(b.control("GET", "/__standin/health")["ok"], true);
    // Stopped by hand to check the exit code; the other process is left to its destructor.
    EXPECT_EQ(a.stop(), 0);
}

TEST(Standin, BillingInfoAcceptsOnlyItsOwnUnexpiredIdTokens) {
    StandinProcess::Options options;
    options.appCheckDebugTokens = {"dbg"};
    StandinProcess standin(options);
    const std::string good = standin.issueIdToken("uid-7");
    std::string tampered = good;
    // The replacement differs from what was there: 'x' becomes 'y', anything else becomes 'x'.
    tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == 'x' ? 'y' : 'x';
    // With a lifetime of zero seconds the token has already expired when it is used.
    const std::string expired = standin.issueIdToken("uid-7", 0);
    // Fetches a genuine token of the other kind from the same server, to show that being well
    // signed is not enough for billing.
    const auto exchanged =
        clientFor(standin).Post("/v1/projects/p/apps/a:exchangeDebugToken", {{"X-Goog-Api-Key", "api-key"}},
                                R"({"debugToken":"dbg"})", "application/json");
    ASSERT_TRUE(exchanged);
    const std::string appCheck = nlohmann::json::parse(exchanged->body)["token"].get<std::string>();

    struct Case {
        std::string authorization;
        int status;
        const char* auth;
    };
    // The last case is the good token without its "Bearer " scheme, which is refused like a forged
    // one.
    const Case cases[] = {
        {"Bearer " + good, 200, "valid"},
        {"", 401, "none"},
        {"Bearer " + tampered, 401, "invalid"},
        {"Bearer " + expired, 401, "invalid"},
        {"Bearer " + appCheck, 401, "invalid"},
        {good, 401, "invalid"},
    };
    for (const auto& c : cases) {
        httplib::Headers headers;
        // An empty string here means that no header is sent, which the log must report as "none"
        // and not as "invalid".
        if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
        const auto res = clientFor(standin).Get("/billing/info", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.authorization;
        // The log has to agree with the reply, and names a uid only when the token was accepted.
        const auto entry = lastRequest(standin);
        EXPECT_EQ(entry["auth"], c.auth) << c.authorization;
        EXPECT_EQ(entry["status"], c.status);
        EXPECT_EQ(entry["uid"], c.status == 200 ? nlohmann::json("uid-7") : nlohmann::json(nullptr));
    }

    // Data set through the control route must appear in the reply to the same user's token, which
    // stays valid.
    standin.control("PUT", "/__standin/billing/uid-7", {{"profile", {{"credits", 12}}}});
    const auto res = clientFor(standin).Get("/billing/info", {{"Authorization", "Bearer " + good}});
    ASSERT_TRUE(res);
    EXPECT_EQ(nlohmann::json::parse(res->body)["profile"]["credits"], 12);
}

TEST(Standin, RequestLogNeverHoldsSecrets) {
    StandinProcess standin;
    const std::string idToken = standin.issueIdToken("uid-1");
    const std::string password = "correct horse battery staple";
    const std::string appCheck = "appcheck-secret-value";
    const std::string apiKey = "AInoEnYqqqPtDqPmrQxvSbMhyqtoVaxi353226";
    const nlohmann::json body = {{"email", "someone@example.org"}, {"password", password},
                                 {"mfaPendingCredential", "pending-credential-secret"}, {"smsCode", "918273"}};
    // Puts a secret in each place a request can carry one: the query, two headers and the JSON
    // body. The status of the reply is not checked, as only the log matters here.
    const auto res = clientFor(standin).Post("/auth/login?key=" + apiKey + "&lang=fr",
                                             {{"Authorization", "Bearer " + idToken}, {"X-Firebase-AppCheck", appCheck},
                                              {"X-App-Platform", "macos"}},
                                             body.dump(), "application/json");
    ASSERT_TRUE(res);

    const auto log = standin.requests();
    const std::string text = log.dump();
    // Searches the complete log text, so a secret is found under whatever member it may have
    // slipped into.
    for (const std::string& secret : {password, appCheck, apiKey, idToken, std::string("pending-credential-secret"),
                                      std::string("918273")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "secret in log";
    }
    const auto& entry = log.back();
    // The path is logged without its query; harmless parameters are kept apart under "query".
    EXPECT_EQ(entry["path"], "/auth/login");
    EXPECT_EQ(entry["body"]["email"], "someone@example.org");
    EXPECT_EQ(entry["headers"]["authorization"], "Bearer ***");
    EXPECT_EQ(entry["headers"]["x-firebase-appcheck"], "***");
    EXPECT_EQ(entry["headers"]["x-app-platform"], "macos");
    EXPECT_EQ(entry["query"]["lang"], "fr");
    // Verdicts are logged in place of the values: the issued ID token is valid, the made-up App
    // Check one is not.
    EXPECT_EQ(entry["auth"], "valid");
    EXPECT_EQ(entry["appCheck"], "invalid");
    // The size is that of the body as sent, before masking shortened anything.
    EXPECT_EQ(entry["bodySize"], body.dump().size());
}

TEST(Standin, UnknownPathsAnswer404AndAreLoggedControlsAreNot) {
    StandinProcess standin;
    const auto res = clientFor(standin).Post("/no/such/endpoint", "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(nlohmann::json::parse(res->body)["error"], "not_found");
    // Issues a token only to make a control call; the log must still hold just the one request
    // from above.
    standin.issueIdToken("uid-1");
    const auto log = standin.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/no/such/endpoint");
    EXPECT_EQ(log[0]["status"], 404);
}

TEST(Standin, ScriptedRepliesOverrideThenWearOff) {
    StandinProcess standin;
    const std::string token = standin.issueIdToken("uid-1");
    const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    // Two rules match this path. The first is good for one request, after which the delay-only
    // rule below takes over.
    standin.script({{"method", "GET"}, {"path", "/billing/info"}, {"status", 503}, {"body", {{"error", "busy"}}},
                    {"times", 1}});
    // A text body is sent as it is, not as a quoted JSON string.
    standin.script({{"pathPrefix", "/standin-test/scripted/"}, {"status", 200}, {"body", "plain"}, {"headers", {{"X-Extra", "1"}}}});
    standin.script({{"path", "/billing/info"}, {"delayMs", 1}});

    auto res = clientFor(standin).Get("/billing/info", auth);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(nlohmann::json::parse(res->body)["error"], "busy");

    res = clientFor(standin).Get("/billing/info", auth); // delay-only rule: the endpoint answers
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    res = clientFor(standin).Get("/standin-test/scripted/abc");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "plain");
    EXPECT_EQ(res->get_header_value("X-Extra"), "1");

    // Removes the prefix rule, so the same path becomes an unknown one again.
    standin.clearScripts();
    res = clientFor(standin).Get("/standin-test/scripted/abc");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);

    EXPECT_THROW(standin.script({{"path", "/a"}, {"status", 1000}}), std::runtime_error);
}

TEST(Standin, HangingRouteIsLoggedOnArrivalAndAnswersWhenReleased) {
    StandinProcess standin;
    standin.script({{"path", "/anchor"}, {"hang", true}, {"status", 200}, {"body", {{"txid", "t"}}}});
    int status = 0;
    // The call blocks until the release, so it needs a thread of its own.
    std::thread caller([&] {
        auto result = clientFor(standin).Post("/anchor", "{}", "application/json");
        // -1 marks a call that got no reply, which keeps it apart from an HTTP status.
        status = result ? result->status : -1;
    });
    // The entry appears while the request is still held.
    nlohmann::json log;
    while ((log = standin.requests()).empty()) std::this_thread::yield();
    EXPECT_TRUE(log[0]["status"].is_null());
    // Must come before join(): the caller is waiting for this reply, and joining first would wait
    // on a request still held.
    standin.release();
    caller.join();
    // Read only after join(), so the two threads never touch `status` at the same time.
    EXPECT_EQ(status, 200);
    // The entry made on arrival is completed in place; no second one is added for the answer.
    EXPECT_EQ(standin.requests()[0]["status"], 200);
}

TEST(Standin, StopsPromptlyWhileARequestHangs) {
    StandinProcess standin;
    standin.script({{"path", "/anchor"}, {"hang", true}});
    // The result is ignored, since stopping the server may break this connection.
    std::thread caller([&] { clientFor(standin).Post("/anchor", "{}", "application/json"); });
    while (standin.requests().empty()) std::this_thread::yield();
    // Stopping comes before joining because nothing here releases the held request. An exit code
    // of 0 is expected even with a caller still waiting.
    EXPECT_EQ(standin.stop(), 0);
    caller.join();
}

TEST(Standin, AppCheckDebugExchangeChecksTheSecret) {
    StandinProcess::Options options;
    options.appCheckDebugTokens = {"configured-debug-secret"};
    StandinProcess standin(options);
    // Adds a second secret while the server runs; the one given at start must keep working beside
    // it.
    standin.control("POST", "/__standin/app-check/debug-tokens", {{"debugToken", "added-debug-secret"}});

    const std::string path = "/v1/projects/my-project/apps/1:1234:ios:abcd:exchangeDebugToken";
    struct Case {
        std::string body;
        int status;
        // Cases that do not set a query send a key, so only those about the key have to mention
        // it.
        std::string query = "?key=api-key";
        httplib::Headers headers = {};
    };
    // The key may come in the query or in a header, and an empty one counts as missing. A missing
    // or empty secret is a bad request (400), an unknown one is refused (403).
    const Case cases[] = {
        {R"({"debugToken":"configured-debug-secret"})", 200},
        {R"({"debugToken":"added-debug-secret","limitedUse":false})", 200},
        {R"({"debugToken":"configured-debug-secret"})", 200, "", {{"X-Goog-Api-Key", "api-key"}}},
        {R"({"debugToken":"unknown"})", 403},
        {R"({"debugToken":""})", 400},
        {R"({})", 400},
        {R"(not json)", 400},
        // The hosted service answers no caller without an API key.
        {R"({"debugToken":"configured-debug-secret"})", 403, ""},
        {R"({"debugToken":"configured-debug-secret"})", 403, "?key="},
    };
    for (const auto& c : cases) {
        const auto res = clientFor(standin).Post(path + c.query, c.headers, c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.body << c.query;
        const auto reply = nlohmann::json::parse(res->body);
        if (c.status == 200) {
            EXPECT_FALSE(reply["token"].get<std::string>().empty());
            EXPECT_EQ(reply["ttl"], "3600s");
        } else {
            // The error body repeats the HTTP status as its code.
            EXPECT_EQ(reply["error"]["code"], c.status);
        }
    }
    EXPECT_EQ(standin.requests().dump().find("configured-debug-secret"), std::string::npos);
}

TEST(Standin, AuthenticationServicesRefuseCallsWithoutAnApiKey) {
    StandinProcess standin;
    // This account gives the sign-in and reset cases a real user, so with a key they are not
    // turned away for lack of one.
    standin.control("POST", "/__standin/auth/accounts", {{"email", "key@example.test"}, {"password", "pw123456"}});
    struct Case {
        std::string path;
        std::string body;
        std::string contentType = "application/json";
    };
    // The token case has a key in its form body, which must not count: only the query is changed
    // between the two calls.
    const Case cases[] = {
        {"/identitytoolkit.googleapis.com/v1/accounts:signUp", R"({"email":"new@example.test","password":"pw123456"})"},
        {"/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword",
         R"({"email":"key@example.test","password":"pw123456"})"},
        {"/identitytoolkit.googleapis.com/v1/accounts:sendOobCode",
         R"({"requestType":"PASSWORD_RESET","email":"key@example.test"})"},
        {"/securetoken.googleapis.com/v1/token", "grant_type=refresh_token&refresh_token=x&key=in-the-body",
         "application/x-www-form-urlencoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto refused = clientFor(standin).Post(c.path, c.body, c.contentType.c_str());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
        EXPECT_EQ(nlohmann::json::parse(refused->body)["error"]["status"], "PERMISSION_DENIED");
        const auto withKey = clientFor(standin).Post(c.path + "?key=api-key", c.body, c.contentType.c_str());
        ASSERT_TRUE(withKey);
        // Only 403 is ruled out, because a call can still fail for another reason, such as the
        // made-up refresh token "x".
        EXPECT_NE(withKey->status, 403) << withKey->body;
    }
}

TEST(Standin, StateFileKeepsTokensAndDataAcrossRestarts) {
    TempDir dir;
    StandinProcess::Options options;
    options.stateFile = dir / "standin.json";
    std::string token;
    {
        // The inner scope stops this process before the next one opens the same state file.
        StandinProcess first(options);
        token = first.issueIdToken("uid-9");
        first.control("PUT", "/__standin/billing/uid-9", {{"arweaveRate", 3}});
    }
    StandinProcess second(options);
    // The token was issued by the first process, so accepting it shows that what it is checked
    // against was kept in the file.
    const auto res = clientFor(second).Get("/billing/info", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(nlohmann::json::parse(res->body)["arweaveRate"], 3);
}

TEST(Standin, MalformedStateFileStopsStartAndIsKept) {
    TempDir dir;
    const auto file = dir / "standin.json";
    { std::ofstream(file) << "{ broken"; }
    StandinProcess::Options options;
    options.stateFile = file;
    // The child is expected to end without printing a port, which makes the constructor's wait
    // fail and throw.
    EXPECT_THROW(StandinProcess{options}, std::runtime_error);
    // Read back afterwards to show that the broken file was not replaced by a fresh state.
    const auto bytes = readFile(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "{ broken");
}

} // namespace
} // namespace tw::test
