/*
 * Checks the functions that turn an optional billing state into the home screen's texts and
 * figures, and the two that read an identity-binding future and a stored action text. Inputs are
 * built in memory, partly through withProfile, and results are compared with fixed expected
 * values. Absent billing data is a case of its own next to zero and odd values, since the screen
 * has to show something before billing has loaded.
 */
#include "features/home/HomeFigures.h"

#include <QPromise>

#include <gtest/gtest.h>

namespace tw {
namespace {

BillingInfo withProfile(double credits, std::int64_t used, std::int64_t limit) {
    BillingInfo info;
    info.profile.credits = credits;
    info.profile.storageUsedBytes = used;
    info.profile.storageLimitBytes = limit;
    return info;
}

// The last two rows pin the rounding. 1.005 has no exact double and is stored slightly below, so
// two decimals give 1.00, while 2.125 is exact and its tie goes up to 2.13. The mobile text keeps
// further decimals and pads to at least one, so 12 becomes 12.0.
TEST(HomeFigures, BalanceTexts) {
    struct Case {
        std::optional<double> credits;
        const char* desktop;
        const char* mobile;
    } cases[] = {
        {12.5, "12.50", "12.5 TWK"}, {12, "12.00", "12.0 TWK"}, {0.1, "0.10", "0.1 TWK"},
        {std::nullopt, "0.00", "0.0 TWK"}, {1.005, "1.00", "1.005 TWK"}, {2.125, "2.13", "2.125 TWK"},
    };
    for (const Case& c : cases) {
        std::optional<BillingInfo> info;
        // A row without credits passes no billing state at all, and this has to read as a zero
        // balance.
        if (c.credits) info = withProfile(*c.credits, 0, 1);
        EXPECT_EQ(desktopBalanceText(info), QString::fromLatin1(c.desktop)) << c.desktop;
        EXPECT_EQ(mobileBalanceText(info), QString::fromLatin1(c.mobile)) << c.mobile;
    }
}

// One rule with the billing screen: a limit below 1 counts as 5 GiB.
TEST(HomeFigures, StorageTextsAndFill) {
    constexpr std::int64_t kGiB = 1073741824;
    // Used bytes are divided by 1048576, so 1572864 gives 1.5. The limit switches to Go at exactly
    // 1 GiB: one byte less is still shown in Mo and rounds to 1024. With 2 GiB used of 1 GiB, the
    // text keeps the real 2048.0 but the fraction stops at 1.
    struct Case {
        std::optional<std::pair<std::int64_t, std::int64_t>> usedLimit;
        const char* usedMb;
        const char* limit;
        double fraction;
    } cases[] = {
        {std::pair{1572864LL, 5 * kGiB}, "1.5", "5 Go", 1572864.0 / (5.0 * kGiB)},
        {std::pair{0LL, 536870912LL}, "0.0", "512 Mo", 0},
        {std::pair{0LL, kGiB * 15 / 2}, "0.0", "7.5 Go", 0},
        {std::pair{0LL, kGiB}, "0.0", "1 Go", 0},
        {std::pair{0LL, kGiB - 1}, "0.0", "1024 Mo", 0},
        {std::pair{0LL, 0LL}, "0.0", "5 Go", 0},
        {std::pair{1048576LL, -3LL}, "1.0", "5 Go", 1048576.0 / (5.0 * kGiB)},
        {std::pair{2 * kGiB, kGiB}, "2048.0", "1 Go", 1},
        {std::nullopt, "0.0", "5 Go", 0},
    };
    for (const Case& c : cases) {
        std::optional<BillingInfo> info;
        if (c.usedLimit) info = withProfile(0, c.usedLimit->first, c.usedLimit->second);
        const StorageFigures f = homeStorage(info);
        EXPECT_EQ(f.usedMb, QString::fromLatin1(c.usedMb)) << c.limit;
        EXPECT_EQ(f.limitText, QString::fromLatin1(c.limit)) << c.usedMb;
        EXPECT_NEAR(f.fraction, c.fraction, 1e-12) << c.limit;
    }
}

// Fifteen entries titled 0 to 14 go in and 0 to 9 come out, so the ten are taken from the front of
// the list and keep its order.
TEST(HomeFigures, FirstTenDepositsInTheOrderReceived) {
    BillingInfo info;
    for (int i = 0; i < 15; ++i) {
        ConsumptionLog c;
        c.title = std::to_string(i);
        info.consumptions.push_back(c);
    }
    const auto ten = lastTenDeposits(info);
    // Stops the test on a wrong size, because the loop below indexes ten entries unchecked.
    ASSERT_EQ(ten.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ten[static_cast<std::size_t>(i)].title, std::to_string(i));
    EXPECT_TRUE(lastTenDeposits(std::nullopt).empty());
    EXPECT_TRUE(lastTenDeposits(BillingInfo{}).empty());
}

TEST(HomeFigures, DepositRowTexts) {
    EXPECT_EQ(depositCostText(1.34), QStringLiteral("-1.3 TWK"));
    EXPECT_EQ(depositCostText(1), QStringLiteral("-1.0 TWK"));
    // 1.25 is exact in binary, so this is a true tie, and it is rounded away from zero to 1.3.
    EXPECT_EQ(depositCostText(1.25), QStringLiteral("-1.3 TWK"));
    EXPECT_EQ(depositTypeText("fullArchive", QStringLiteral("seule")), QStringLiteral("Preuve & Fichier"));
    // Any type tested other than fullArchive, the empty one included, gives back the label passed
    // in.
    EXPECT_EQ(depositTypeText("proofOnly", QStringLiteral("seule")), QStringLiteral("seule"));
    EXPECT_EQ(depositTypeText("", QStringLiteral("seule")), QStringLiteral("seule"));
}

TEST(HomeFigures, QuantumStatusFollowsTheIdentityBinding) {
    using S = IdentityBindingStatus;
    const auto ready = [](std::optional<S> s) { return QtFuture::makeReadyFuture(s); };
    EXPECT_EQ(quantumStatusOf(ready(S::matches)), QuantumStatus::Operational);
    EXPECT_EQ(quantumStatusOf(ready(S::unbound)), QuantumStatus::Unbound);
    EXPECT_EQ(quantumStatusOf(ready(S::mismatch)), QuantumStatus::Mismatch);
    EXPECT_EQ(quantumStatusOf(ready(S::unknown)), QuantumStatus::Checking);
    EXPECT_EQ(quantumStatusOf(ready(std::nullopt)), QuantumStatus::Checking);
    QPromise<std::optional<S>> running;
    // Started but without a result, the future is still running; the status has to be given
    // without waiting for it.
    running.start();
    EXPECT_EQ(quantumStatusOf(running.future()), QuantumStatus::Checking);
    QPromise<std::optional<S>> failed;
    failed.start();
    // The exception has to be set before finish. Asking such a future for its result rethrows, so
    // this also shows that the error does not escape.
    failed.setException(std::make_exception_ptr(std::runtime_error("offline")));
    failed.finish();
    EXPECT_EQ(quantumStatusOf(failed.future()), QuantumStatus::Checking);
}

// The comparison neither folds case nor trims: a capital N or one trailing space is enough to be
// refused.
TEST(HomeFigures, OnlyTheExactPendingTextActs) {
    EXPECT_TRUE(isPendingNotarisation(std::string("notarisation")));
    EXPECT_FALSE(isPendingNotarisation(std::string("Notarisation")));
    EXPECT_FALSE(isPendingNotarisation(std::string("notarisation ")));
    EXPECT_FALSE(isPendingNotarisation(std::nullopt));
}

} // namespace
} // namespace tw
