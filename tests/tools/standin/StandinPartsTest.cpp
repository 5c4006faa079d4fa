// The stand-in's building blocks, in process: masking, tokens, state, scripts.
#include "framework/Masking.h"
#include "framework/Scripts.h"
#include "framework/StateStore.h"
#include "framework/Tokens.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tw::standin {
namespace {

TEST(StandinMasking, HeadersKeepEmptinessButNeverTheSecret) {
    struct Case {
        const char* name;
        const char* value;
        const char* shown;
    };
    const Case cases[] = {
        {"Authorization", "Bearer eyJsecret", "Bearer ***"},
        {"authorization", "bearer eyJsecret", "Bearer ***"},
        {"Authorization", "Bearer ", "Bearer "},
        {"Authorization", "Basic dXNlcjpwdw==", "***"},
        {"Authorization", "", ""},
        {"X-Firebase-AppCheck", "eyJappcheck", "***"},
        {"X-Firebase-AppCheck", "", ""},
        {"X-Goog-Api-Key", "AIzaKey", "***"},
        {"Cookie", "session=abc", "***"},
        {"Content-Type", "application/json", "application/json"},
        {"X-App-Platform", "macos", "macos"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maskHeader(c.name, c.value), c.shown) << c.name << ": " << c.value;
    }
}

TEST(StandinMasking, JsonMembersAreMaskedAtAnyDepth) {
    const auto in = nlohmann::json::parse(R"({
        "email": "a@example.org", "password": "hunter2", "promoCode": "SUMMER",
        "nested": {"idToken": "eyJ", "items": [{"smsCode": "123456", "n": 1}], "mfaPendingCredential": "pc"},
        "emptyPassword": "", "nullToken": null, "apiKey": "AIza", "phrase": "abandon abandon",
        "verificationId": "verification-1", "phoneVerificationInfo": {"sessionInfo": "verification-2", "code": "654321"},
        "phoneNumber": "+33699887766"
    })");
    const auto out = maskJson(in);
    EXPECT_EQ(out["email"], "a@example.org");
    EXPECT_EQ(out["promoCode"], "SUMMER");
    EXPECT_EQ(out["password"], "***");
    EXPECT_EQ(out["nested"]["idToken"], "***");
    EXPECT_EQ(out["nested"]["items"][0]["smsCode"], "***");
    EXPECT_EQ(out["nested"]["items"][0]["n"], 1);
    EXPECT_EQ(out["nested"]["mfaPendingCredential"], "***");
    EXPECT_EQ(out["emptyPassword"], "");
    EXPECT_TRUE(out["nullToken"].is_null());
    EXPECT_EQ(out["apiKey"], "***");
    EXPECT_EQ(out["phrase"], "***");
    EXPECT_EQ(out["verificationId"], "***");
    EXPECT_EQ(out["phoneVerificationInfo"]["sessionInfo"], "***");
    EXPECT_EQ(out["phoneVerificationInfo"]["code"], "***");
    EXPECT_EQ(out["phoneNumber"], "+33699887766");
    for (const char* secret : {"hunter2", "eyJ", "123456", "AIza", "abandon", "verification-", "654321"}) {
        EXPECT_EQ(out.dump().find(secret), std::string::npos) << secret;
    }
}

TEST(StandinMasking, LongStringsAreShortened) {
    const std::string upload(10000, 'A');
    const auto out = maskJson({{"file", upload}});
    EXPECT_LT(out["file"].get<std::string>().size(), 100u);
    EXPECT_NE(out["file"].get<std::string>().find("10000"), std::string::npos);
}

TEST(StandinTokens, EachKindVerifiesOnlyAsItself) {
    StateStore state(std::nullopt);
    TokenIssuer issuer(state, "proj");
    const auto id = issuer.issueIdToken("uid-1").token;
    const auto appCheck = issuer.issueAppCheckToken("1:123:ios:abc").token;

    const auto claims = issuer.verifyIdToken(id);
    ASSERT_TRUE(claims);
    EXPECT_EQ((*claims)["sub"], "uid-1");
    EXPECT_EQ((*claims)["user_id"], "uid-1");
    EXPECT_EQ((*claims)["aud"], "proj");
    EXPECT_TRUE(issuer.verifyAppCheckToken(appCheck));

    EXPECT_FALSE(issuer.verifyIdToken(appCheck));
    EXPECT_FALSE(issuer.verifyAppCheckToken(id));
}

TEST(StandinTokens, RejectsTamperedExpiredForeignAndMalformedTokens) {
    StateStore state(std::nullopt);
    TokenIssuer issuer(state, "proj");
    StateStore otherState(std::nullopt);
    TokenIssuer other(otherState, "proj");

    std::string tampered = issuer.issueIdToken("uid-1").token;
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    // Same signature, another payload: a uid swapped by the client.
    const auto good = issuer.issueIdToken("uid-1").token;
    const auto swapped = issuer.issueIdToken("uid-2").token;
    const std::string payloadSwap =
        good.substr(0, good.find('.')) + swapped.substr(swapped.find('.'), swapped.rfind('.') - swapped.find('.')) +
        good.substr(good.rfind('.'));

    const std::string cases[] = {
        tampered,
        payloadSwap,
        issuer.issueIdToken("uid-1", nlohmann::json::object(), std::chrono::seconds(0)).token,
        other.issueIdToken("uid-1").token,
        "",
        "not-a-token",
        "a.b.c",
        "a.b.c.d",
    };
    for (const auto& token : cases) EXPECT_FALSE(issuer.verifyIdToken(token)) << token;
}

TEST(StandinState, TokenSecretAndDataSurviveARestartWithTheSameFile) {
    test::TempDir dir;
    const auto file = dir / "state.json";
    std::string token;
    {
        StateStore state(file);
        TokenIssuer issuer(state, "proj");
        token = issuer.issueIdToken("uid-1").token;
        state.update([](nlohmann::json& root) { root["billing"]["uid-1"] = {{"profile", {{"credits", 3}}}}; });
    }
    StateStore state(file);
    TokenIssuer issuer(state, "proj");
    EXPECT_TRUE(issuer.verifyIdToken(token));
    EXPECT_EQ(state.read([](const nlohmann::json& root) { return root["billing"]["uid-1"]["profile"]["credits"]; }), 3);
}

TEST(StandinState, MalformedFileIsRefusedAndLeftAsItWas) {
    test::TempDir dir;
    for (const std::string text : {"{not json", "[1, 2]", "\"text\""}) {
        const auto file = dir / "state.json";
        { std::ofstream(file) << text; }
        EXPECT_THROW(StateStore{file}, std::runtime_error) << text;
        const auto bytes = test::readFile(file);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    }
}

TEST(StandinScripts, MalformedRulesAreRefused) {
    const char* cases[] = {
        R"([])",
        R"({})",
        R"({"path": "/a", "pathPrefix": "/b"})",
        R"({"path": "/a", "times": 0})",
        R"({"path": "/a", "status": 42})",
        R"({"path": "/a", "delayMs": -1})",
        R"({"path": "/a", "status": "503"})",
        R"({"path": 7})",
    };
    for (const char* text : cases) {
        EXPECT_THROW(ScriptRule::fromJson(nlohmann::json::parse(text)), std::invalid_argument) << text;
    }
}

TEST(StandinScripts, RulesMatchByMethodAndPathAndWearOut) {
    Scripts scripts;
    scripts.add(ScriptRule::fromJson({{"method", "GET"}, {"path", "/billing/info"}, {"status", 503}, {"times", 2}}));
    scripts.add(ScriptRule::fromJson({{"pathPrefix", "/vault/"}, {"status", 404}}));

    EXPECT_FALSE(scripts.take("POST", "/billing/info"));
    EXPECT_FALSE(scripts.take("GET", "/billing/info/x"));
    EXPECT_EQ(scripts.take("GET", "/billing/info")->status, 503);
    EXPECT_EQ(scripts.take("GET", "/billing/info")->status, 503);
    EXPECT_FALSE(scripts.take("GET", "/billing/info"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scripts.take("DELETE", "/vault/download/ab")->status, 404);
    EXPECT_FALSE(scripts.take("GET", "/vaults"));
}

} // namespace
} // namespace tw::standin
