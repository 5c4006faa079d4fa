/*
 * Works out in one pass what an anchoring costs, whether credits and storage allow it, and which
 * buttons and warnings follow; later flags build on earlier ones, so the order of the assignments
 * matters.
 */
#include "features/security/presentation/providers/NotarisationBudget.h"

#include "features/security/presentation/providers/CreditCost.h"

namespace tw {

NotarisationBudget notarisationBudget(const std::vector<std::filesystem::path>& files, AnchoringType type,
                                      const std::optional<BillingInfo>& billing, bool busy) {
    NotarisationBudget b;
    b.totalBytes = totalFileBytes(files);
    b.cost = files.empty() ? 0 : creditCostForBytes(b.totalBytes);
    b.hasBilling = billing.has_value();
    b.credits = billing ? billing->profile.credits : BillingProfile::kDefaultCredits;
    if (billing) {
        b.storageUsed = billing->profile.storageUsedBytes;
        b.storageLimit = billing->profile.storageLimitBytes;
        // Keeps the division away from a zero limit; both ratios then stay 0.
        if (b.storageLimit >= 1) {
            b.usedRatio = static_cast<double>(b.storageUsed) / static_cast<double>(b.storageLimit);
            b.projectedRatio =
                static_cast<double>(b.storageUsed + b.totalBytes) / static_cast<double>(b.storageLimit);
        }
    }
    const bool picked = !files.empty();
    b.enoughCredits = b.credits >= b.cost;
    // An exact fit is allowed: limit 100, used 60 and picked 40 is not short, picked 41 is.
    b.storageShort = type == AnchoringType::fullArchive && b.hasBilling && b.storageLimit < b.storageUsed + b.totalBytes;
    b.canStart = picked && !busy && b.enoughCredits && !b.storageShort;
    b.showDraft = picked && !b.enoughCredits && !b.storageShort;
    b.draftEnabled = b.showDraft && !busy;
    b.showCreditWarning = picked && !b.enoughCredits;
    // With both short, only the credit warning shows.
    b.showStorageWarning = b.storageShort && !b.showCreditWarning;
    return b;
}

} // namespace tw
