// What the proof detail derives from a record and from the folder list,
// apart from its widgets.
#include "core/arweave/ArweaveGateway.h"
#include "core/i18n/Translator.h"
#include "features/security/presentation/detail/actions/DetailActions.h"
#include "features/security/presentation/detail/rules/DetailRules.h"
#include "features/security/presentation/detail/rules/FolderTree.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/presentation/hub/records/HubRules.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// A fixed "now" in milliseconds since the epoch. Ages are subtracted from it, so no result depends
// on the real clock.
constexpr std::int64_t kNow = 1773482400000;

// Builds the expected text through the same translation key as the code under test, so a reworded
// translation does not break the test while wrong figures do.
QString countdown(std::int64_t hours, std::int64_t minutes) {
    return translate("ui.notarisation_bundle_detail.temps_restant_avant_destruction_h",
                     {{QStringLiteral("hours"), QString::number(hours)},
                      {QStringLiteral("minutes"), QString::number(minutes)}});
}

// Loads French before each test, since some expectations spell out French text such as "Racine"
// and others compare translated strings.
class DetailRules : public ::testing::Test {
protected:
    void SetUp() override { Translator::instance().load(QStringLiteral("fr")); }
};

TEST_F(DetailRules, DraftCountdown) {
    const QString expired = translate("ui.notarisation_bundle_detail.compte_a_rebours_expire_suppression");
    struct Case {
        const char* label;
        std::int64_t ageMs;
        QString shown;
    };
    // The limit itself counts as expired. Any time left, even 500 ms, still gives a countdown,
    // here 0 h 0 min. Seconds are dropped and not rounded: 3 h 5 min 59 s left shows 3 h 5 min.
    const Case cases[] = {
        {"exactly 48 h old", kDraftLifetimeMs, expired},
        {"older than 48 h", kDraftLifetimeMs + 1, expired},
        {"47 h 59 min 59.5 s old", kDraftLifetimeMs - 500, countdown(0, 0)},
        {"3 h 5 min 59 s left", kDraftLifetimeMs - (3 * 3600000LL + 5 * 60000 + 59000), countdown(3, 5)},
        {"just made", 0, countdown(48, 0)},
    };
    for (const auto& c : cases) {
        NotarisationModel draft;
        // The draft's age is set through its timestamp, so an age of 0 leaves the full 48 hours.
        draft.timestamp = kNow - c.ageMs;
        EXPECT_EQ(draftCountdownText(draft, kNow), c.shown) << c.label;
    }
}

TEST_F(DetailRules, AnchoringCostAndBalanceTexts) {
    // One credit is charged for every started 50 MiB, with a minimum of one. An empty file
    // therefore costs 1.00, and the first byte past 52428800 brings the cost to 2.00.
    EXPECT_EQ(anchoringCostText(0), "1.00 TWK");
    EXPECT_EQ(anchoringCostText(52428800), "1.00 TWK") << "50 MiB";
    EXPECT_EQ(anchoringCostText(52428801), "2.00 TWK") << "50 MiB and one byte";
    EXPECT_EQ(creditsText(10), "10.00");
    EXPECT_EQ(creditsText(0.5), "0.50");
}

TEST_F(DetailRules, QualifiedOnlyForAConfiguredProviderName) {
    struct Case {
        const char* label;
        const char* names;
        bool qualified;
    };
    // The setting is a comma-separated list. A label may run on past a configured name, as
    // "Qualified TSA Europe" does, but the letter case has to agree. Blank items must be dropped,
    // because an empty text is contained in any label and would make them all qualified.
    const Case cases[] = {
        {"Qualified TSA Europe", "Qualified TSA", true},
        {"qualified tsa europe", "Qualified TSA", false}, // case-sensitive
        {"Other TSA", "Qualified TSA", false},
        {"Lleida.net TSA", kDefaultQualifiedTsaNames, true},
        {"DigiCert eSign", kDefaultQualifiedTsaNames, true},
        {"esign", kDefaultQualifiedTsaNames, false},
        {"Second CA", " First CA , Second CA ", true}, // blanks around names
        {"Any TSA", ",, ,", false},
        // An empty setting must not make every provider qualified.
        {"Any TSA", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isQualifiedTsaLabel(c.label, c.names), c.qualified) << c.label << " / " << c.names;

    const QString unknown = translate("ui.notarisation_bundle_detail.fournisseur_inconnu");
    // Makes sure the text is really translated. If the key itself came back, the comparisons below
    // would hold between two copies of the key.
    EXPECT_NE(unknown, "ui.notarisation_bundle_detail.fournisseur_inconnu");
    EXPECT_EQ(timestampProviderLine(std::nullopt), unknown);
    // An empty provider name is treated like an absent one, so the line is not left blank.
    EXPECT_EQ(timestampProviderLine(std::string("")), unknown);
    EXPECT_EQ(timestampProviderLine(std::string("Other TSA")), "Other TSA");
}

TEST_F(DetailRules, LinksAndFileNames) {
    const std::string txid(43, 'T');
    EXPECT_EQ(publicTransactionLink(txid), QString::fromStdString(arweaveGatewayBase() + txid));
    // The file name takes the first eight characters of the hash.
    EXPECT_EQ(timestampTokenFileName("0123456789abcdef"), "tarnwick_01234567.tsr");
}

// Builds a folder with just the fields these rules read. Without a parent it lies directly under
// the root, and an empty colour stands for a folder that has none.
LocalDirectoryModel folder(const char* id, const char* name, std::optional<std::string> parent = std::nullopt,
                           const char* colour = "#D4AF37") {
    LocalDirectoryModel f;
    f.id = id;
    f.name = name;
    f.parentId = std::move(parent);
    f.colorHex = colour;
    return f;
}

TEST_F(DetailRules, FolderPathsNameEachFolderOnceAndStopAtCycles) {
    // Besides the plain chain a, b, c, the list holds two damaged shapes: x and y are each other's
    // parent, and o names a parent that is not in the list.
    const FolderListView folders = {folder("a", "Alpha"), folder("b", "Beta", "a"), folder("c", "Gamma", "b"),
                                    folder("x", "X", "y"), folder("y", "Y", "x"), folder("o", "Orphan", "gone")};
    const QString root = translate("ui.notarisation_bundle_detail.dossier_racine");
    EXPECT_EQ(detailFolderPath(folders, std::nullopt), root);
    EXPECT_EQ(detailFolderPath(folders, std::string("c")), "Alpha > Beta > Gamma");
    // The walk goes from x to its parent y, then meets x again and stops. Without a record of
    // visited folders it would not end.
    EXPECT_EQ(detailFolderPath(folders, std::string("x")), "Y > X") << "a cycle ends the walk";
    // A missing parent ends the walk quietly, so the path starts at the last folder that was
    // found.
    EXPECT_EQ(detailFolderPath(folders, std::string("o")), "Orphan");
    EXPECT_EQ(detailFolderPath(folders, std::string("missing")), "");
    EXPECT_EQ(pickerFolderPath(folders, std::string("x")), "Racine > Y > X");
    // The picker puts the root in front of the path it finds. An unknown id yields an empty path,
    // which leaves the bare prefix; no id at all means the root and gives its name alone.
    EXPECT_EQ(pickerFolderPath(folders, std::string("missing")), "Racine > ");
    EXPECT_EQ(pickerFolderPath(folders, std::nullopt), root);

    EXPECT_EQ(detailFolderName(folders, std::string("b")), "Beta");
    EXPECT_EQ(detailFolderName(folders, std::string("missing")), "");
    EXPECT_EQ(detailFolderName(folders, std::nullopt), root);
    // Three outcomes differ: the root has its own grey, a known folder its stored colour, and an
    // unknown id the default colour.
    EXPECT_EQ(detailFolderColorHex(folders, std::nullopt), "#888888");
    EXPECT_EQ(detailFolderColorHex(folders, std::string("b")), "#D4AF37");
    EXPECT_EQ(detailFolderColorHex(folders, std::string("missing")), "#557A61");

    // The set holds the root, the folder and its ancestors, so the chosen row is visible at once.
    // The cycle must end this walk as well.
    const auto expanded = initiallyExpanded(folders, std::string("x"));
    EXPECT_EQ(expanded, (std::set<std::string>{"root", "x", "y"}));
}

// Flattens rows to "name@depth", so that one comparison checks order, text and indentation
// together.
std::vector<std::string> names(const std::vector<FolderTreeRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name.toStdString() + "@" + std::to_string(r.depth));
    return out;
}

TEST_F(DetailRules, PickerRowsFollowTheTreeInCodePointOrder) {
    const FolderListView folders = {folder("1", "b"), folder("2", "a"), folder("3", "B"), folder("4", "Émile"),
                                    folder("5", "z"), folder("6", "child", "2"), folder("7", "grandchild", "6")};
    const std::string root = translate("ui.notarisation_bundle_detail.dossier_racine").toStdString();
    // Lower-cased code points: "a" < "b" == "B" (list order kept) < "z" < "émile".
    EXPECT_EQ(names(folderTreeRows(folders, {"root"}, {})),
              (std::vector<std::string>{root + "@0", "a@1", "b@1", "B@1", "z@1", "Émile@1"}));
    // Children follow their parent directly, one level deeper. The grandchild appears because both
    // folders above it, 2 and 6, are in the expanded set.
    EXPECT_EQ(names(folderTreeRows(folders, {"root", "2", "6"}, {})),
              (std::vector<std::string>{root + "@0", "a@1", "child@2", "grandchild@3", "b@1", "B@1", "z@1",
                                        "Émile@1"}));
    // Collapsing the root only turns its chevron.
    EXPECT_EQ(folderTreeRows(folders, {}, {}).size(), 6u);
    const auto rows = folderTreeRows(folders, {"root"}, {});
    // hasChildren tells whether a chevron is needed and does not depend on the expanded state: "a"
    // is collapsed here and still reports its child.
    EXPECT_TRUE(rows[0].hasChildren);
    EXPECT_TRUE(rows[1].hasChildren) << "a has a child";
    EXPECT_FALSE(rows[2].hasChildren);
}

TEST_F(DetailRules, PickerSearch) {
    const FolderListView folders = {folder("1", "Tracteurs", std::string("2")), folder("2", "Garage"),
                                    folder("3", "Racines", std::nullopt, ""), folder("4", "Factures")};
    const std::string root = translate("ui.notarisation_bundle_detail.dossier_racine").toStdString();
    // A search ignores the tree. "Tracteurs" lies in "Garage", which is neither expanded nor a
    // match, and is still listed at depth 1. The root takes part as an ordinary name and is found
    // because "Racine" contains "rac".
    const auto rac = folderTreeRows(folders, {"root"}, QStringLiteral("rac"));
    EXPECT_EQ(names(rac), (std::vector<std::string>{root + "@0", "Tracteurs@1", "Racines@1"}))
        << "the root first, then matches in list order";
    // The flat row keeps its real parent id, although its depth no longer shows it.
    EXPECT_EQ(rac[1].parentId, std::optional<std::string>("2"));
    EXPECT_FALSE(rac[1].hasChildren);
    EXPECT_EQ(rac[2].colorHex, "#557A61") << "an empty colour shows the default";
    // The search ignores letter case: "INE" is found in both "Racine" and "Racines".
    EXPECT_EQ(names(folderTreeRows(folders, {"root"}, QStringLiteral("INE"))),
              (std::vector<std::string>{root + "@0", "Racines@1"}));
    // The root has to match like any folder, so it is left out here and the result has no depth 0
    // row.
    EXPECT_EQ(names(folderTreeRows(folders, {"root"}, QStringLiteral("fact"))), (std::vector<std::string>{"Factures@1"}));
    EXPECT_TRUE(folderTreeRows(folders, {"root"}, QStringLiteral("zzz")).empty());
}

TEST_F(DetailRules, CachedFilesOfADeletedProofGo) {
    test::TempDir dir;
    const std::string hash(64, 'a');
    const std::string other(64, 'b');
    const auto docs = std::filesystem::path(dir.path());
    // A proof leaves one vault file and one PDF for each language it was shown in. Two languages
    // are used so that removing the current language's file alone would fail.
    const std::vector<std::string> mine = {"vault_" + hash + ".bin", "pdf_cache_v4_fr_" + hash + ".pdf",
                                           "pdf_cache_v4_ar_" + hash + ".pdf"};
    // The same name patterns with another hash: the removal must go by the hash and not by the
    // prefix.
    const std::vector<std::string> kept = {"vault_" + other + ".bin", "pdf_cache_v4_fr_" + other + ".pdf"};
    for (const auto& name : mine) test::writeFile(docs / name, {1, 2, 3});
    for (const auto& name : kept) test::writeFile(docs / name, {1, 2, 3});
    removeCachedProofFiles(docs, hash);
    for (const auto& name : mine) EXPECT_FALSE(std::filesystem::exists(docs / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(docs / name)) << name;
    removeCachedProofFiles(docs, hash); // nothing left: no error
}

TEST_F(DetailRules, TimestampTokenGoesThroughAPrivateFileThatIsRemoved) {
    test::TempDir dir;
    const auto privateDir = std::filesystem::path(dir.path()) / "private";
    std::filesystem::create_directories(privateDir);
    const auto target = std::filesystem::path(dir.path()) / "token.tsr";
    // The old content is longer than the new one. Writing three bytes over six without truncating
    // would leave a tail that the comparison below would show.
    test::writeFile(target, {9, 9, 9, 9, 9, 9});
    // "AQID" is base64 for the bytes 1, 2, 3.
    writeTimestampToken("AQID", privateDir, target);
    EXPECT_EQ(test::readFile(target), (std::vector<std::uint8_t>{1, 2, 3})) << "an existing file is replaced";
    EXPECT_TRUE(std::filesystem::is_empty(privateDir)) << "no temporary file stays behind";
    EXPECT_THROW(writeTimestampToken("not base64!", privateDir, target), std::invalid_argument);
    // The failed export must leave the private folder empty as well, not just the successful one.
    EXPECT_TRUE(std::filesystem::is_empty(privateDir));
}

} // namespace
} // namespace tw
