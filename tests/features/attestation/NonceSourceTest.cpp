#include "features/attestation/ArweaveNonceService.h"

#include "core/net/CurlHttpClient.h"
#include "support/StandinSuite.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tw {
namespace {

using namespace std::chrono_literals;

// Entries without a path read as an empty string and so are not counted.
int infoRequests(test::StandinProcess& standin) {
    int count = 0;
    for (const auto& entry : standin.requests()) count += entry.value("path", std::string()) == "/info" ? 1 : 0;
    return count;
}

// One gateway for the whole table; each row sets up its reply, then resets.
class NonceSourceTest : public test::SharedStandin<> {
protected:
    // Undoes a case in three parts: scripted replies, the gateway's own /info behaviour (an empty
    // object restores the ordinary reply) and the request log. The table test also calls it
    // between rows.
    void TearDown() override {
        standin_->clearScripts();
        standin_->control("PUT", "/__standin/gateway/info", nlohmann::json::object());
        standin_->clearRequests();
    }
    // An absent base stands for no configured gateway. Callers that leave out the timeout get the
    // service's own limit, which the slow-gateway test relies on.
    static ArweaveNonceService service(std::optional<std::string> base,
                                       std::chrono::milliseconds timeout = ArweaveNonceService::kTimeout) {
        return ArweaveNonceService(std::make_shared<net::CurlHttpClient>(), std::move(base), timeout);
    }
};

TEST_F(NonceSourceTest, InfoRepliesGiveANonceOnlyWhenWellFormedAndInTime) {
    struct Row {
        const char* name;
        nlohmann::json script;  // a scripted /info reply, or null
        nlohmann::json control; // the gateway's own /info behaviour
        bool nonce;
    };
    auto reply = [](int status, nlohmann::json body) {
        return nlohmann::json{{"method", "GET"}, {"path", "/info"}, {"status", status}, {"body", std::move(body)}};
    };
    // Each bad row breaks one thing. "height as text" carries 1400001, large enough for the check
    // below, so only its type can refuse it; status 201 has a well-formed body and is still
    // refused.
    const Row rows[] = {
        {"good", nullptr, nlohmann::json::object(), true},
        {"missing height", reply(200, {{"current", "abc"}}), nlohmann::json::object(), false},
        {"height as text", reply(200, {{"height", "1400001"}, {"current", "abc"}}), nlohmann::json::object(), false},
        {"height not whole", reply(200, {{"height", 1.5}, {"current", "abc"}}), nlohmann::json::object(), false},
        {"empty current", reply(200, {{"height", 1}, {"current", ""}}), nlohmann::json::object(), false},
        {"missing current", reply(200, {{"height", 1}}), nlohmann::json::object(), false},
        {"a list", reply(200, nlohmann::json::array({1, 2})), nlohmann::json::object(), false},
        {"status 500", reply(500, {{"height", 1}, {"current", "abc"}}), nlohmann::json::object(), false},
        {"status 201", reply(201, {{"height", 1}, {"current", "abc"}}), nlohmann::json::object(), false},
        {"not JSON", nullptr, {{"malformed", true}}, false},
        {"slow but in time", nullptr, {{"delayMs", 300}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A null script means the gateway answers by itself, shaped only by the control object.
        if (!row.script.is_null()) standin_->script(row.script);
        standin_->control("PUT", "/__standin/gateway/info", row.control);
        const auto nonce = service(standin_->baseUrl()).fetchLatest();
        EXPECT_EQ(nonce.has_value(), row.nonce);
        if (nonce) {
            EXPECT_GT(nonce->height, 1'400'000);
            EXPECT_EQ(nonce->indepHash.size(), 43U);
        }
        // Exactly one request for good and bad replies alike, so a refused reply is not retried.
        EXPECT_EQ(infoRequests(*standin_), 1);
        // Without this reset the second row would already count two requests.
        TearDown();
    }
}

TEST_F(NonceSourceTest, AGatewaySlowerThanEightSecondsGivesNoNonce) {
    standin_->control("PUT", "/__standin/gateway/info", {{"delayMs", 30'000}});
    const auto started = std::chrono::steady_clock::now();
    // The service is a temporary that is gone after this statement, so the future has to finish
    // without it.
    auto future = service(standin_->baseUrl()).latest();
    const auto nonce = test::await(future);
    const auto waited = std::chrono::steady_clock::now() - started;
    // Frees the reply the gateway is still holding, since its 30 second delay outlasts the
    // client's wait.
    standin_->release();
    EXPECT_FALSE(nonce.has_value());
    EXPECT_GE(waited, 8s);
    // The upper bound lies well under the 30 second delay, so waiting for the real reply would
    // fail here; the spare seconds allow for a slow machine.
    EXPECT_LT(waited, 15s);
}

TEST_F(NonceSourceTest, NoGatewayMeansNoRequest) {
    // Absent, empty and blank-only addresses are treated alike: no URL, an empty result and
    // nothing sent.
    for (const std::optional<std::string>& base : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("  \t ")}) {
        EXPECT_FALSE(service(base).infoUrl().has_value());
        EXPECT_FALSE(test::await(service(base).latest()).has_value());
    }
    EXPECT_EQ(infoRequests(*standin_), 0);
    // A gateway that cannot be reached, or plain http to another machine, gives none.
    EXPECT_FALSE(service("http://127.0.0.1:1").fetchLatest().has_value());
    EXPECT_FALSE(service("http://gateway.invalid").fetchLatest().has_value());
    EXPECT_FALSE(service("not an address").fetchLatest().has_value());
}

TEST_F(NonceSourceTest, TrailingSlashesAndBlanksAreRemovedBeforeInfo) {
    EXPECT_EQ(service("  https://gw.example//  ").infoUrl(), "https://gw.example/info");
    EXPECT_EQ(service(standin_->baseUrl() + "//").infoUrl(), standin_->baseUrl() + "/info");
    EXPECT_TRUE(service(" " + standin_->baseUrl() + "//").fetchLatest().has_value());
    const auto log = standin_->requests();
    // Asking for infoUrl() sends nothing; only the one fetch above reaches the log.
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].value("path", std::string()), "/info");
    EXPECT_EQ(log[0].value("method", std::string()), "GET");
}

TEST(ArweaveNonce, JsonFormAndParsing) {
    const ArweaveNonce nonce{1'234'567, "hash"};
    EXPECT_EQ(nonce.toJson().dump(), R"({"type":"arweave-block","height":1234567,"indepHash":"hash"})");
    EXPECT_EQ(ArweaveNonceService::parseInfo({{"height", 7}, {"current", "h"}, {"extra", true}}), (ArweaveNonce{7, "h"}));
    // The largest unsigned 64-bit number is refused as a height, not wrapped or cut down. A
    // refused reply gives an empty optional, never a partly filled nonce.
    EXPECT_FALSE(ArweaveNonceService::parseInfo({{"height", 18446744073709551615ULL}, {"current", "h"}}));
    EXPECT_FALSE(ArweaveNonceService::parseInfo({{"height", 7}, {"current", 5}}));
    EXPECT_FALSE(ArweaveNonceService::parseInfo(nullptr));
}

} // namespace
} // namespace tw
