#pragma once

#include <QDate>
#include <QColor>
#include <QString>

#include <cstddef>
#include <vector>

namespace tw {

// One customer account row of the administration dashboard's sample set.
// The management panel changes credits, allowance, price and storage limit
// in place; everything lives in memory only.
struct AdminUserItem {
    QString email;
    QString plan; // "pro_legal", "comfort" or "instant"
    double credits = 0;
    int monthlyCreditsQuota = 0;
    double storageUsedMb = 0;
    double storageLimitMb = 50; // at least 50
    double customPriceEur = 0;
    QDate createdAt;
};

// The nine sample rows, in their fixed order (four pro_legal, three comfort,
// two instant), made afresh for every visit of the dashboard.
std::vector<AdminUserItem> sampleAdminUsers();

// What the list shows: search text, plan filter and sort order.
struct AdminListQuery {
    QString searchQuery;                            // matched, untrimmed, without case, in the e-mail only
    QString planFilter = QStringLiteral("all");     // "all" or a plan key
    QString sortOrder = QStringLiteral("date_desc"); // one of kAdminSortOrders, else the list order
};

// The sort orders of the list's drop-down, with their label keys.
struct AdminSortOrder {
    const char* key;
    const char* labelKey;
};
extern const AdminSortOrder kAdminSortOrders[7];
extern const char* const kAdminPlanFilters[4];

// Indices into `users` of the rows passing the search and the plan filter,
// in the chosen order; a stable sort, so equal keys keep the list's order.
std::vector<std::size_t> filteredAndSortedUsers(const std::vector<AdminUserItem>& users, const AdminListQuery& query);

// Storage used over the limit, clamped to 0..1.
double storageUsageRatio(const AdminUserItem& user);
// Terracotta strictly above 85 %, green otherwise.
inline constexpr QRgb kStorageOkColour = 0xFF557A61;
inline constexpr QRgb kStorageHighColour = 0xFFE07A5F;
bool storageUsageIsHigh(double ratio);

// The shortest decimal that reads back as `value`, whole numbers with ".0".
QString shortestDecimal(double value);

// A slider of the management panel: Qt's slider holds the division index
// (0..divisions); the value is min plus index times the step.
struct AdminSliderScale {
    double min;
    double max;
    int divisions;

    double step() const { return (max - min) / divisions; }
    double valueAt(int position) const;
    // The division nearest to `value` clamped to the range (for the thumb only).
    int positionOf(double value) const;
};
inline constexpr AdminSliderScale kCreditsScale{0, 1000, 100};
inline constexpr AdminSliderScale kMonthlyQuotaScale{0, 500, 50};
inline constexpr AdminSliderScale kPriceScale{0, 500, 100};
inline constexpr AdminSliderScale kStorageLimitScale{50, 50000, 100};

} // namespace tw
