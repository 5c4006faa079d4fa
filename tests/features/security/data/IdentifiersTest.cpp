/*
 * Runs tables of good and bad input through the identifier checks and through the function that
 * turns an archive entry name into a path below a target folder. The isValid functions answer with
 * a bool, while the require functions and safeExtractionPath throw, so the tables drive both the
 * answers and the throws. The path tests work in a temporary folder, because a link can only be
 * judged on a real file system.
 */
#include "features/security/data/records/ProofIdentifiers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tw {
namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kTxid = "bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U";

// Several bad rows keep the right length so that only the character rule can refuse them: "../"
// plus 61 characters is 64 long, and 40 characters plus "%2F" is 43. No text passes as both kinds.
TEST(ProofIdentifiers, FileHashAndTxidAcceptOnlyTheirStrictForms) {
    struct Case {
        std::string text;
        bool fileHash;
        bool txid;
    };
    const Case cases[] = {
        {kHash, true, false},
        {std::string(64, 'f'), true, false},
        {"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", false, false}, // upper case
        {kHash.substr(0, 63), false, false},
        {kHash + "0", false, false},
        {"../" + kHash.substr(3), false, false},
        {kHash.substr(0, 63) + "g", false, false},
        {"", false, false},
        {kTxid, false, true},
        {std::string(43, '-'), false, true},
        {kTxid.substr(0, 42), false, false},
        {kTxid + "A", false, false},
        {kTxid.substr(0, 42) + "/", false, false},
        {kTxid.substr(0, 42) + "+", false, false},
        {kTxid.substr(0, 42) + "=", false, false},
        {kTxid.substr(0, 40) + "%2F", false, false},
        {kTxid.substr(0, 42) + "?", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidFileHash(c.text), c.fileHash) << c.text;
        EXPECT_EQ(isValidTxid(c.text), c.txid) << c.text;
        if (c.fileHash) {
            EXPECT_EQ(requireFileHash(c.text), c.text);
        } else {
            EXPECT_THROW(requireFileHash(c.text), InvalidIdentifierError) << c.text;
        }
        if (!c.txid) {
            EXPECT_THROW(requireTxid(c.text), InvalidIdentifierError) << c.text;
        }
    }
    try {
        requireFileHash("x");
    } catch (const InvalidIdentifierError& e) {
        EXPECT_STREQ(e.what(), "notarisation.invalid_file_hash");
    }
}

// A ".." component is refused even where the path would end inside the target, as in "a/../b.txt",
// while "..hidden" is an ordinary name. Backslashes count as separators, so "a\b.txt" becomes
// a/b.txt.
TEST(SafeExtractionPath, EntryNamesStayInsideTheTargetFolder) {
    test::TempDir dir;
    const auto target = dir.path() / "out";
    struct Case {
        std::string name;
        std::string expected; // relative to target; empty = refused
    };
    // The row with a NUL inside passes its length, 3, because a plain literal would end at the NUL
    // and test just "a".
    const Case cases[] = {
        {"metadata.json", "metadata.json"},
        {"a/b/c.txt", "a/b/c.txt"},
        {"./a/./b.txt", "a/b.txt"},
        {"a//b.txt", "a/b.txt"},
        {"folder/", "folder"},
        {"a\\b.txt", "a/b.txt"},
        {"..hidden", "..hidden"},
        {"dossier é/preuve.pdf", "dossier é/preuve.pdf"},
        {"../escape.txt", ""},
        {"a/../../escape.txt", ""},
        {"a/../b.txt", ""},
        {"..", ""},
        {"/etc/passwd", ""},
        {"\\windows\\system.ini", ""},
        {"..\\escape.txt", ""},
        {"C:/escape.txt", ""},
        {"c:escape.txt", ""},
        {"", ""},
        {".", ""},
        {"./", ""},
        {std::string("a\0b", 3), ""},
    };
    for (const auto& c : cases) {
        if (c.expected.empty()) {
            EXPECT_THROW(safeExtractionPath(target, c.name), UnsafeArchiveEntryError) << c.name;
        } else {
            // Paths compare component by component, so "folder/" must come back without its
            // trailing slash to be equal.
            EXPECT_EQ(safeExtractionPath(target, c.name), target / std::filesystem::path(c.expected)) << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(target)) << "the helper creates nothing";
}

TEST(SafeExtractionPath, RefusesToGoThroughALinkInsideTheTarget) {
    test::TempDir dir;
    const auto target = dir.path() / "out";
    const auto outside = dir.path() / "outside";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(outside);
    // The link can only be made once target exists.
    std::filesystem::create_directory_symlink(outside, target / "link");
    EXPECT_THROW(safeExtractionPath(target, "link/file.txt"), UnsafeArchiveEntryError);
    // A link is refused as the last component too, not just as a folder on the way.
    EXPECT_THROW(safeExtractionPath(target, "link"), UnsafeArchiveEntryError);
    // "real" is not on disk yet, and a missing folder is no reason to refuse.
    EXPECT_EQ(safeExtractionPath(target, "real/file.txt"), target / "real" / "file.txt");
}

} // namespace
} // namespace tw
