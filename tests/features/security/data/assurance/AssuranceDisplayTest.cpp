/*
 * Checks how a notarisation record is turned into the translation keys shown for its assurance
 * level, security, platform and degradation. A table of records runs through AssuranceDisplay::of,
 * and each row states the keys expected back. The level and security come from the record, while
 * the platform, the envelope hash and the degradation depend on the public seal stored as JSON
 * text. The other tests cover the PDF texts, whose keys are formed differently, and
 * PublicSealView, the lenient reader of that JSON.
 */
#include "features/security/data/assurance/AssuranceDisplay.h"

#include "core/pdf/PdfStrings.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/assurance/PublicSeal.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Valid rows carry this hash in their seal and expect it back unchanged.
const std::string kEnvelope = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Splices members in before the closing brace, so the argument has to be empty or start with a
// comma. The fixed part claims level N1 on ios; rows that need another level or platform write
// their JSON out in full.
std::string seal(const std::string& members) {
    return R"({"pcap":1,"level":"N1","platform":"ios","securityLevel":"none")" + members + "}";
}

// One case of the table: the four record fields that are set, followed by the expected keys. An
// empty optional leaves the record field unset; in degraded it means that no degradation is shown
// at all. The envelope flag says whether kEnvelope must come back or no hash.
struct Row {
    const char* name;
    std::optional<std::string> txid;
    std::optional<std::string> assuranceLevel;
    std::optional<std::string> hardwareSecurityLevel;
    std::optional<std::string> sealJson;
    // Expected:
    const char* title;
    const char* security;
    const char* platform;
    std::optional<std::string> degraded;
    bool envelope;
};

TEST(AssuranceDisplay, RulesOfTheDisplay) {
    // Starts with a comma so that it can follow other members, both inside seal() and in the JSON
    // written out below.
    const std::string withHash = R"(,"envelopeSha256":")" + kEnvelope + R"(")";
    const std::optional<std::string> none;
    const std::string tx = "tx";
    // For an N1 record with a seal, the degradation key is chosen in steps. A listed reason gets
    // its own key and an unlisted one gives unknown. With no reason, or one that is not text, the
    // level claimed by the seal decides: N2 on a record that ended as N1 gives server_rejected,
    // while N1 gives unknown. Without a usable envelope hash there is no seal, so the "hash is a
    // number" row shows neither its ios platform nor its location_mocked reason.
    const Row rows[] = {
        // Level: only anchored records have one; unknown wire texts read as N1.
        {"draft with a seal", none, "N3", "tee", seal(withHash), "assurance.pending", "assurance.security.none",
         "assurance.platform.ios", none, true},
        {"empty txid", "", "N2", "tee", none, "assurance.pending", "assurance.security.none", "assurance.platform.other",
         none, false},
        {"anchored, no level", tx, none, none, none, "assurance.level.n1", "assurance.security.none",
         "assurance.platform.other", none, false},
        {"fourth level", tx, "N4", "tee", none, "assurance.level.n1", "assurance.security.none",
         "assurance.platform.other", none, false},
        {"lower-case wire text", tx, "n3", "tee", none, "assurance.level.n1", "assurance.security.none",
         "assurance.platform.other", none, false},
        // Security: N2 and N3 only.
        {"N3 in a TEE", tx, "N3", "tee", none, "assurance.level.n3", "assurance.security.tee",
         "assurance.platform.other", none, false},
        {"N2 strongbox", tx, "N2", "strongbox", none, "assurance.level.n2", "assurance.security.strongbox",
         "assurance.platform.other", none, false},
        {"N2 unknown security", tx, "N2", "TEE", none, "assurance.level.n2", "assurance.security.none",
         "assurance.platform.other", none, false},
        {"N2 without security", tx, "N2", none, none, "assurance.level.n2", "assurance.security.none",
         "assurance.platform.other", none, false},
        {"N1 ignores security", tx, "N1", "secure_enclave", none, "assurance.level.n1", "assurance.security.none",
         "assurance.platform.other", none, false},
        // Degradation: N1 with a seal only.
        {"N1 mocked location", tx, "N1", none, seal(withHash + R"(,"degradedReason":"location_mocked")"),
         "assurance.level.n1", "assurance.security.none", "assurance.platform.ios", "assurance.degraded.location_mocked",
         true},
        {"N1 unlisted reason", tx, "N1", none, seal(withHash + R"(,"degradedReason":"solar_flare")"),
         "assurance.level.n1", "assurance.security.none", "assurance.platform.ios", "assurance.degraded.unknown", true},
        {"N1 no reason, seal claimed N2", tx, "N1", none,
         R"({"level":"N2","platform":"android")" + withHash + "}", "assurance.level.n1", "assurance.security.none",
         "assurance.platform.android", "assurance.degraded.server_rejected", true},
        {"N1 no reason, seal claimed N1", tx, "N1", none, seal(withHash), "assurance.level.n1",
         "assurance.security.none", "assurance.platform.ios", "assurance.degraded.unknown", true},
        {"N1 reason not text, seal claimed N2", tx, "N1", none,
         R"({"level":"N2","degradedReason":5)" + withHash + "}", "assurance.level.n1", "assurance.security.none",
         "assurance.platform.other", "assurance.degraded.server_rejected", true},
        {"N1 without seal", tx, "N1", none, none, "assurance.level.n1", "assurance.security.none",
         "assurance.platform.other", none, false},
        {"N2 seal with a reason", tx, "N2", "secure_enclave", seal(withHash + R"(,"degradedReason":"no_capture")"),
         "assurance.level.n2", "assurance.security.secure_enclave", "assurance.platform.ios", none, true},
        // Platform: ios and android have keys of their own.
        {"N3 sealed on macos", tx, "N3", "secure_enclave", R"({"platform":"macos")" + withHash + "}",
         "assurance.level.n3", "assurance.security.secure_enclave", "assurance.platform.other", none, true},
        {"platform not text", tx, "N3", "tee", R"({"platform":7)" + withHash + "}", "assurance.level.n3",
         "assurance.security.tee", "assurance.platform.other", none, true},
        // What is not a seal.
        {"hash is a number", tx, "N1", none, R"({"platform":"ios","degradedReason":"location_mocked","envelopeSha256":5})",
         "assurance.level.n1", "assurance.security.none", "assurance.platform.other", none, false},
        {"seal is a list", tx, "N1", none, "[1,2]", "assurance.level.n1", "assurance.security.none",
         "assurance.platform.other", none, false},
        {"seal is not JSON", tx, "N1", none, "{", "assurance.level.n1", "assurance.security.none",
         "assurance.platform.other", none, false},
    };
    for (const Row& row : rows) {
        // Adds the row name to each failure message, since all rows share the same assertions.
        SCOPED_TRACE(row.name);
        NotarisationModel record;
        record.txid = row.txid;
        record.assuranceLevel = row.assuranceLevel;
        record.hardwareSecurityLevel = row.hardwareSecurityLevel;
        record.hardwareSealPublicJson = row.sealJson;
        // The record is otherwise left at its defaults, so the display may depend on these four
        // fields only.
        const AssuranceDisplay display = AssuranceDisplay::of(record);
        EXPECT_EQ(display.titleKey(), row.title);
        const std::string title = row.title;
        // The description key is derived from the title and needs no column of its own. The prefix
        // "assurance.level." has 16 characters, so "assurance.level.n3" leaves "n3" and gives
        // "assurance.desc.n3". The pending title does not have that prefix and is handled apart.
        EXPECT_EQ(display.descriptionKey(), title == "assurance.pending"
                                                ? std::string("assurance.pending_desc")
                                                : "assurance.desc." + title.substr(std::string("assurance.level.").size()));
        EXPECT_EQ(display.securityKey(), row.security);
        EXPECT_EQ(display.platformKey(), row.platform);
        // Compares two optionals: an empty expectation matches only an empty result, so a key
        // shown where none belongs fails as well.
        EXPECT_EQ(display.degradedKey(), row.degraded);
        EXPECT_EQ(display.envelopeSha256.has_value(), row.envelope);
        if (row.envelope) {
            EXPECT_EQ(*display.envelopeSha256, kEnvelope);
        }
    }
}

// PDF keys join the last part with an underscore, as in assurance.level_n2, where the display keys
// above use a dot, as in assurance.level.n2. The two sets are not interchangeable, so a new level
// or reason needs a key in both.
TEST(AssuranceDisplay, PdfTextsLookUpTheirKeys) {
    // Without texts every lookup shows its key.
    const PdfStrings keys = PdfStrings::fromTranslations(QStringLiteral("en"), nlohmann::ordered_json::object());
    EXPECT_EQ(AssuranceDisplay::pdfLevelTitle(AssuranceLevel::n2, keys), QStringLiteral("assurance.level_n2"));
    EXPECT_EQ(AssuranceDisplay::pdfLevelDescription(AssuranceLevel::n3, keys), QStringLiteral("assurance.desc_n3"));
    const std::pair<SecurityLevel, const char*> security[] = {
        {SecurityLevel::secureEnclave, "assurance.security_secure_enclave"},
        {SecurityLevel::strongBox, "assurance.security_strongbox"},
        {SecurityLevel::tee, "assurance.security_tee"},
        {SecurityLevel::none, "assurance.security_none"},
    };
    // Unlike the display, which shows security for N2 and N3 only, this lookup takes the security
    // level alone and knows nothing of the record's level.
    for (const auto& [level, key] : security) {
        EXPECT_EQ(AssuranceDisplay::pdfSecurityLevel(level, keys), QString::fromLatin1(key));
    }
    // Runs over the list of the class itself, so a code added there is checked here without a
    // change to the test.
    for (const char* code : AssuranceDisplay::kDegradedCodes) {
        EXPECT_EQ(AssuranceDisplay::pdfDegradedReason(code, keys),
                  QStringLiteral("assurance.degraded_") + QString::fromLatin1(code));
    }
    // A code outside the list, the empty one included, falls back to the unknown text, so a raw
    // code from a seal does not end up in a key.
    EXPECT_EQ(AssuranceDisplay::pdfDegradedReason("solar_flare", keys), QStringLiteral("assurance.degraded_unknown"));
    EXPECT_EQ(AssuranceDisplay::pdfDegradedReason("", keys), QStringLiteral("assurance.degraded_unknown"));

    // The texts sit under a "pdf" object that the lookup key leaves out: assurance.level_n1 is
    // found at pdf, assurance, level_n1.
    const PdfStrings texts = PdfStrings::fromTranslations(
        QStringLiteral("en"), nlohmann::ordered_json::parse(R"({"pdf": {"assurance": {"level_n1": "N1 – Standard"}}})"));
    // The dash is not ASCII, so the expected text is built with fromUtf8; fromLatin1, used for the
    // keys, would garble it.
    EXPECT_EQ(AssuranceDisplay::pdfLevelTitle(AssuranceLevel::n1, texts), QString::fromUtf8("N1 – Standard"));
}

// A seal counts as present only if its envelope hash is text. Absent text, empty text, JSON null
// and a null hash all read as no seal, without an exception.
TEST(PublicSealView, ReadsLeniently) {
    EXPECT_FALSE(PublicSealView::read(std::nullopt));
    EXPECT_FALSE(PublicSealView::read(""));
    EXPECT_FALSE(PublicSealView::read("null"));
    EXPECT_FALSE(PublicSealView::read(R"({"envelopeSha256": null})"));
    // Only the hash decides whether the view exists. The numeric level is dropped as if it were
    // missing, the valid platform beside it is kept, and a wrongly typed keyId does no harm. The
    // two-character hash shows that its length is not checked.
    const auto view = PublicSealView::read(R"({"envelopeSha256": "ab", "level": 2, "platform": "ios", "keyId": 3})");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->envelopeSha256, "ab");
    EXPECT_FALSE(view->level);
    EXPECT_EQ(view->platform, "ios");
    EXPECT_FALSE(view->degradedReason);
}

} // namespace
} // namespace tw
