/*
 * Feeds hand-made ZIP files to the archive reader and checks that hostile names, wrong sizes,
 * oversized previews and data that is no ZIP cannot misplace or leave files. `storedZip` builds
 * the bytes, `archiveOf` opens them in a temporary folder, and entries are then read or saved by
 * index.
 */
#include "AuditFixture.h"

namespace tw::test {
namespace {

// Directories are listed along with files, so `chosen` itself belongs in the expected set below.
std::set<std::filesystem::path> filesUnder(const std::filesystem::path& root) {
    std::set<std::filesystem::path> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) out.insert(e.path());
    return out;
}

// Entry names are outside input: whatever they say, a saved entry lands at
// the path chosen in the dialog, under its safe suggested name.
TEST(AuditHostileArchive, EntriesLandInsideTheChosenFolder) {
    TempDir work;
    TempDir outer;
    const std::filesystem::path chosen = std::filesystem::path(outer.path()) / "chosen";
    std::filesystem::create_directories(chosen);
    const auto archive = archiveOf(work.path(), storedZip({{"../x", "up"}, {"/abs", "root"}, {"a/../../b", "b"}}));
    ASSERT_EQ(archive->entries().size(), 3u);
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
        // Slashes become underscores, and so does a leading dot: "../x" gives "_._x". Dots further
        // in stay, as in "a_.._.._b", since without separators they no longer climb.
        const QString name = audit::safeEntryFileName(archive->entries()[i].name);
        archive->saveSync(i, chosen / name.toStdString());
    }
    // Listed from the parent of `chosen`, so an entry that climbed one level would show up.
    const auto files = filesUnder(outer.path());
    EXPECT_EQ(files, (std::set<std::filesystem::path>{chosen, chosen / "_._x", chosen / "_abs", chosen / "a_.._.._b"}));
    EXPECT_EQ(readAll(chosen / "_._x"), "up");
    EXPECT_EQ(readAll(chosen / "_abs"), "root");
}

TEST(AuditHostileArchive, TenThousandEntriesAreListed) {
    TempDir work;
    std::vector<RawEntry> entries;
    for (int i = 0; i < 10000; ++i) entries.push_back({"f/" + std::to_string(i) + ".txt", std::to_string(i)});
    const auto archive = archiveOf(work.path(), storedZip(entries));
    ASSERT_EQ(archive->entries().size(), 10000u);
    EXPECT_EQ(archive->entries()[9999].name, "f/9999.txt");
    EXPECT_EQ(archive->readSync(4321), bytesOf("4321"));
}

// An entry whose data disagrees with its declared size is refused by the
// preview and the save alike, and the save leaves nothing behind.
TEST(AuditHostileArchive, SizeLiesAreRefused) {
    TempDir work;
    TempDir out;
    // The third value is the declared size: ten bytes claim to be 4, and four bytes claim to be
    // 12. The honest entry shows that its neighbours do not spoil it.
    const auto archive = archiveOf(work.path(), storedZip({{"longer.bin", "0123456789", 4u},
                                                           {"shorter.bin", "0123", 12u},
                                                           {"honest.txt", "ok"}}));
    for (std::size_t i : {0u, 1u}) {
        EXPECT_THROW(archive->readSync(i), ZipError) << i;
        const auto target = std::filesystem::path(out.path()) / ("saved" + std::to_string(i));
        EXPECT_THROW(archive->saveSync(i, target), ZipError) << i;
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    // Also catches a partial file left under some other name.
    EXPECT_EQ(filesUnder(out.path()).size(), 0u);
    EXPECT_EQ(archive->readSync(2), bytesOf("ok"));
}

TEST(AuditHostileArchive, PreviewIsBounded) {
    TempDir work;
    const auto archive = archiveOf(work.path(), storedZip({{"big.txt", std::string(2048, 'a')}}));
    EXPECT_THROW(archive->readSync(0, 1024), ZipError);
    // The same entry reads in full under the default bound, so the refusal above comes from the
    // 1024 byte limit.
    EXPECT_EQ(archive->readSync(0).size(), 2048u);
}

TEST(AuditHostileArchive, NotAZipIsRefused) {
    TempDir work;
    EXPECT_THROW(archiveOf(work.path(), "this is no zip at all"), ZipError);
}

} // namespace
} // namespace tw::test
