/*
 * Checks the hub's rules by plain calls, without widgets or a store: what makes a draft and when
 * it expires, which categories a record falls in, how the statistics add up and how folder colours
 * are stored. The rules lean on one another: a record without a txid is a draft, and the expiry
 * and countdown apply to drafts. Times are passed in as milliseconds, so a test can stand exactly
 * on a boundary without waiting.
 */
#include "features/security/presentation/hub/folders/FolderColor.h"
#include "features/security/presentation/hub/records/HubRules.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// The timestamp can stay 0 where the outcome does not depend on the record's age.
NotarisationModel withTxid(std::optional<std::string> txid, std::int64_t timestamp = 0) {
    NotarisationModel r;
    r.txid = std::move(txid);
    r.timestamp = timestamp;
    return r;
}

TEST(HubRulesTest, DraftRuleAndExpiry) {
    EXPECT_TRUE(isDraft(withTxid(std::nullopt)));
    EXPECT_TRUE(isDraft(withTxid(""))) << "an empty txid is a draft";
    EXPECT_FALSE(isDraft(withTxid("tx")));

    const std::int64_t created = 1700000000000;
    const auto draft = withTxid("", created);
    // The limit is inclusive: 172800000 ms is 48 h, so a draft one millisecond short of it still
    // lives and one exactly that old has expired.
    EXPECT_FALSE(isExpiredDraft(draft, created + 172799999));
    EXPECT_TRUE(isExpiredDraft(draft, created + 172800000));
    // The product is 172,800,000,000, too large for a 32-bit int, hence the LL.
    EXPECT_FALSE(isExpiredDraft(withTxid("tx", created), created + 1000LL * 172800000)) << "anchored never expires";
}

TEST(HubRulesTest, Countdown) {
    const std::int64_t created = 1700000000000;
    const auto draft = withTxid(std::nullopt, created);
    const std::int64_t age = (47LL * 3600 + 30) * 1000; // 47 h 0 min 30 s
    // Of the 48 h, 3570 s remain, that is 59 min 30 s; the odd seconds are cut off, not rounded
    // up.
    const DraftCountdown left = draftCountdown(draft, created + age);
    EXPECT_FALSE(left.expired);
    EXPECT_EQ(left.hours, 0);
    EXPECT_EQ(left.minutes, 59);
    EXPECT_TRUE(draftCountdown(draft, created + kDraftLifetimeMs).expired);
    const DraftCountdown fresh = draftCountdown(draft, created);
    // Hours run past 24 instead of rolling over into days.
    EXPECT_EQ(fresh.hours, 48);
    EXPECT_EQ(fresh.minutes, 0);
}

struct CategoryCase {
    const char* fileName;
    const char* title;
    const char* description;
    CategoryBits mobile;
    CategoryBits desktop;
};

TEST(HubRulesTest, CategoryTables) {
    // The two tables differ: in these rows video matches count in both, while .gif, .ogg and audio
    // words in a file name count on mobile alone. Bits add up when several kinds match.
    const CategoryCase cases[] = {
        {"person.pdf", "", "", kAudioBit, 0},                        // "son"
        {"contrat.pdf", "Vidéo du constat", "", kVideoBit, kVideoBit},
        {"a.pdf", "", "enregistrement du rendez-vous", kAudioBit, 0},
        {"enregistrement.pdf", "", "", 0, 0},                         // the word counts in title and description only
        {"my_recording.bin", "", "", kAudioBit, 0},                   // and "recording" in the file name only
        {"x.pdf", "", "recording", 0, 0},
        {"scan.GIF", "", "", kPhotoBit, 0},
        {"clip.MOV", "", "", kVideoBit, kVideoBit},
        {"rapport.pdf", "Image satellite", "", kPhotoBit, kPhotoBit},
        {"v.txt", "Vocal 3", "", kAudioBit, kAudioBit},
        {"holiday photo video.mp4", "", "", kPhotoBit | kVideoBit, kPhotoBit | kVideoBit},
        {"note.ogg", "", "", kAudioBit, 0},
        {"bail.pdf", "Bail", "signé", 0, 0},
    };
    for (const CategoryCase& c : cases) {
        // The texts are lowered before the call, so scan.GIF and clip.MOV arrive as .gif and .mov.
        const auto f = lowerCased(c.fileName), t = lowerCased(c.title), d = lowerCased(c.description);
        EXPECT_EQ(categoryBits(CategoryTable::mobile, f, t, d), c.mobile) << c.fileName << " / " << c.title;
        EXPECT_EQ(categoryBits(CategoryTable::desktop, f, t, d), c.desktop) << c.fileName << " / " << c.title;
    }
    // The document category means no bit at all; for video, one matching bit is enough even when
    // others are set.
    EXPECT_TRUE(belongsTo(0, ProofCategory::document));
    EXPECT_FALSE(belongsTo(kAudioBit, ProofCategory::document));
    EXPECT_TRUE(belongsTo(kPhotoBit | kVideoBit, ProofCategory::video));
    EXPECT_TRUE(belongsTo(kAudioBit, ProofCategory::all));
    EXPECT_EQ(proofCategoryFromKey("video"), ProofCategory::video);
    EXPECT_EQ(proofCategoryFromKey("nonsense"), ProofCategory::all);
}

TEST(HubRulesTest, LowerCasingCoversAccentedLetters) {
    EXPECT_EQ(lowerCased("ABC xyz"), "abc xyz");
    // In UTF-8 an É takes two bytes, so lowering ASCII letters alone would leave it unchanged.
    EXPECT_EQ(lowerCased("VIDÉO Été"), "vidéo été");
}

TEST(HubRulesTest, StatisticsCountEveryRecord) {
    const std::vector<NotarisationModel> records = {withTxid("tx"), withTxid(""), withTxid(std::nullopt),
                                                    withTxid("tx2")};
    // Absent and empty txids both count as drafts, giving 2 and 2 out of 4. The parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(hubStatistics(records), (HubStatistics{4, 2, 2}));
    EXPECT_EQ(hubStatistics({}), (HubStatistics{0, 0, 0}));
}

TEST(HubRulesTest, FolderColoursHaveOneStoredForm) {
    EXPECT_EQ(folderColorHex(0xFFFF0000), "#FF0000");
    EXPECT_EQ(folderColorHex(0x00557A61), "#557A61") << "alpha is dropped";
    EXPECT_EQ(normalisedFolderColorHex("#ff00aa"), "#FF00AA");
    EXPECT_EQ(normalisedFolderColorHex("#FF00AA"), "#FF00AA");
    // A stored colour needs the # and exactly six hex digits; whatever fails that yields no normal
    // form and is drawn in the default colour.
    for (const char* bad : {"", "#12345", "FF0000", "#GG0000", "#FF00001", "0xFF0000"}) {
        EXPECT_FALSE(normalisedFolderColorHex(bad)) << bad;
        EXPECT_EQ(folderColorArgb(bad), kDefaultFolderArgb) << bad;
    }
    // The stored form has no alpha, so reading it back makes the colour opaque: 557A61 becomes
    // FF557A61.
    EXPECT_EQ(folderColorArgb("#557A61"), 0xFF557A61u);
    EXPECT_EQ(folderColorArgb("#ff0000"), folderColorArgb("#FF0000"));
}

} // namespace
} // namespace tw
