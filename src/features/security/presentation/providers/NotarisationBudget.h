#pragma once

#include "features/billing/BillingInfo.h"
#include "features/security/data/records/NotarisationModel.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tw {

// What the new-notarisation layouts enable and warn about, from the picked
// files, the anchoring type and the billing state. One rule for both widths.
struct NotarisationBudget {
    std::int64_t totalBytes = 0; // current lengths; an unreadable file counts 0
    double cost = 0;             // creditCostForFiles
    double credits = 0;          // the balance; 10 without billing figures
    bool hasBilling = false;     // without figures there is no storage check
    std::int64_t storageUsed = 0;
    std::int64_t storageLimit = 0;

    bool enoughCredits = false;
    bool storageShort = false; // fullArchive only: the archive would pass the limit
    bool canStart = false;     // files, not busy, enough credits, storage not short
    bool showDraft = false;    // files, credits short, storage not short
    bool draftEnabled = false;
    bool showCreditWarning = false;  // files picked and credits short
    bool showStorageWarning = false; // storage short and no credit warning
    double usedRatio = 0;      // storage used / limit; 0 for a limit below 1
    double projectedRatio = 0; // (used + picked) / limit; 0 for a limit below 1
};

NotarisationBudget notarisationBudget(const std::vector<std::filesystem::path>& files, AnchoringType type,
                                      const std::optional<BillingInfo>& billing, bool busy);

} // namespace tw
