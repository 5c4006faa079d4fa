/*
 * Checks how the files, anchoring type, billing data and busy flag combine into the start, draft
 * and warning flags. A table covers the combinations, then single calls check the cost, ratios and
 * byte total. Cost follows the files' length on disk and is weighed against the credits; storage
 * is weighed for full archives only.
 */
#include "features/security/presentation/providers/NotarisationBudget.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tw {
namespace {

// The default limit is 5 × 1,073,741,824 bytes with nothing used, so cases about credits alone
// stay clear of the storage check.
std::optional<BillingInfo> billing(double credits, std::int64_t used = 0, std::int64_t limit = 5368709120) {
    BillingInfo info;
    info.profile.credits = credits;
    info.profile.storageUsedBytes = used;
    info.profile.storageLimitBytes = limit;
    return info;
}

TEST(NotarisationBudgetTest, EnablingTable) {
    test::TempDir dir;
    // Creates an empty file, then stretches it, so even the 501 MiB case writes no content. Names
    // must differ: the whole table is built before the loop runs, and reusing one would resize an
    // earlier case's file.
    const auto file = [&](const std::string& name, std::int64_t size) {
        std::ofstream(dir / name, std::ios::binary).close();
        std::filesystem::resize_file(dir / name, static_cast<std::uintmax_t>(size));
        return std::vector<std::filesystem::path>{dir / name};
    };
    const auto p = AnchoringType::proofOnly;
    const auto f = AnchoringType::fullArchive;
    struct Case {
        const char* what;
        std::vector<std::filesystem::path> files;
        AnchoringType type;
        std::optional<BillingInfo> billing;
        bool busy;
        bool canStart, showDraft, creditWarning, storageWarning;
    };
    // The last four flags are canStart, showDraft, creditWarning and storageWarning. For storage,
    // 60 used + 41 new = 101 passes the limit of 100. Without billing, 501 MiB needs 11 blocks of
    // 50 MiB, one more than the 10 credits assumed. When both run short, the storage warning gives
    // way to the credit warning.
    const Case cases[] = {
        {"no files", {}, p, billing(5), false, false, false, false, false},
        {"credits short", file("a", 10), p, billing(0.5), false, false, true, true, false},
        {"credits equal the cost", file("b", 10), p, billing(1), false, true, false, false, false},
        {"storage short", file("c", 41), f, billing(10, 60, 100), false, false, false, false, true},
        {"storage is checked for full archives only", file("d", 41), p, billing(10, 60, 100), false, true, false,
         false, false},
        {"both short: the credit warning alone", file("e", 41), f, billing(0.5, 60, 100), false, false, false, true,
         false},
        {"no billing: 10 credits, no storage check", file("f", 40LL * 1048576), f, std::nullopt, false, true, false,
         false, false},
        {"no billing: 10 credits are not enough for 11", file("g", 501LL * 1048576), p, std::nullopt, false, false,
         true, true, false},
        {"limit 0", file("h", 1), f, billing(10, 0, 0), false, false, false, false, true},
        {"busy", file("i", 10), p, billing(10), true, false, false, false, false},
    };
    for (const Case& c : cases) {
        const NotarisationBudget b = notarisationBudget(c.files, c.type, c.billing, c.busy);
        EXPECT_EQ(b.canStart, c.canStart) << c.what;
        EXPECT_EQ(b.showDraft, c.showDraft) << c.what;
        EXPECT_EQ(b.showCreditWarning, c.creditWarning) << c.what;
        EXPECT_EQ(b.showStorageWarning, c.storageWarning) << c.what;
    }

    const NotarisationBudget none = notarisationBudget({}, p, billing(5), false);
    EXPECT_EQ(none.cost, 0.0);
    // A limit of 0 must not be divided by: both ratios are 0 even with 5 bytes used.
    const NotarisationBudget limitZero = notarisationBudget(file("j", 1), f, billing(10, 5, 0), false);
    EXPECT_EQ(limitZero.usedRatio, 0.0);
    EXPECT_EQ(limitZero.projectedRatio, 0.0);
    // 25 / 100 = 0.25 used, and (25 + 25) / 100 = 0.5 once the file is added. Both are exact in
    // binary, so plain equality holds.
    const NotarisationBudget quarter = notarisationBudget(file("k", 25), f, billing(10, 25, 100), false);
    EXPECT_EQ(quarter.usedRatio, 0.25);
    EXPECT_EQ(quarter.projectedRatio, 0.5);
    // With 0 credits against a cost of 1 the draft is offered, but being busy disables it rather
    // than hiding it.
    const NotarisationBudget draftWhileBusy = notarisationBudget(file("l", 10), p, billing(0), true);
    EXPECT_TRUE(draftWhileBusy.showDraft);
    EXPECT_FALSE(draftWhileBusy.draftEnabled);
    EXPECT_EQ(notarisationBudget({dir / "missing"}, p, billing(10), false).totalBytes, 0)
        << "an unreadable file counts 0 bytes";
}

} // namespace
} // namespace tw
