#pragma once

#include "features/billing/BillingFormat.h"
#include "features/billing/BillingInfo.h"
#include "features/sovereignty/binding/IdentityRecord.h"

#include <QFuture>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tw {

// What the post-quantum banner and badge say: operational only once the
// identity check found the stored phrase bound to the account.
enum class QuantumStatus { Checking, Operational, Unbound, Mismatch };
QuantumStatus quantumStatusOf(const QFuture<std::optional<IdentityBindingStatus>>& status);

// Desktop balance: two decimals ("12.50"); the unit is shown beside it.
QString desktopBalanceText(const std::optional<BillingInfo>& info);
// Mobile balance: the shortest decimal that reads back as the same number,
// ".0" for whole numbers, then " TWK" ("12.0 TWK", "0.1 TWK").
QString mobileBalanceText(const std::optional<BillingInfo>& info);
// The storage of either dashboard, by the billing screen's rule (no
// figures: 0 used of 5 GiB; a limit below 1: 5 GiB).
StorageFigures homeStorage(const std::optional<BillingInfo>& info);

// The last-deposits card: the first ten consumptions in the order received.
std::vector<ConsumptionLog> lastTenDeposits(const std::optional<BillingInfo>& info);
// "-1.3 TWK"
QString depositCostText(double cost);
// "Preuve & Fichier" for a full archive (a fixed text), else `proofOnlyText`.
QString depositTypeText(const std::string& anchoringType, const QString& proofOnlyText);

// The only pending first action acted on.
inline constexpr const char* kPendingNotarisation = "notarisation";
inline bool isPendingNotarisation(const std::optional<std::string>& value) {
    return value.has_value() && *value == kPendingNotarisation;
}

// The language menu: locale code and fixed label, in menu order.
struct LanguageChoice {
    const char* code;
    const char* label;
};
const std::vector<LanguageChoice>& languageChoices();

} // namespace tw
