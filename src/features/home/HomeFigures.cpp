/*
 * Turns billing data and the identity check into the texts and figures shown on the home
 * dashboards. The functions keep no state apart from one constant list, and missing billing data
 * gives zero or empty results instead of an error.
 */
#include "features/home/HomeFigures.h"

#include "core/format/Decimal.h"

#include <cmath>

namespace tw {

// Every unclear outcome gives Checking: still running, cancelled, failed, without a value or
// unknown. Only a definite answer from the check leads to another status.
QuantumStatus quantumStatusOf(const QFuture<std::optional<IdentityBindingStatus>>& status) {
    // result() would block on an unfinished future, so this test must come first to keep the
    // caller from waiting.
    if (!status.isFinished() || status.isCanceled() || status.resultCount() == 0) return QuantumStatus::Checking;
    std::optional<IdentityBindingStatus> value;
    try {
        value = status.result();
    } catch (...) {
        return QuantumStatus::Checking;
    }
    if (!value) return QuantumStatus::Checking;
    switch (*value) {
    case IdentityBindingStatus::matches:
        return QuantumStatus::Operational;
    case IdentityBindingStatus::unbound:
        return QuantumStatus::Unbound;
    case IdentityBindingStatus::mismatch:
        return QuantumStatus::Mismatch;
    case IdentityBindingStatus::unknown:
        break;
    }
    return QuantumStatus::Checking;
}

namespace {
double creditsOf(const std::optional<BillingInfo>& info) { return info ? info->profile.credits : 0.0; }
} // namespace

QString desktopBalanceText(const std::optional<BillingInfo>& info) { return formatFixed(creditsOf(info), 2); }

QString mobileBalanceText(const std::optional<BillingInfo>& info) {
    const double credits = creditsOf(info);
    QString text = creditCount(credits);
    // A credit count of "12" becomes "12.0", while "0.1" already has its point and stays. Infinity
    // and NaN get no ".0".
    if (std::isfinite(credits) && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text + QStringLiteral(" TWK");
}

StorageFigures homeStorage(const std::optional<BillingInfo>& info) {
    if (!info) return storageFigures(0, BillingProfile::kDefaultStorageLimitBytes);
    return storageFigures(info->profile.storageUsedBytes, info->profile.storageLimitBytes);
}

std::vector<ConsumptionLog> lastTenDeposits(const std::optional<BillingInfo>& info) {
    if (!info) return {};
    const auto& all = info->consumptions;
    // The smaller of size and 10 keeps the end iterator inside the list: 3 entries give 3, 25 give
    // the first 10. The result is a copy, independent of info.
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(all.size(), 10))};
}

QString depositCostText(double cost) { return QStringLiteral("-") + formatFixed(cost, 1) + QStringLiteral(" TWK"); }

QString depositTypeText(const std::string& anchoringType, const QString& proofOnlyText) {
    // The comparison is exact and case-sensitive. Any other type, including an empty one, gets the
    // caller's text.
    return anchoringType == "fullArchive" ? QStringLiteral("Preuve & Fichier") : proofOnlyText;
}

const std::vector<LanguageChoice>& languageChoices() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<LanguageChoice> choices = {
        {"fr", "Français 🇫🇷"}, {"en", "English 🇺🇸"},    {"zh", "中文 🇨🇳"},     {"hi", "हिन्दी 🇮🇳"},
        {"es", "Español 🇪🇸"},  {"ar", "العربية 🇸🇦"}, {"bn", "বাংলা 🇧🇩"}, {"ru", "Русский 🇷🇺"},
        {"pt", "Português 🇵🇹"}, {"ur", "اردو 🇵🇰"}};
    return choices;
}

} // namespace tw
