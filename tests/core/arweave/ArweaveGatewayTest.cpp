/*
 * Checks how the gateway address is chosen and how a data address is built on it. Each test loads
 * settings as text into the process-wide Environment, then compares the resulting base or full
 * URL. Since that instance is shared, every test clears it at the start and again through
 * EnvironmentReset at the end.
 */
#include "core/arweave/ArweaveGateway.h"

#include "core/config/Environment.h"

#include <gtest/gtest.h>

#include <optional>

namespace tw {
namespace {

// 43 base64url characters, the length of an encoded 32-byte id. It includes an underscore, so the
// URL-specific alphabet is exercised too.
const std::string kTxid = "bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U";

// Clearing in the destructor also covers a test that leaves early, so its settings cannot leak
// into the next one.
struct EnvironmentReset {
    ~EnvironmentReset() { Environment::instance().resetForTesting(); }
};

TEST(ArweaveGateway, BaseFollowsTheDeploymentSettingElseThePublicGateway) {
    EnvironmentReset reset;
    Environment::instance().resetForTesting();
    // No `.env` loaded at all (tools, tests): the public gateway.
    EXPECT_EQ(arweaveGatewayBase(), "https://arweave.net/");

    struct Case {
        std::optional<std::string> line;
        std::string base;
    };
    // An empty or blank setting counts as unset. Otherwise the value is trimmed and given one
    // closing slash if it has none: ".../gw" becomes ".../gw/", while ".../data/" stays as it is.
    const Case cases[] = {
        {std::nullopt, "https://arweave.net/"},
        {"ARWEAVE_DATA_GATEWAY_URL=", "https://arweave.net/"},
        {"ARWEAVE_DATA_GATEWAY_URL=\"   \"", "https://arweave.net/"},
        {"ARWEAVE_DATA_GATEWAY_URL=http://127.0.0.1:8123/gw", "http://127.0.0.1:8123/gw/"},
        {"ARWEAVE_DATA_GATEWAY_URL=\" https://gw.example/data/ \"", "https://gw.example/data/"},
        // The capture nonces' gateway is another peer and moves nothing here.
        {"ARWEAVE_GATEWAY_URL=https://nonce.example/", "https://arweave.net/"},
    };
    for (const auto& c : cases) {
        // The unset case still loads a line with an unrelated key, which differs from the check
        // above where nothing was loaded.
        Environment::instance().loadFromText(c.line.value_or("ZEP_BACKEND_URL=https://api.example") + "\n");
        EXPECT_EQ(arweaveGatewayBase(), c.base) << c.line.value_or("(unset)");
    }

    // Read anew on each call: a changed setting moves the next address.
    Environment::instance().loadFromText("ARWEAVE_DATA_GATEWAY_URL=http://127.0.0.1:8123/gw\n");
    EXPECT_EQ(arweaveDataUri(kTxid).toString().toStdString(), "http://127.0.0.1:8123/gw/raw/" + kTxid);
    Environment::instance().loadFromText("ARWEAVE_DATA_GATEWAY_URL=http://127.0.0.1:9000\n");
    EXPECT_EQ(arweaveDataUri(kTxid).toString().toStdString(), "http://127.0.0.1:9000/raw/" + kTxid);
}

TEST(ArweaveGateway, DataAddressIsTheBaseRawAndTheIdUnescaped) {
    EnvironmentReset reset;
    Environment::instance().resetForTesting();
    const std::string odd = "-_" + kTxid.substr(2);
    EXPECT_EQ(arweaveDataUri(odd).toString().toStdString(), "https://arweave.net/raw/" + odd);
}

TEST(ArweaveGateway, OnlyWellFormedIdsReachAnAddress) {
    EnvironmentReset reset;
    Environment::instance().resetForTesting();
    // The first three fail on length: 0, 42 and 44 characters. The others are all exactly 43 long
    // (the path prefix is 12 characters plus 31 of the id), so they pass a length check and must
    // be refused for their characters.
    const std::string bad[] = {"", kTxid.substr(1), kTxid + "A", "../../admin/" + kTxid.substr(12),
                               kTxid.substr(0, 41) + "?x", kTxid.substr(0, 42) + "#", kTxid.substr(0, 42) + " "};
    for (const auto& txid : bad) {
        EXPECT_THROW(arweaveDataUri(txid), InvalidIdentifierError) << txid;
    }
    // Here the id is good and the base is not: the failure has to surface as an exception instead
    // of a broken URL.
    Environment::instance().loadFromText("ARWEAVE_DATA_GATEWAY_URL=not an address\n");
    EXPECT_THROW(arweaveDataUri(kTxid), std::invalid_argument);
}

} // namespace
} // namespace tw
