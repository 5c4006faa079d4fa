/*
 * Checks the rules behind the administration list without creating a widget: the sample users, the
 * search, filter and order, the slider scales, the storage ratio and the way numbers are written.
 * filteredAndSortedUsers returns row numbers into the user list it was given, so the tests turn
 * them back into addresses or compare the numbers themselves. The expected orders rest on the
 * sample rows, whose shape is checked first.
 */
#include "features/admin/AdminUsers.h"
#include "core/format/Decimal.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace tw {
namespace {

// Follows the row numbers in their own order, so the result is the list as it would be displayed.
// Each number must be a valid index into users.
std::vector<QString> emailsOf(const std::vector<AdminUserItem>& users, const std::vector<std::size_t>& rows) {
    std::vector<QString> out;
    for (std::size_t row : rows) out.push_back(users[row].email);
    return out;
}

TEST(AdminUsersTest, SampleRowsHaveTheirShape) {
    const auto users = sampleAdminUsers();
    ASSERT_EQ(users.size(), 9u);
    // The plans in list order. This order matters beyond this test, because it decides ties and is
    // what an unknown sort key leaves in place.
    const char* plans[] = {"pro_legal", "pro_legal", "pro_legal", "pro_legal", "comfort", "comfort", "comfort",
                           "instant", "instant"};
    // A set drops duplicates, so a size of 9 at the end proves that all values differ. Distinct
    // dates leave no tie in the date orders, and distinct addresses let the two e-mail orders be
    // exact mirrors.
    QSet<QString> emails;
    QSet<QDate> dates;
    int freeRows = 0;
    for (std::size_t i = 0; i < users.size(); ++i) {
        const AdminUserItem& u = users[i];
        EXPECT_EQ(u.plan, QString::fromLatin1(plans[i]));
        emails.insert(u.email);
        dates.insert(u.createdAt);
        EXPECT_GE(u.createdAt, QDate(2026, 1, 10));
        EXPECT_LE(u.createdAt, QDate(2026, 5, 25));
        EXPECT_TRUE(u.credits >= 1 && u.credits <= 999) << u.email.toStdString();
        EXPECT_TRUE(u.monthlyCreditsQuota >= 0 && u.monthlyCreditsQuota <= 500);
        EXPECT_TRUE(u.storageUsedMb >= 12 && u.storageUsedMb <= 8900);
        EXPECT_TRUE(u.storageLimitMb >= 50 && u.storageLimitMb <= 50000);
        EXPECT_TRUE(u.customPriceEur >= 0 && u.customPriceEur <= 249);
        if (u.customPriceEur == 0) ++freeRows;
    }
    EXPECT_EQ(emails.size(), 9);
    EXPECT_EQ(dates.size(), 9);
    // The two free rows are the tie that the price order is tested with below.
    EXPECT_EQ(freeRows, 2);
}

// Search, plan filter and order, on the sample rows.
TEST(AdminUsersTest, FilteredAndSortedUsers) {
    const auto users = sampleAdminUsers();
    const auto all = [&](AdminListQuery q) { return emailsOf(users, filteredAndSortedUsers(users, q)); };
    struct Case {
        const char* search;
        const char* plan;
        const char* order;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        // date_desc by default: newest first.
        {"", "all", "date_desc",
         {"agence.riviera@immobilier.example", "marc.petit@webmail.example", "direction@notaires-bordeaux.example",
          "lea.dubois@mail.example", "cabinet.moreau@avocats-moreau.example", "julien.bernard@freelance-dev.example",
          "sophie.martin@studio-photo.example", "constats@huissiers-rhone.example", "maitre.lefevre@etude-lefevre.example"}},
        // Capitals find what lower case finds; only the e-mail is searched.
        {"NOTAIRES", "all", "date_desc", {"direction@notaires-bordeaux.example"}},
        {"notaires", "all", "date_desc", {"direction@notaires-bordeaux.example"}},
        {"pro_legal", "all", "date_desc", {}},
        // The query is not trimmed.
        {"notaires ", "all", "date_desc", {}},
        // Search and plan filter combine.
        {"example", "comfort", "date_asc",
         {"sophie.martin@studio-photo.example", "julien.bernard@freelance-dev.example", "agence.riviera@immobilier.example"}},
        {"mail", "instant", "date_desc", {"marc.petit@webmail.example", "lea.dubois@mail.example"}},
        {"notaires", "instant", "date_desc", {}},
        // Equal prices (the two free rows) keep their list order, at the end.
        {"", "all", "price_desc",
         {"maitre.lefevre@etude-lefevre.example", "constats@huissiers-rhone.example",
          "cabinet.moreau@avocats-moreau.example", "direction@notaires-bordeaux.example",
          "agence.riviera@immobilier.example", "sophie.martin@studio-photo.example",
          "julien.bernard@freelance-dev.example", "lea.dubois@mail.example", "marc.petit@webmail.example"}},
        {"", "pro_legal", "balance_desc",
         {"constats@huissiers-rhone.example", "maitre.lefevre@etude-lefevre.example",
          "cabinet.moreau@avocats-moreau.example", "direction@notaires-bordeaux.example"}},
        {"", "comfort", "storage_desc",
         {"agence.riviera@immobilier.example", "sophie.martin@studio-photo.example", "julien.bernard@freelance-dev.example"}},
        // An unknown order leaves the list's own order.
        {"", "instant", "no_such_order", {"lea.dubois@mail.example", "marc.petit@webmail.example"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh query and sets all three fields, so nothing is left over
        // from the case before.
        AdminListQuery q;
        q.searchQuery = QString::fromUtf8(c.search);
        q.planFilter = QString::fromLatin1(c.plan);
        q.sortOrder = QString::fromLatin1(c.order);
        std::vector<QString> expected;
        for (const char* e : c.expected) expected.push_back(QString::fromLatin1(e));
        EXPECT_EQ(all(q), expected) << '"' << c.search << "\" " << c.plan << ' ' << c.order;
    }

    AdminListQuery ascending;
    ascending.sortOrder = QStringLiteral("email_asc");
    AdminListQuery descending;
    descending.sortOrder = QStringLiteral("email_desc");
    auto up = all(ascending);
    const auto down = all(descending);
    // This compares with letter case while the e-mail order ignores it. The two agree here because
    // the sample addresses are all in lower case.
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    std::reverse(up.begin(), up.end());
    EXPECT_EQ(up, down) << "distinct e-mails: exactly reversed";
}

// Rows 1 and 2 differ only in case and count as equal, so they keep their list order in both
// directions. Ascending gives 1, 2, 0, 3, and descending gives 3, 0, 1, 2 with 1 still before 2.
// Sorting upwards and reversing the result would give 3, 0, 2, 1 and fail.
TEST(AdminUsersTest, EmailOrderIgnoresLetterCaseAndSortingIsStable) {
    std::vector<AdminUserItem> users(4);
    users[0].email = QStringLiteral("b@x.example");
    users[1].email = QStringLiteral("A@x.example");
    users[2].email = QStringLiteral("a@x.example");
    users[3].email = QStringLiteral("C@x.example");
    for (auto& u : users) u.createdAt = QDate(2026, 2, 1); // all equal: the list order stays
    AdminListQuery q;
    q.sortOrder = QStringLiteral("email_asc");
    EXPECT_EQ(filteredAndSortedUsers(users, q), (std::vector<std::size_t>{1, 2, 0, 3}));
    q.sortOrder = QStringLiteral("email_desc");
    EXPECT_EQ(filteredAndSortedUsers(users, q), (std::vector<std::size_t>{3, 0, 1, 2}));
    q.sortOrder = QStringLiteral("date_desc");
    EXPECT_EQ(filteredAndSortedUsers(users, q), (std::vector<std::size_t>{0, 1, 2, 3}));
    q.sortOrder = QStringLiteral("date_asc");
    EXPECT_EQ(filteredAndSortedUsers(users, q), (std::vector<std::size_t>{0, 1, 2, 3}));
}

// A scale turns a slider position into a value and a value back into the nearest position. The
// comparisons are exact, which works because the steps of 10, 499.5 and 5 and their multiples have
// no rounding error as doubles.
TEST(AdminUsersTest, SlidersSnapToTheirDivisions) {
    for (int p = 0; p <= 100; ++p) {
        const double credits = kCreditsScale.valueAt(p);
        EXPECT_EQ(credits, 10.0 * p);
        const double storage = kStorageLimitScale.valueAt(p);
        // The storage scale starts at 50 and not at 0, so its step is (50000 - 50) / 100 = 499.5.
        EXPECT_EQ(storage, 50 + 499.5 * p) << p;
        EXPECT_EQ(kPriceScale.valueAt(p), 5.0 * p);
    }
    EXPECT_EQ(kStorageLimitScale.valueAt(100), 50000.0);
    // The allowance has 50 divisions where the other scales are read up to 100. The panel reports
    // it as a whole number, so no position may give a fraction.
    for (int p = 0; p <= 50; ++p) {
        const double quota = kMonthlyQuotaScale.valueAt(p);
        EXPECT_EQ(quota, static_cast<int>(quota)) << "the allowance is never a fraction";
    }
    EXPECT_EQ(kMonthlyQuotaScale.valueAt(50), 500.0);
    // The thumb of a value between divisions sits at the nearest one; the
    // value itself only changes when the slider moves.
    EXPECT_EQ(kCreditsScale.positionOf(8.5), 1);
    // 4.9 is less than half a step of 10 and falls back to 0, while 8.5 above goes up to 1.
    EXPECT_EQ(kCreditsScale.positionOf(4.9), 0);
    // A value beyond the scale puts the thumb at the end instead of outside the slider.
    EXPECT_EQ(kCreditsScale.positionOf(2000), 100);
    // 199.9 / 5 is 39.98, so the nearest division is 40, which stands for 200.
    EXPECT_EQ(kPriceScale.positionOf(199.9), 40);
    EXPECT_EQ(kStorageLimitScale.positionOf(10), 0);
    // The start of the scale is taken off first: (10000 - 50) / 499.5 is about 19.92, which gives
    // 20.
    EXPECT_EQ(kStorageLimitScale.positionOf(10000), 20);
    // Positions are limited too: -3 is read as 0 and 500 as the last division.
    EXPECT_EQ(kCreditsScale.valueAt(-3), 0.0);
    EXPECT_EQ(kCreditsScale.valueAt(500), 1000.0);
}

TEST(AdminUsersTest, StorageRatioTurnsTerracottaOnlyAbove85Percent) {
    AdminUserItem u;
    // With this limit the ratio is simply the use divided by 10000. One unit more than 8500 is
    // enough to turn it high, and 12000 would be 1.2 but is capped at 1.0.
    u.storageLimitMb = 10000;
    const std::tuple<double, double, bool> table[] = {
        {8500, 0.85, false}, {8501, 0.8501, true}, {1240, 0.124, false}, {0, 0, false}, {12000, 1.0, true},
    };
    for (const auto& [used, ratio, high] : table) {
        u.storageUsedMb = used;
        EXPECT_DOUBLE_EQ(storageUsageRatio(u), ratio) << used;
        EXPECT_EQ(storageUsageIsHigh(storageUsageRatio(u)), high) << used;
    }
    u.storageUsedMb = 8500;
    // The cast cuts the fraction off, so a product even slightly below 85 would be written as 84.
    EXPECT_EQ(static_cast<int>(storageUsageRatio(u) * 100), 85);
}

TEST(AdminUsersTest, NumbersAreWrittenWithAFixedDecimalPoint) {
    // Sizes are stored in thousandths of the unit shown, so 1240 becomes 1.24.
    EXPECT_EQ(formatFixed(1240 / 1000.0, 2), QStringLiteral("1.24"));
    EXPECT_EQ(formatFixed(10000 / 1000.0, 1), QStringLiteral("10.0"));
    EXPECT_EQ(formatFixed(199.9, 2), QStringLiteral("199.90"));
    // 0.125 has an exact binary form, which makes this a true tie and not a value slightly to one
    // side. The negative case shows that the rounding goes by magnitude.
    EXPECT_EQ(formatFixed(0.125, 2), QStringLiteral("0.13")) << "ties away from zero";
    EXPECT_EQ(formatFixed(-0.125, 2), QStringLiteral("-0.13"));
    EXPECT_EQ(formatFixed(2.5, 0), QStringLiteral("3"));
    EXPECT_EQ(formatFixed(1000000.5, 0), QStringLiteral("1000001")) << "no grouping";
    // Writes as few decimals as the value needs but at least one, so whole numbers such as 450 end
    // in .0.
    EXPECT_EQ(shortestDecimal(450), QStringLiteral("450.0"));
    EXPECT_EQ(shortestDecimal(8.5), QStringLiteral("8.5"));
    EXPECT_EQ(shortestDecimal(1000), QStringLiteral("1000.0"));
    EXPECT_EQ(shortestDecimal(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(shortestDecimal(120.5), QStringLiteral("120.5"));
}

} // namespace
} // namespace tw
