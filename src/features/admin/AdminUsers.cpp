/*
 * Supplies the dashboard's sample accounts and the calculations behind its list and sliders.
 * Filtering and sorting work on positions in the account vector and leave the accounts where they
 * are, so a row number stays usable for editing the original. The remaining functions turn stored
 * numbers into a storage ratio, a warning state, a decimal text or a slider position.
 */
#include "features/admin/AdminUsers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace tw {

// The drop-down lists these in this order. A new key also needs its branch in
// filteredAndSortedUsers, or choosing it leaves the rows in list order.
const AdminSortOrder kAdminSortOrders[7] = {
    {"date_desc", "ui.admin_dashboard_screen.creation_recents"},
    {"date_asc", "ui.admin_dashboard_screen.creation_anciens"},
    {"email_asc", "ui.admin_dashboard_screen.email_a_z"},
    {"email_desc", "ui.admin_dashboard_screen.email_z_a"},
    {"balance_desc", "ui.admin_dashboard_screen.solde_twk_max"},
    {"storage_desc", "ui.admin_dashboard_screen.stockage_max"},
    {"price_desc", "ui.admin_dashboard_screen.tarif_max"},
};

const char* const kAdminPlanFilters[4] = {"all", "pro_legal", "comfort", "instant"};

std::vector<AdminUserItem> sampleAdminUsers() {
    const auto row = [](const char* email, const char* plan, double credits, int quota, double used, double limit,
                        double price, int month, int day) {
        return AdminUserItem{QString::fromLatin1(email), QString::fromLatin1(plan), credits, quota, used, limit, price,
                             QDate(2026, month, day)};
    };
    return {
        row("maitre.lefevre@etude-lefevre.example", "pro_legal", 450, 500, 8900, 50000, 249, 1, 10),
        row("constats@huissiers-rhone.example", "pro_legal", 999, 400, 4120, 20000, 199.9, 2, 3),
        row("cabinet.moreau@avocats-moreau.example", "pro_legal", 120.5, 300, 1240, 10000, 149, 3, 15),
        row("direction@notaires-bordeaux.example", "pro_legal", 37, 250, 8500, 10000, 129, 4, 28),
        row("sophie.martin@studio-photo.example", "comfort", 86, 100, 1830, 2000, 39, 2, 14),
        row("julien.bernard@freelance-dev.example", "comfort", 8.5, 50, 310, 5000, 29, 3, 2),
        row("agence.riviera@immobilier.example", "comfort", 264, 150, 2600, 2500, 49, 5, 25),
        row("lea.dubois@mail.example", "instant", 1, 0, 12, 50, 0, 4, 6),
        row("marc.petit@webmail.example", "instant", 15, 10, 44, 100, 0, 5, 9),
    };
}

std::vector<std::size_t> filteredAndSortedUsers(const std::vector<AdminUserItem>& users, const AdminListQuery& query) {
    std::vector<std::size_t> rows;
    const QString needle = query.searchQuery.toLower();
    const bool allPlans = query.planFilter == QLatin1String("all");
    for (std::size_t i = 0; i < users.size(); ++i) {
        // An empty search matches everybody. Both sides are lowered, so "MOREAU" finds
        // cabinet.moreau.
        if (!needle.isEmpty() && !users[i].email.toLower().contains(needle)) continue;
        if (!allPlans && users[i].plan != query.planFilter) continue;
        rows.push_back(i);
    }
    using Before = std::function<bool(const AdminUserItem&, const AdminUserItem&)>;
    // Each comparison is strict, as std::stable_sort requires: equal accounts must compare false
    // both ways. An unknown order leaves this function empty and the sort is skipped.
    Before before;
    const QString& order = query.sortOrder;
    if (order == QLatin1String("date_desc")) {
        before = [](const AdminUserItem& a, const AdminUserItem& b) { return a.createdAt > b.createdAt; };
    } else if (order == QLatin1String("date_asc")) {
        before = [](const AdminUserItem& a, const AdminUserItem& b) { return a.createdAt < b.createdAt; };
    } else if (order == QLatin1String("email_asc")) {
        // QString orders by UTF-16 code unit, the character code.
        before = [](const AdminUserItem& a, const AdminUserItem& b) { return a.email.toLower() < b.email.toLower(); };
    } else if (order == QLatin1String("email_desc")) {
        before = [](const AdminUserItem& a, const AdminUserItem& b) { return b.email.toLower() < a.email.toLower(); };
    } else if (order == QLatin1String("balance_desc")) {
        before = [](const AdminUserItem& a, const AdminUserItem& b) { return a.credits > b.credits; };
    } else if (order == QLatin1String("storage_desc")) {
        before = [](const AdminUserItem& a, const AdminUserItem& b) { return a.storageUsedMb > b.storageUsedMb; };
    } else if (order == QLatin1String("price_desc")) {
        before = [](const AdminUserItem& a, const AdminUserItem& b) { return a.customPriceEur > b.customPriceEur; };
    }
    if (before) {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](std::size_t a, std::size_t b) { return before(users[a], users[b]); });
    }
    return rows;
}

double storageUsageRatio(const AdminUserItem& user) {
    // Written as a negation so that NaN is caught along with zero and negative limits; all of them
    // count as full. Otherwise 2600 MB of 2500 gives 1.04, clamped to 1.
    if (!(user.storageLimitMb > 0)) return 1.0;
    return std::clamp(user.storageUsedMb / user.storageLimitMb, 0.0, 1.0);
}

// The bound itself is not high: 8500 of 10000 MB is 0.85 and stays green, while 1830 of 2000 is
// 0.915 and turns terracotta.
bool storageUsageIsHigh(double ratio) { return ratio > 0.85; }

QString shortestDecimal(double value) {
    // Fixed notation writes out all the places: over 300 digits for the largest doubles and more
    // than 320 characters for the smallest, which 400 still holds.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    // 450 is written "450" and becomes "450.0"; 120.5 stays as it is. Infinity and NaN get no
    // suffix.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

double AdminSliderScale::valueAt(int position) const {
    // On the credits scale a step is 10, so position 45 gives 450. Positions outside the scale are
    // held to its ends.
    return min + std::clamp(position, 0, divisions) * step();
}

int AdminSliderScale::positionOf(double value) const {
    const double clamped = std::clamp(value, min, max);
    // Rounding makes this lossy. On the storage scale a step is 499.5, so 10000 lies at 19.92 and
    // goes to position 20, which valueAt reads as 10040. Keep the stored value rather than one
    // read back from the thumb.
    return std::clamp(static_cast<int>(std::lround((clamped - min) / step())), 0, divisions);
}

} // namespace tw
