#pragma once

#include "features/security/data/records/NotarisationModel.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

// A record without txid (absent or empty) is a draft, whatever its status.
bool isDraft(const NotarisationModel& record);

inline constexpr std::int64_t kDraftLifetimeMs = 172800000; // 48 hours

// Milliseconds until the draft expires (0 or less: expired).
std::int64_t draftRemainingMs(const NotarisationModel& record, std::int64_t nowMs);
// A draft whose age is at least 48 hours; an anchored record never expires.
bool isExpiredDraft(const NotarisationModel& record, std::int64_t nowMs);

// The countdown of a draft tile: whole hours and the whole minutes left over.
struct DraftCountdown {
    bool expired = false;
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
};
DraftCountdown draftCountdown(const NotarisationModel& record, std::int64_t nowMs);

enum class ProofCategory { all, photo, video, audio, document };
inline constexpr ProofCategory kProofCategories[] = {ProofCategory::all, ProofCategory::photo, ProofCategory::video,
                                                     ProofCategory::audio, ProofCategory::document};
const char* proofCategoryKey(ProofCategory category); // "all", "photo", ...
// The category of a key; all for an unknown one.
ProofCategory proofCategoryFromKey(const std::string& key);
// The translation of "ui.proof_category.<key>".
QString proofCategoryLabel(ProofCategory category);

// The narrow hub knows more file endings and words than the wide one.
enum class CategoryTable { mobile, desktop };

// Bits of photo, video and audio a record belongs to; none of them is a document.
using CategoryBits = unsigned;
inline constexpr CategoryBits kPhotoBit = 1u, kVideoBit = 2u, kAudioBit = 4u;
// Takes the lower-cased file name, title and description.
CategoryBits categoryBits(CategoryTable table, const std::string& fileName, const std::string& title,
                          const std::string& description);
bool belongsTo(CategoryBits bits, ProofCategory category);

// Unicode lower case, with a fast path for ASCII text.
std::string lowerCased(const std::string& text);

// Counted over every record, whatever the folder, search and category.
struct HubStatistics {
    std::size_t total = 0;
    std::size_t onChain = 0;
    std::size_t drafts = 0;
    bool operator==(const HubStatistics&) const = default;
};
HubStatistics hubStatistics(const std::vector<NotarisationModel>& records);

} // namespace tw
