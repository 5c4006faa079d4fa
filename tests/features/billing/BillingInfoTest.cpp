/*
 * Checks, on in-memory text and without a server, how billing replies become a BillingInfo and how
 * checkout requests and refusals are encoded. Absent or null keys fall back to defaults, while a
 * present value of the wrong JSON type makes the whole reading throw. On the checkout side, the
 * request body comes from a pack and a promo code, and an error reply yields its own code only
 * when it holds one as text.
 */
#include "features/billing/BillingInfo.h"
#include "features/file_management/data/StrictJson.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using nlohmann::json;

// Parsing comes first, so malformed text would raise the JSON library's own error rather than
// JsonTypeError.
BillingInfo read(const std::string& text) { return BillingInfo::fromJson(json::parse(text), "Sans titre"); }

TEST(BillingInfoTest, AbsentAndNullKeysTakeTheDefaults) {
    for (const char* reply : {R"({})", R"({"profile": null, "consumptions": null, "purchases": null,
                                         "arweaveRate": null})"}) {
        const BillingInfo info = read(reply);
        EXPECT_EQ(info.profile.credits, 10.0) << reply;
        EXPECT_EQ(info.profile.storageUsedBytes, 0);
        // This is 5 * 1024 * 1024 * 1024, beyond a 32-bit integer, so the byte counts need a
        // 64-bit type.
        EXPECT_EQ(info.profile.storageLimitBytes, 5368709120);
        EXPECT_FALSE(info.profile.plan);
        EXPECT_FALSE(info.profile.subscriptionId);
        EXPECT_FALSE(info.profile.subscriptionPeriodEnd);
        EXPECT_FALSE(info.profile.cancelAtPeriodEnd);
        EXPECT_TRUE(info.consumptions.empty());
        EXPECT_TRUE(info.purchases.empty());
        EXPECT_EQ(info.arweaveRate, 2.0);
    }
}

TEST(BillingInfoTest, ReadsEveryFieldAndConvertsWholeNumbersToReals) {
    // Credits, creditsAdded, arweaveRate and the second cost are JSON integers that must widen to
    // reals. The second consumption holds only a cost, so its other fields show the defaults of a
    // list entry.
    const BillingInfo info = read(R"({
        "profile": {"credits": 12, "storageUsedBytes": 1024, "storageLimitBytes": 2048, "plan": "pro",
                    "subscriptionId": "sub_1", "subscriptionPeriodEnd": 1700000000000,
                    "subscriptionStart": 1690000000000, "cancelAtPeriodEnd": true},
        "consumptions": [{"id": "c1", "title": "Bail", "fileName": "bail.pdf", "anchoringType": "fullArchive",
                          "cost": 1.5, "size": 99, "timestamp": 5},
                         {"cost": 2}],
        "purchases": [{"id": "p1", "packId": "pack_pro", "creditsAdded": 50, "amountPaidEur": 39.9,
                       "timestamp": 7, "status": "paid"}],
        "arweaveRate": 3})");
    EXPECT_EQ(info.profile.credits, 12.0);
    EXPECT_EQ(info.profile.storageUsedBytes, 1024);
    EXPECT_EQ(info.profile.storageLimitBytes, 2048);
    EXPECT_EQ(info.profile.plan, "pro");
    EXPECT_EQ(info.profile.subscriptionPeriodEnd, 1700000000000);
    EXPECT_TRUE(info.profile.cancelAtPeriodEnd);
    ASSERT_EQ(info.consumptions.size(), 2u);
    EXPECT_EQ(info.consumptions[0].title, "Bail");
    EXPECT_EQ(info.consumptions[0].anchoringType, "fullArchive");
    EXPECT_EQ(info.consumptions[0].cost, 1.5);
    EXPECT_EQ(info.consumptions[0].size, 99);
    EXPECT_EQ(info.consumptions[1].title, "Sans titre") << "an untitled consumption gets the given text";
    EXPECT_EQ(info.consumptions[1].anchoringType, "");
    EXPECT_EQ(info.consumptions[1].cost, 2.0);
    EXPECT_EQ(info.consumptions[1].timestamp, 0);
    ASSERT_EQ(info.purchases.size(), 1u);
    EXPECT_EQ(info.purchases[0].creditsAdded, 50.0);
    EXPECT_EQ(info.purchases[0].amountPaidEur, 39.9);
    EXPECT_EQ(info.purchases[0].status, "paid");
    EXPECT_EQ(info.arweaveRate, 3.0);
}

TEST(BillingInfoTest, AValueOfAnotherTypeFailsTheWholeReading) {
    // 1e3 and 1.0 have whole values, but the parser stores them as floating point, so an integer
    // field refuses them. Likewise 1 does not pass for true, and one bad list element fails the
    // reading instead of being skipped.
    const char* cases[] = {
        R"({"profile": {"storageUsedBytes": 1.5}})",
        R"({"profile": {"storageLimitBytes": 1e3}})",
        R"({"profile": {"credits": "12"}})",
        R"({"profile": {"cancelAtPeriodEnd": 1}})",
        R"({"profile": []})",
        R"({"consumptions": [42]})",
        R"({"consumptions": {}})",
        R"({"purchases": [{"creditsAdded": "5"}]})",
        R"({"purchases": [{"timestamp": 1.0}]})",
        R"({"arweaveRate": "2"})",
        R"([])",
    };
    for (const char* reply : cases) {
        EXPECT_THROW(read(reply), JsonTypeError) << reply;
    }
}

TEST(BillingInfoTest, CheckoutBodyTrimsThePromoCodeAndLeavesOutABlankOne) {
    struct Case {
        const char* promo;
        const char* body;
    };
    // Only the ends are trimmed: "\tA B\n" becomes "A B" with its inner space kept. Comparing the
    // dumped text also proves that a blank code adds no key at all, not even one with an empty
    // value.
    const Case cases[] = {
        {"", R"({"packId":"pack_pro"})"},
        {"   ", R"({"packId":"pack_pro"})"},
        {" WELCOME10 ", R"({"packId":"pack_pro","promoCode":"WELCOME10"})"},
        {"\tA B\n", R"({"packId":"pack_pro","promoCode":"A B"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkoutRequestBody("pack_pro", c.promo).dump(), c.body) << '"' << c.promo << '"';
    }
}

TEST(BillingInfoTest, CheckoutErrorCodeTakesOnlyATextCode) {
    struct Case {
        const char* body;
        const char* code;
    };
    // An empty code is still text and is passed on unchanged. The last two bodies are not JSON, so
    // the parse failure has to end in the fallback code and not escape to the caller.
    const Case cases[] = {
        {R"({"code": "promo_invalid"})", "promo_invalid"},
        {R"({"code": ""})", ""},
        {R"({"code": 7})", "checkout_failed"},
        {R"({"code": null})", "checkout_failed"},
        {R"({"error": "x"})", "checkout_failed"},
        {R"(["promo_invalid"])", "checkout_failed"},
        {"Internal Server Error", "checkout_failed"},
        {"", "checkout_failed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkoutErrorCode(c.body), c.code) << c.body;
    }
    EXPECT_STREQ(CheckoutException("promo_invalid").what(), "CheckoutException(promo_invalid)");
}

} // namespace
} // namespace tw
