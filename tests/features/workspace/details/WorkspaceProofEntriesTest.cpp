// What the details sheet makes of an archive's entries, and how it writes
// them out: names, repeats, unsafe names, links and replaced files.
#include "features/workspace/presentation/details/WorkspaceProofArchive.h"
#include "features/workspace/presentation/details/WorkspaceProofExtraction.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tw::test {
namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves the file exists.
std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mapping yields two lists with different rules: names keeps one item for each archive entry,
// repeats included, while contents holds each name once.
TEST(WorkspaceProofEntries, NamesLoseEveryFilesPartAndRepeatsKeepTheFirstPlaceAndTheLastContent) {
    std::vector<ZipEntry> entries = {
        {"files/a.pdf", bytesOf("first"), false},
        {"metadata.json", bytesOf("{}"), false},
        {"x/files/y", bytesOf("y"), false},
        {"a.pdf", bytesOf("second"), false}, // the same name once "files/" is gone
        {"files/files/z", bytesOf("z"), false},
        {"files/a.pdf", bytesOf("third"), false},
    };
    // "files/" is removed wherever it occurs, so "x/files/y" becomes "x/y" and "files/files/z"
    // becomes "z". Six entries give six names but four contents, because three of them end up as
    // "a.pdf".
    const WorkspaceProofEntries mapped = mapWorkspaceProofEntries(std::move(entries));
    EXPECT_EQ(mapped.names, (std::vector<std::string>{"a.pdf", "metadata.json", "x/y", "a.pdf", "z", "a.pdf"}));
    ASSERT_EQ(mapped.contents.size(), 4u);
    EXPECT_EQ(mapped.contents[0].first, "a.pdf");
    // "a.pdf" keeps position 0 from its first appearance, but holds the bytes of its last one.
    EXPECT_EQ(mapped.contents[0].second, bytesOf("third"));
    EXPECT_EQ(mapped.contents[1].first, "metadata.json");
    EXPECT_EQ(mapped.contents[2].first, "x/y");
    EXPECT_EQ(mapped.contents[3].first, "z");
}

TEST(WorkspaceProofEntries, ProofTypesAndSizes) {
    // The extension is what follows the last dot, in any case: "d.tar.gz" counts as gz and
    // "scan.JPEG" as an image. An extension outside the known groups is shown in capitals, as with
    // csv, so "trailing." gives an empty text. A name without a dot and an empty name each have
    // their own wording.
    const std::vector<std::pair<std::string, const char*>> types = {
        {"scan.JPEG", "Image / Photo"}, {"clip.mkv", "Vidéo"},       {"voice.m4a", "Audio"},
        {"a.pdf", "Document PDF"},      {"b.docx", "Document Word"}, {"c.xls", "Feuille de calcul Excel"},
        {"d.tar.gz", "Archive ZIP / Compilée"}, {"readme.md", "Fichier Texte"}, {"data.csv", "CSV"},
        {"noextension", "Fichier"},     {"", "Inconnu"},             {"trailing.", ""},
    };
    for (const auto& [name, kind] : types) EXPECT_EQ(workspaceProofType(name), QString::fromUtf8(kind)) << name;
    // One decimal, rounded: 1075 / 1024 is 1.0498 and shows 1.0, while 1076 / 1024 is 1.0508 and
    // shows 1.1. The unit is chosen from the byte count before rounding, which is why 1048575
    // reads "1024.0 Ko" and not "1.0 Mo".
    const std::vector<std::pair<std::int64_t, const char*>> sizes = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 Ko"}, {1536, "1.5 Ko"}, {1075, "1.0 Ko"}, {1076, "1.1 Ko"},
        {1048575, "1024.0 Ko"}, {1048576, "1.0 Mo"}, {5 * 1048576 + 524288, "5.5 Mo"},
    };
    for (const auto& [size, text] : sizes) EXPECT_EQ(workspaceFileSizeText(size), QString::fromUtf8(text)) << size;
}

// Display is more lenient than download: identifiers that the downloader refuses are still shown
// unchanged, so the rest of the record stays readable. An absent map or a field of the wrong type
// gives no record at all.
TEST(WorkspaceProofEntries, AMalformedIdentifierIsShownAsWrittenWithTheRestOfTheRecord) {
    const nlohmann::ordered_json map = {{"fileName", "a.pdf"}, {"fileSize", 10}, {"fileHash", "../../etc"},
                                        {"txid", "bad?txid"}, {"status", "anchored"}, {"anchoringType", "fullArchive"}};
    const auto record = shownWorkspaceRecord(map);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fileHash, "../../etc");
    EXPECT_EQ(record->txid, "bad?txid");
    EXPECT_EQ(record->status, NotarisationStatus::anchored);
    EXPECT_EQ(record->anchoringType, AnchoringType::fullArchive);
    EXPECT_FALSE(shownWorkspaceRecord(std::nullopt));
    EXPECT_FALSE(shownWorkspaceRecord(nlohmann::ordered_json{{"fileSize", "ten"}})); // wrong type: no section
}

// Gives each test a chosen folder and a sibling outside it. Whatever escapes the first lands in
// the second or directly in dir_, where a test can look for it.
class WorkspaceExtractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(target_);
        std::filesystem::create_directories(outside_);
    }
    // Declared before the two paths because their initialisers use it.
    TempDir dir_;
    std::filesystem::path target_ = dir_ / "chosen";
    std::filesystem::path outside_ = dir_ / "outside";
};

TEST_F(WorkspaceExtractionTest, UnsafeNamesAndLinksAreNeverWrittenNorCounted) {
    writeFile(outside_ / "victim.txt", bytesOf("untouched"));
    // Links already waiting in the chosen folder: an ordinary write to "linked.txt" would follow
    // the link and overwrite the victim, and one to "linkdir/in.txt" would land outside.
    std::filesystem::create_symlink(outside_ / "victim.txt", target_ / "linked.txt");
    std::filesystem::create_symlink(outside_, target_ / "linkdir");
    const std::string absolute = (outside_ / "abs.txt").string();
    const WorkspaceProofContents contents = {
        {"a.txt", bytesOf("A")},
        {"../x", bytesOf("escape")},
        {"/tmp/x", bytesOf("escape")},
        {absolute, bytesOf("escape")},
        {"linked.txt", bytesOf("through the link")},
        {"linkdir/in.txt", bytesOf("through the folder link")},
        {"sub/deeper/b.txt", bytesOf("B")},
        {"", bytesOf("nameless")},
    };
    const WorkspaceExtraction result = extractWorkspaceEntries(target_, contents);
    // Written are "a.txt" and "sub/deeper/b.txt". Skipped are the parent path, the two absolute
    // paths, the linked file, the file below the linked folder and the empty name, which makes
    // six.
    EXPECT_EQ(result.written, 2);
    EXPECT_EQ(result.skipped.size(), 6u);
    EXPECT_EQ(textOf(target_ / "a.txt"), "A");
    EXPECT_EQ(textOf(target_ / "sub" / "deeper" / "b.txt"), "B");
    EXPECT_EQ(textOf(outside_ / "victim.txt"), "untouched");
    // The link must survive as a link. Replacing it with a regular file would also leave the
    // victim untouched, so the check above is not enough.
    EXPECT_TRUE(std::filesystem::is_symlink(target_ / "linked.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside_ / "in.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside_ / "abs.txt"));
    // This is where "../x" would land when resolved from the chosen folder.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
    // Only what was written, and no temporary file left beside it.
    std::vector<std::string> top;
    for (const auto& e : std::filesystem::directory_iterator(target_)) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    // "linkdir" and "linked.txt" are the links made above; the extraction itself added "a.txt" and
    // "sub".
    EXPECT_EQ(top, (std::vector<std::string>{"a.txt", "linkdir", "linked.txt", "sub"}));
}

TEST_F(WorkspaceExtractionTest, ExistingFilesAreNamedBeforeTheyAreReplaced) {
    writeFile(target_ / "a.txt", bytesOf("old a"));
    std::filesystem::create_directories(target_ / "sub");
    writeFile(target_ / "sub" / "b.txt", bytesOf("old b"));
    // A dangling link: a check that follows links finds no file there, yet a write through it
    // would create "nowhere" outside the chosen folder.
    std::filesystem::create_symlink(outside_ / "nowhere", target_ / "c.txt");
    const WorkspaceProofContents contents = {
        {"a.txt", bytesOf("new a")}, {"sub/b.txt", bytesOf("new b")}, {"c.txt", bytesOf("c")},
        {"d.txt", bytesOf("d")},     {"../a.txt", bytesOf("no")},
    };
    // Only files the extraction would really replace are named. "d.txt" does not exist yet, and
    // the link and the parent path are not written at all.
    EXPECT_EQ(existingExtractionTargets(target_, contents), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    const WorkspaceExtraction result = extractWorkspaceEntries(target_, contents);
    // "a.txt", "sub/b.txt" and "d.txt"; the link and "../a.txt" are passed over without stopping
    // the others.
    EXPECT_EQ(result.written, 3);
    EXPECT_EQ(textOf(target_ / "a.txt"), "new a");
    EXPECT_EQ(textOf(target_ / "sub" / "b.txt"), "new b");
    EXPECT_EQ(textOf(target_ / "d.txt"), "d");
    EXPECT_FALSE(std::filesystem::exists(outside_ / "nowhere"));
}

TEST_F(WorkspaceExtractionTest, AFailureStopsTheRestAndKeepsWhatWasWritten) {
    // A file where a folder is needed: the write fails there.
    writeFile(target_ / "blocked", bytesOf("a file"));
    const WorkspaceProofContents contents = {
        {"first.txt", bytesOf("1")}, {"blocked/inner.txt", bytesOf("2")}, {"last.txt", bytesOf("3")}};
    // Unlike an unsafe name, which is skipped, a file system error is thrown. Entries are written
    // in order and nothing is rolled back: the first file stays and the third is never reached.
    EXPECT_THROW(extractWorkspaceEntries(target_, contents), std::system_error);
    EXPECT_TRUE(std::filesystem::exists(target_ / "first.txt"));
    EXPECT_FALSE(std::filesystem::exists(target_ / "last.txt"));
}

} // namespace
} // namespace tw::test
