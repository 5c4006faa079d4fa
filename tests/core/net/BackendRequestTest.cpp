#include "core/net/AppCheckHelper.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "NetTestSupport.h"
#include "support/StandinProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tw::net {
namespace {

using test::StandinProcess;

// The shared header table, written out here independently of the code.
struct Expected {
    BackendCall call;
    const char* method;
    const char* path;
    std::vector<std::string> headers; // in order
};

const std::vector<Expected>& expectedTable() {
    // Rows are told apart by call, not by path: /auth/request-sms and /anchor-full each appear
    // twice. Header order differs between rows and is part of the check, so do not sort it. Note
    // that /referral/me carries a content type although it is a GET.
    static const std::vector<Expected> table = {
        {BackendCall::AuthLogin, "POST", "/auth/login", {"Content-Type", "X-Firebase-AppCheck", "X-App-Platform"}},
        {BackendCall::AuthVerify, "POST", "/auth/verify", {"Content-Type", "X-Firebase-AppCheck"}},
        {BackendCall::AuthRequestSmsEnrolment, "POST", "/auth/request-sms", {"Content-Type", "X-Firebase-AppCheck", "X-App-Version"}},
        {BackendCall::AuthRequestSmsSignIn, "POST", "/auth/request-sms", {"Content-Type", "X-Firebase-AppCheck"}},
        {BackendCall::AuthVerifySms, "POST", "/auth/verify-sms", {"Content-Type", "X-Firebase-AppCheck"}},
        {BackendCall::Anchor, "POST", "/anchor", {"Content-Type", "X-Firebase-AppCheck", "Authorization"}},
        {BackendCall::AnchorFull, "POST", "/anchor-full", {"Content-Type", "X-Firebase-AppCheck", "Authorization"}},
        {BackendCall::TimestampStatus, "GET", "/timestamp-status/", {"X-Firebase-AppCheck", "Authorization"}},
        {BackendCall::VaultDownload, "GET", "/vault/download/", {"Authorization", "X-Firebase-AppCheck"}},
        {BackendCall::WebCaptureAnchorFull, "POST", "/anchor-full", {"Content-Type", "X-Firebase-AppCheck", "Authorization"}},
        {BackendCall::BillingInfo, "GET", "/billing/info", {"Authorization", "X-Firebase-AppCheck", "X-App-Platform"}},
        {BackendCall::BillingCheckout, "POST", "/billing/checkout", {"Content-Type", "Authorization", "X-Firebase-AppCheck"}},
        {BackendCall::BillingCancelSubscription, "POST", "/billing/cancel-subscription", {"Content-Type", "Authorization", "X-Firebase-AppCheck"}},
        {BackendCall::ReferralMe, "GET", "/referral/me", {"Content-Type", "Authorization", "X-Firebase-AppCheck"}},
        {BackendCall::ReferralApply, "POST", "/referral/apply", {"Content-Type", "Authorization", "X-Firebase-AppCheck"}},
        {BackendCall::AccountActivate, "POST", "/account/activate", {"Content-Type", "Authorization", "X-Firebase-AppCheck"}},
        {BackendCall::SupportReport, "POST", "/support/report", {"Content-Type", "Authorization", "X-Firebase-AppCheck"}},
    };
    return table;
}

// Hex digits need no escaping, so this suffix must appear in the URL unchanged.
const std::string kFileHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// These are the two calls whose path ends in a slash and is completed by the suffix.
bool takesHash(BackendCall call) { return call == BackendCall::TimestampStatus || call == BackendCall::VaultDownload; }

TEST(BackendRequest, EveryCallSiteSendsExactlyItsHeadersToThePeer) {
    StandinProcess::Options options;
    options.appCheckDebugTokens = {"debug-secret"};
    StandinProcess standin(options);
    const std::string idToken = standin.issueIdToken("uid-42");

    // Drops any activation or cached token left by another test in the same process.
    AppCheckHelper::resetForTesting();
    AppCheckHelper::activateSafe({"debug-secret", standin.baseUrl(), "proj", "1:99:ios:ab", "api-key"});
    ASSERT_TRUE(AppCheckHelper::isActivated());
    // Without this the first call of the loop would trigger the exchange, and its log would hold
    // two requests instead of one.
    ASSERT_TRUE(AppCheckHelper::getTokenSafe()); // exchanged once here, cached for the calls below
    const BackendRequestBuilder builder([&] { return standin.baseUrl(); }, [] { return AppCheckHelper::getTokenSafe(); });

    CurlHttpClient client;
    // A call site added to the code without a row in the table fails here, rather than going
    // untested.
    ASSERT_EQ(expectedTable().size(), allBackendCallSites().size());
    const std::set<std::string> shared = {"authorization", "content-type", "x-firebase-appcheck", "x-app-platform", "x-app-version"};
    for (const auto& expected : expectedTable()) {
        SCOPED_TRACE(expected.path);
        // Leaves exactly one request in the log for each turn of the loop.
        standin.clearRequests();
        BackendRequestInput input;
        input.idToken = idToken; // offered to every call: only the table decides who sends it
        input.pathSuffix = takesHash(expected.call) ? kFileHash : "";
        input.jsonBody = std::string(expected.method) == "POST" ? R"({"k":"v"})" : "";
        client.send(builder.build(expected.call, input));

        const auto log = standin.requests();
        ASSERT_EQ(log.size(), 1u);
        const auto& entry = log[0];
        EXPECT_EQ(entry["method"], expected.method);
        EXPECT_EQ(entry["path"], std::string(expected.path) + (takesHash(expected.call) ? kFileHash : ""));

        // Used as a set: only the keys matter, and the values stay empty.
        std::map<std::string, std::string> want;
        for (const auto& name : expected.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            want[lower] = "";
        }
        for (const auto& name : shared) {
            // Compares presence in both directions. For /auth/verify, content-type must be there
            // and authorization must not, although an ID token was supplied.
            EXPECT_EQ(entry["headers"].contains(name), want.count(name) == 1) << name;
        }
        if (want.count("content-type")) {
            EXPECT_EQ(entry["headers"]["content-type"], "application/json");
        }
        if (want.count("x-app-platform")) {
            EXPECT_EQ(entry["headers"]["x-app-platform"], "macos");
        }
        if (want.count("x-app-version")) {
            EXPECT_EQ(entry["headers"]["x-app-version"], "1.0.0+57");
        }
        // Every row lists the App Check header, so this needs no condition.
        EXPECT_EQ(entry["appCheck"], "valid");
        // The table's headers come first, in its order; libcurl's own
        // (Host, Accept, Content-Length) are not in the table.
        std::vector<std::string> sentShared;
        // Keeps the order on the wire but leaves out names that are not in the shared set, so that
        // libcurl's additions do not disturb the comparison.
        for (const auto& name : entry["headerOrder"]) {
            if (shared.count(name.get<std::string>())) sentShared.push_back(name.get<std::string>());
        }
        std::vector<std::string> wantOrder;
        for (const auto& name : expected.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            wantOrder.push_back(lower);
        }
        EXPECT_EQ(sentShared, wantOrder);
        if (want.count("authorization")) {
            EXPECT_EQ(entry["auth"], "valid");
            EXPECT_EQ(entry["uid"], "uid-42");
        } else {
            EXPECT_EQ(entry["auth"], "none");
        }
    }
    AppCheckHelper::resetForTesting();
}

TEST(BackendRequest, HeadersGoOutInTheTableOrder) {
    const BackendRequestBuilder builder([] { return std::string("https://api.example"); },
                                        [] { return std::optional<std::string>("app-check"); });
    for (const auto& expected : expectedTable()) {
        BackendRequestInput input;
        // Needed for the calls that send Authorization, since build() throws without it.
        input.idToken = "id";
        const HttpRequest request = builder.build(expected.call, input);
        std::vector<std::string> names;
        for (const auto& header : request.headers) names.push_back(header.first);
        EXPECT_EQ(names, expected.headers) << expected.path;
        EXPECT_EQ(request.method, expected.method);
        // Every call is bounded in time (a whole-request time or, for the
        // streamed ones, a minimum rate) and in the size of its reply.
        EXPECT_TRUE(request.timeout || request.minimumRate) << expected.path;
        EXPECT_TRUE(request.connectTimeout) << expected.path;
        // The limit is taken from the call's own settings, so this checks that build() passes it
        // on, not how large it is.
        EXPECT_EQ(request.maxReplyBytes, backendCallLimits(expected.call).maxReplyBytes) << expected.path;
    }
}

TEST(BackendRequest, AppCheckNotActiveSendsTheEmptyHeaderWithoutAsking) {
    StandinProcess standin;
    AppCheckHelper::resetForTesting();
    // Would answer an exchange with success, so a token request made by mistake shows up in its
    // call count.
    auto exchange = std::make_shared<test::FakeHttpClient>([](const HttpRequest&) { return HttpResponse{200, {}, "{}"}; });
    AppCheckHelper::setHttpClientForTesting(exchange);
    AppCheckHelper::activateSafe({"", "https://firebaseappcheck.googleapis.com", "proj", "app", ""}); // no debug token
    ASSERT_FALSE(AppCheckHelper::isActivated());

    const BackendRequestBuilder builder([&] { return standin.baseUrl(); }, [] { return AppCheckHelper::getTokenSafe(); });
    const std::string idToken = standin.issueIdToken("uid-1");
    CurlHttpClient client;
    for (const auto& site : allBackendCallSites()) {
        BackendRequestInput input;
        input.idToken = idToken;
        // Given to every call for simplicity; it ends up in the URL only where the path takes a
        // suffix.
        input.pathSuffix = "abc";
        client.send(builder.build(site.call, input));
    }
    const auto log = standin.requests();
    // One request for each call site: none was held back because the App Check token was missing.
    ASSERT_EQ(log.size(), allBackendCallSites().size());
    for (const auto& entry : log) {
        // The header is still sent, with an empty value. Leaving it out would be a different
        // result.
        EXPECT_EQ(entry["appCheck"], "empty") << entry["path"];
        EXPECT_EQ(entry["headers"]["x-firebase-appcheck"], "");
    }
    EXPECT_EQ(exchange->calls, 0) << "an inactive App Check must not be asked";
    AppCheckHelper::resetForTesting();
}

TEST(BackendRequest, OnlyBillingAndEnrolmentSmsDropOneTrailingSlash) {
    struct Case {
        const char* base;
        BackendCall call;
        const char* url;
    };
    const Case cases[] = {
        {"https://api.example/", BackendCall::BillingInfo, "https://api.example/billing/info"},
        {"https://api.example/", BackendCall::BillingCheckout, "https://api.example/billing/checkout"},
        {"https://api.example/", BackendCall::BillingCancelSubscription, "https://api.example/billing/cancel-subscription"},
        {"https://api.example/", BackendCall::AuthRequestSmsEnrolment, "https://api.example/auth/request-sms"},
        {"https://api.example//", BackendCall::BillingInfo, "https://api.example//billing/info"},
        {"https://api.example", BackendCall::BillingInfo, "https://api.example/billing/info"},
        {"https://api.example/", BackendCall::AuthRequestSmsSignIn, "https://api.example//auth/request-sms"},
        {"https://api.example/", BackendCall::AuthLogin, "https://api.example//auth/login"},
        {"https://api.example/", BackendCall::Anchor, "https://api.example//anchor"},
        {"https://api.example/", BackendCall::ReferralMe, "https://api.example//referral/me"},
        {"https://api.example/", BackendCall::TimestampStatus, "https://api.example//timestamp-status/ab12"},
        {"https://api.example/v2/", BackendCall::BillingInfo, "https://api.example/v2/billing/info"},
        {"", BackendCall::BillingInfo, "/billing/info"},
    };
    for (const auto& c : cases) {
        // The suffix goes to every row but appears only in the timestamp row, so the other calls
        // must ignore it.
        EXPECT_EQ(backendUrl(c.call, c.base, "ab12"), c.url) << c.base;
        const BackendRequestBuilder builder([&] { return std::string(c.base); }, [] { return std::nullopt; });
        BackendRequestInput input;
        input.idToken = "id";
        input.pathSuffix = "ab12";
        // Checks that the builder uses the same joining rule as the free function.
        EXPECT_EQ(builder.build(c.call, input).url, c.url);
    }
}

TEST(BackendRequest, PathSuffixStaysOneSegment) {
    // Slash, question mark, equals sign, hash and space are percent-encoded, so a suffix cannot
    // add segments, a query or a fragment. Dots stay as they are inside a longer suffix, but a
    // suffix of just ".." becomes %2E%2E, because a bare ".." segment means the parent folder.
    const struct {
        const char* suffix;
        const char* url;
    } cases[] = {
        {"../../admin?x=1#f", "https://b/vault/download/..%2F..%2Fadmin%3Fx%3D1%23f"},
        {"..", "https://b/vault/download/%2E%2E"},
        {"a b/c", "https://b/vault/download/a%20b%2Fc"},
        {kFileHash.c_str(), nullptr},
    };
    for (const auto& c : cases) {
        const std::string url = backendUrl(BackendCall::VaultDownload, "https://b", c.suffix);
        // A null url marks the row whose suffix must come through unchanged; its expected text is
        // put together from the same constant.
        EXPECT_EQ(url, c.url ? std::string(c.url) : "https://b/vault/download/" + kFileHash);
    }
}

TEST(BackendRequest, CallsForASignedInUserNeedAnIdTokenBeforeAnythingIsAsked) {
    // Counts how often the builder asks for an App Check token, which shows whether it checked the
    // ID token first.
    int appCheckAsked = 0;
    const BackendRequestBuilder builder([] { return std::string("https://api.example"); }, [&] {
        ++appCheckAsked;
        return std::optional<std::string>("t");
    });
    for (const auto& site : allBackendCallSites()) {
        // Read from the call site's own header list, so a new call is sorted into the right group
        // without changing this test.
        const bool needsUser =
            std::find(site.headers.begin(), site.headers.end(), BackendHeader::Authorization) != site.headers.end();
        // A missing token and an empty one must be treated alike.
        for (const auto& idToken : {std::optional<std::string>(), std::optional<std::string>("")}) {
            BackendRequestInput input;
            input.idToken = idToken;
            if (needsUser) {
                EXPECT_THROW(builder.build(site.call, input), MissingIdTokenError) << site.path;
            } else {
                EXPECT_NO_THROW(builder.build(site.call, input)) << site.path;
            }
        }
    }
    // begin() and end() come from separate calls, so allBackendCallSites() has to return a
    // reference to one lasting container.
    const auto sessionCalls = std::count_if(allBackendCallSites().begin(), allBackendCallSites().end(), [](const auto& s) {
        return std::find(s.headers.begin(), s.headers.end(), BackendHeader::Authorization) == s.headers.end();
    });
    EXPECT_EQ(sessionCalls, 5); // the four session paths, request-sms counted for both uses
    // Five calls need no user and each was built twice, which makes ten requests for a token. If a
    // call that threw had asked first, the count would be higher.
    EXPECT_EQ(appCheckAsked, 2 * sessionCalls);
}

TEST(BackendRequest, IdTokenRefreshIsForcedOnlyWhereTheCallerMustForceIt) {
    for (const auto& site : allBackendCallSites()) {
        // The enrolment SMS sends no Authorization header and still forces a refresh, so the flag
        // cannot be derived from the header list.
        const bool forced = site.call == BackendCall::BillingInfo || site.call == BackendCall::AuthRequestSmsEnrolment;
        EXPECT_EQ(site.forcesIdTokenRefresh, forced) << site.path;
    }
}

} // namespace
} // namespace tw::net
