#include "core/arweave/ArweaveGateway.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

const std::string kTxid = "bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U";

struct GatewayReset {
    ~GatewayReset() { setArweaveGatewayBase(""); }
};

TEST(ArweaveGateway, DataAddressIsTheBaseRawAndTheIdUnescaped) {
    GatewayReset reset;
    EXPECT_EQ(arweaveGatewayBase(), "https://arweave.net/");
    const std::string odd = "-_" + kTxid.substr(2);
    EXPECT_EQ(arweaveDataUri(odd).toString().toStdString(), "https://arweave.net/raw/" + odd);

    setArweaveGatewayBase("http://127.0.0.1:8123/gw");
    EXPECT_EQ(arweaveGatewayBase(), "http://127.0.0.1:8123/gw/");
    EXPECT_EQ(arweaveDataUri(kTxid).toString().toStdString(), "http://127.0.0.1:8123/gw/raw/" + kTxid);
    setArweaveGatewayBase("");
    EXPECT_EQ(arweaveGatewayBase(), "https://arweave.net/");
}

TEST(ArweaveGateway, OnlyWellFormedIdsReachAnAddress) {
    GatewayReset reset;
    const std::string bad[] = {"", kTxid.substr(1), kTxid + "A", "../../admin/" + kTxid.substr(12),
                               kTxid.substr(0, 41) + "?x", kTxid.substr(0, 42) + "#", kTxid.substr(0, 42) + " "};
    for (const auto& txid : bad) {
        EXPECT_THROW(arweaveDataUri(txid), InvalidIdentifierError) << txid;
    }
    setArweaveGatewayBase("not an address");
    EXPECT_THROW(arweaveDataUri(kTxid), std::invalid_argument);
}

} // namespace
} // namespace tw
