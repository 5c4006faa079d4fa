// What the container shares with the cloud backup and the assurance display:
// the archive password lookup, the cache path and the public seal reader.
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/notarise/HardwareSeal.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Parentheses matter: they give 64 letters, while braces would give a two-character string.
// Lowercase hex of this length is a form the identifier check accepts.
const std::string kHash(64, 'a');

// Each row stores some passwords, reads with one uid and compares the result. The per-user key
// wins over the bare key, and a password stored as empty text still counts as found.
TEST(ProofSharedReads, ArchivePasswordUnderTheUsersKeyThenTheBareKey) {
    test::TempDir dir;
    auto box = EncryptedBox::open(dir.path(), "box", Bytes(32, 0x42));
    SecureStorageService storage(box);
    const std::string perUser = "proof_password_" + kHash + "_alice";
    const std::string bare = "proof_password_" + kHash;
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        std::optional<std::string> uid;
        std::optional<std::string> expected;
    } cases[] = {
        {"the user's key first", {{perUser, "mine"}, {bare, "device"}}, "alice", "mine"},
        {"the bare key when the user has none", {{bare, "device"}}, "alice", "device"},
        {"signed out: only the bare key", {{perUser, "mine"}, {bare, "device"}}, std::nullopt, "device"},
        {"another user's key is not read", {{perUser, "mine"}}, "bob", std::nullopt},
        {"an empty password is a password", {{perUser, ""}, {bare, "device"}}, "alice", ""},
        {"nothing stored", {}, "alice", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each write is awaited, so the read below cannot run ahead of it.
        for (const auto& [key, value] : c.stored) test::await(storage.saveSecureData(key, value));
        EXPECT_EQ(LocalNotarisationStore::readPassword(storage, kHash, c.uid), c.expected);
        // Both keys are removed whatever the row stored; otherwise the bare "device" password
        // would answer in a later row that expects nothing.
        test::await(storage.deleteSecureData(perUser));
        test::await(storage.deleteSecureData(bare));
    }
    // A malformed hash throws instead of reading as "no password", so it cannot become part of a
    // storage key unnoticed.
    EXPECT_THROW(LocalNotarisationStore::readPassword(storage, "../x", "alice"), InvalidIdentifierError);
    box->waitForIdle();
    box->close();
}

TEST(ProofSharedReads, CachedArchivePath) {
    EXPECT_EQ(proofArchiveCachePath("/docs", kHash), std::filesystem::path("/docs/vault_" + kHash + ".bin"));
    // The hash becomes part of a file name, so text that would climb out of the folder is refused.
    EXPECT_THROW(proofArchiveCachePath("/docs", "../../etc/passwd"), InvalidIdentifierError);
    // Uppercase hex of the right length is refused too, so one archive cannot have two spellings
    // of its path.
    EXPECT_THROW(proofArchiveCachePath("/docs", std::string(64, 'A')), InvalidIdentifierError);
}

// Missing, broken or wrongly typed seal text gives no seal and no exception; only a textual
// envelopeSha256 makes one. The other fields may have any type.
TEST(ProofSharedReads, PublicSealIsReadLeniently) {
    const struct {
        const char* name;
        std::optional<std::string> json;
        bool seal;
    } cases[] = {
        {"none", std::nullopt, false},
        {"empty text", "", false},
        {"not JSON", "{oops", false},
        {"an array", "[1]", false},
        {"no envelope hash", R"({"platform":"macos"})", false},
        {"a numeric envelope hash", R"({"envelopeSha256":12})", false},
        {"a null envelope hash", R"({"envelopeSha256":null})", false},
        {"a textual envelope hash", R"({"envelopeSha256":"ab","platform":7,"degradedReason":"no_capture"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readPublicSeal(c.json).has_value(), c.seal);
    }
    const auto seal = readPublicSeal(R"({"envelopeSha256":"ab","platform":7,"level":"N2","pcap":null})");
    ASSERT_TRUE(seal);
    EXPECT_EQ(seal->envelopeSha256(), "ab");
    // text() answers only for string fields, while value() hands back the number unchanged.
    EXPECT_EQ(seal->text("platform"), std::nullopt) << "not text";
    EXPECT_EQ(seal->value("platform"), 7) << "as it is";
    EXPECT_EQ(seal->text("level"), "N2");
    EXPECT_TRUE(seal->value("pcap").is_null());
    // An absent field and an explicit null look the same through value(), as "pcap" above shows.
    EXPECT_TRUE(seal->value("keyId").is_null()) << "absent";
}

} // namespace
} // namespace tw
