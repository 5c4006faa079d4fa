/*
 * Tells drafts from anchored records, works out how long a draft has left, sorts records into
 * proof categories and counts them. Nothing here keeps state or reads a clock: the caller passes
 * nowMs, so countdown and expiry agree when given the same value. Categorising goes in steps:
 * lowerCased prepares the text, categoryBits turns it into bits, and belongsTo tests those bits
 * against the chosen category.
 */
#include "features/security/presentation/hub/records/HubRules.h"

#include "core/i18n/Translator.h"

#include <algorithm>
#include <string_view>

namespace tw {
namespace {

bool endsWithAny(std::string_view text, std::initializer_list<std::string_view> endings) {
    return std::any_of(endings.begin(), endings.end(), [text](std::string_view e) { return text.ends_with(e); });
}

// Finds a word inside longer ones too: "son" is found in "maison". Case counts, so the text must
// come lower-cased.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [text](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

} // namespace

bool isDraft(const NotarisationModel& record) { return !record.txid || record.txid->empty(); }

std::int64_t draftRemainingMs(const NotarisationModel& record, std::int64_t nowMs) {
    return record.timestamp + kDraftLifetimeMs - nowMs;
}

// Agrees with draftRemainingMs at the boundary: an age of exactly 172800000 ms leaves 0 and is
// expired, one millisecond less is not.
bool isExpiredDraft(const NotarisationModel& record, std::int64_t nowMs) {
    return isDraft(record) && nowMs - record.timestamp >= kDraftLifetimeMs;
}

DraftCountdown draftCountdown(const NotarisationModel& record, std::int64_t nowMs) {
    const std::int64_t remaining = draftRemainingMs(record, nowMs);
    if (remaining <= 0) return {true, 0, 0};
    // 5430000 ms left gives 1 hour and 1830000 / 60000 = 30 minutes; the odd seconds are dropped.
    // In the last minute this is 0 and 0 with expired still false.
    return {false, remaining / 3600000, (remaining % 3600000) / 60000};
}

const char* proofCategoryKey(ProofCategory category) {
    switch (category) {
    case ProofCategory::all: return "all";
    case ProofCategory::photo: return "photo";
    case ProofCategory::video: return "video";
    case ProofCategory::audio: return "audio";
    case ProofCategory::document: return "document";
    }
    return "all";
}

ProofCategory proofCategoryFromKey(const std::string& key) {
    for (const ProofCategory c : kProofCategories) {
        if (key == proofCategoryKey(c)) return c;
    }
    return ProofCategory::all;
}

QString proofCategoryLabel(ProofCategory category) {
    return translate(QStringLiteral("ui.proof_category.") + QLatin1String(proofCategoryKey(category)));
}

// The tests are independent, so bits add up: on either table "interview.mp4" titled "audio" gives
// 2 | 4 = 6 and is listed under both video and audio.
CategoryBits categoryBits(CategoryTable table, const std::string& f, const std::string& t, const std::string& d) {
    CategoryBits bits = 0;
    const auto anyField = [&](std::initializer_list<std::string_view> words) {
        return containsAny(f, words) || containsAny(t, words) || containsAny(d, words);
    };
    if (table == CategoryTable::mobile) {
        if (endsWithAny(f, {".jpg", ".jpeg", ".png", ".heic", ".heif", ".gif"}) || anyField({"photo", "image"})) {
            bits |= kPhotoBit;
        }
        if (endsWithAny(f, {".mp4", ".mov", ".avi", ".mkv", ".3gp", ".webm"}) || anyField({"video", "vidéo"})) {
            bits |= kVideoBit;
        }
        // "recording" is looked for in the file name only, "enregistrement" in the title and description only.
        if (endsWithAny(f, {".m4a", ".mp3", ".wav", ".caf", ".aac", ".ogg", ".flac"}) ||
            containsAny(f, {"audio", "vocal", "dictaphone", "son", "voice", "recording"}) ||
            containsAny(t, {"audio", "vocal", "dictaphone", "son", "voice", "enregistrement"}) ||
            containsAny(d, {"audio", "vocal", "dictaphone", "son", "voice", "enregistrement"})) {
            bits |= kAudioBit;
        }
    } else {
        // "clip.webm" with no telling word gets the video bit from the mobile table but 0 here,
        // which belongsTo counts as a document.
        if (endsWithAny(f, {".jpg", ".jpeg", ".png", ".heic"}) || anyField({"photo", "image"})) bits |= kPhotoBit;
        if (endsWithAny(f, {".mp4", ".mov", ".avi"}) || anyField({"video", "vidéo"})) bits |= kVideoBit;
        if (endsWithAny(f, {".m4a", ".mp3", ".wav"}) || anyField({"audio", "vocal"})) bits |= kAudioBit;
    }
    return bits;
}

bool belongsTo(CategoryBits bits, ProofCategory category) {
    switch (category) {
    case ProofCategory::all: return true;
    case ProofCategory::photo: return (bits & kPhotoBit) != 0;
    case ProofCategory::video: return (bits & kVideoBit) != 0;
    case ProofCategory::audio: return (bits & kAudioBit) != 0;
    case ProofCategory::document: return bits == 0;
    }
    return true;
}

std::string lowerCased(const std::string& text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative and pass for
    // ASCII. Text with such bytes goes through QString, which lower-cases whole characters.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string out = text;
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    return QString::fromStdString(text).toLower().toStdString();
}

HubStatistics hubStatistics(const std::vector<NotarisationModel>& records) {
    HubStatistics s;
    s.total = records.size();
    s.onChain = static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [](const NotarisationModel& r) { return !isDraft(r); }));
    s.drafts = s.total - s.onChain;
    return s;
}

} // namespace tw
