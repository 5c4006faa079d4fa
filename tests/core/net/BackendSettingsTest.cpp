/*
 * Checks how backend and App Check settings are read out of an Environment, and that the address a
 * request ends up with passes the network layer's own URL check. Tests of single settings fill
 * local Environment objects and pass them in, while the request test loads the process-wide
 * instance, because a default-built request builder reads from there. That shared state is why the
 * fixture resets it after each test.
 */
#include "core/config/BackendSettings.h"
#include "core/net/AppCheckHelper.h"
#include "core/net/BackendRequest.h"

#include <gtest/gtest.h>

#include <regex>

namespace tw {
namespace {

class BackendSettingsTest : public ::testing::Test {
protected:
    // Runs after a failed test too, so text loaded into the process-wide Environment cannot leak
    // into the next one.
    void TearDown() override {
        Environment::instance().resetForTesting();
        net::AppCheckHelper::resetForTesting();
    }
};

TEST_F(BackendSettingsTest, BackendAddressComesFromTheEnvironmentElseTheBuildDefault) {
    EXPECT_TRUE(std::regex_match(BackendSettings::defaultBackendUrl(), std::regex("https://[^/]+")))
        << BackendSettings::defaultBackendUrl();

    struct Case {
        const char* env;
        std::string base;
    };
    const Case cases[] = {
        {"# placeholder", BackendSettings::defaultBackendUrl()},
        {"ARWEAVE_GATEWAY_URL=https://gw.example", BackendSettings::defaultBackendUrl()},
        {"ZEP_BACKEND_URL=http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {"ZEP_BACKEND_URL=\"https://api.example\"", "https://api.example"},
        {"ZEP_BACKEND_URL=", ""}, // present but empty: used unchanged
    };
    for (const auto& c : cases) {
        Environment env;
        env.loadFromText(c.env);
        EXPECT_EQ(BackendSettings::backendBaseUrl(env), c.base) << c.env;
    }
    // Never loaded differs from loaded without the key: the first table row yields the default,
    // this one throws.
    Environment unloaded;
    EXPECT_THROW(BackendSettings::backendBaseUrl(unloaded), EnvironmentNotInitialized);
}

TEST_F(BackendSettingsTest, WithoutTheKeyRequestsGoToTheDefaultHost) {
    Environment::instance().loadFromText("# placeholder");
    const net::BackendRequestBuilder builder; // process-wide settings and App Check
    // Keeps whatever the build prints to stderr out of the test output; the captured text is
    // dropped.
    testing::internal::CaptureStderr();
    net::BackendRequestInput input;
    input.idToken = "id";
    const auto request = builder.build(net::BackendCall::Anchor, input);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(request.url, BackendSettings::defaultBackendUrl() + "/anchor");
    EXPECT_NO_THROW(net::checkUrlAllowed(request.url));
}

TEST_F(BackendSettingsTest, AppCheckSettings) {
    // An empty value counts as not set here: no token, and the default address. ZEP_BACKEND_URL=
    // above is kept as an empty string instead.
    Environment empty;
    empty.loadFromText("FIREBASE_APPCHECK_DEBUG_TOKEN=\nFIREBASE_APPCHECK_URL=");
    EXPECT_FALSE(BackendSettings::appCheckDebugToken(empty));
    EXPECT_EQ(BackendSettings::appCheckBaseUrl(empty), "https://firebaseappcheck.googleapis.com");
    EXPECT_EQ(BackendSettings::projectId(empty), "");

    Environment set;
    set.loadFromText("FIREBASE_APPCHECK_DEBUG_TOKEN=abc\nFIREBASE_APPCHECK_URL=http://127.0.0.1:9\n"
                     "FIREBASE_PROJECT_ID=p\nFIREBASE_APP_ID=1:2:ios:3\nFIREBASE_API_KEY=k");
    EXPECT_EQ(BackendSettings::appCheckDebugToken(set), "abc");
    EXPECT_EQ(BackendSettings::appCheckBaseUrl(set), "http://127.0.0.1:9");
    EXPECT_EQ(BackendSettings::projectId(set), "p");
    EXPECT_EQ(BackendSettings::appId(set), "1:2:ios:3");
    EXPECT_EQ(BackendSettings::apiKey(set), "k");
}

} // namespace
} // namespace tw
