/*
 * Tests the path from the key store to readable data. HiveEncryptionKeyManager fetches the box key
 * from a SecretStore or makes and stores one, that key opens an EncryptedBox, and
 * SecureStorageService reads and writes texts in the box. In-memory secret stores stand in for the
 * system's key store, so the tests can look at the stored item and make calls fail.
 */
#include "core/crypto/Encoding.h"
#include "core/secrets/SecretStore.h"
#include "core/storage/HiveEncryptionKeyManager.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using test::await;

// Wraps an in-memory store to fail writes only.
class ReadOnlySecretStore : public InMemorySecretStore {
public:
    void write(const std::string&, const std::string&) override { throw SecretStoreError("write refused"); }
};

TEST(HiveEncryptionKeyManager, FirstStartStoresANewKeyAndLaterStartsReadItBack) {
    InMemorySecretStore secrets;
    HiveEncryptionKeyManager manager(secrets);
    const Bytes first = await(manager.getOrCreateEncryptionKey());
    ASSERT_EQ(first.size(), 32u);
    const std::string stored = secrets.items().at("tarnwick_hive_key");
    // 32 bytes are ten groups of three and two bytes over: 10 * 4 + 4 = 44 base64 characters, the
    // last of them one '='.
    EXPECT_EQ(stored.size(), 44u);
    EXPECT_EQ(stored.back(), '=');
    EXPECT_EQ(base64UrlDecode(stored), first);

    EXPECT_EQ(await(manager.getOrCreateEncryptionKey()), first);
    EXPECT_EQ(secrets.items().at("tarnwick_hive_key"), stored);
}

TEST(HiveEncryptionKeyManager, EmptyItemIsTreatedAsAbsent) {
    InMemorySecretStore secrets;
    secrets.write("tarnwick_hive_key", "");
    const Bytes key = HiveEncryptionKeyManager(secrets).getOrCreateEncryptionKeySync();
    // The empty item has been overwritten with the text form of the very key that was returned.
    EXPECT_EQ(base64UrlDecode(secrets.items().at("tarnwick_hive_key")), key);
}

TEST(HiveEncryptionKeyManager, StoredKeyIsNeverReplaced) {
    struct Case {
        const char* name;
        std::string stored;
    };
    // Apart from the missing padding, each text is 44 characters long, for example 20 + 1 + 23, so
    // a check of the length alone would let it through.
    const Case cases[] = {
        {"standard base64 characters", "ab+/" + std::string(40, 'A')},
        {"white space", std::string(20, 'A') + " " + std::string(23, 'A')},
        {"missing padding", std::string(43, 'A')},
        {"padding in the middle", std::string(20, 'A') + "=" + std::string(23, 'A')},
    };
    for (const auto& c : cases) {
        InMemorySecretStore secrets;
        secrets.write("tarnwick_hive_key", c.stored);
        EXPECT_THROW(HiveEncryptionKeyManager(secrets).getOrCreateEncryptionKeySync(), StoreKeyError) << c.name;
        // The unreadable item has to stay as it was: a fresh key in its place would not open a box
        // written with the old one.
        EXPECT_EQ(secrets.items().at("tarnwick_hive_key"), c.stored) << c.name;
    }
}

TEST(HiveEncryptionKeyManager, KeyStoreFailuresStopWithoutWriting) {
    InMemorySecretStore failing;
    failing.setFailing(true);
    EXPECT_THROW(HiveEncryptionKeyManager(failing).getOrCreateEncryptionKeySync(), SecretStoreError);
    failing.setFailing(false);
    EXPECT_TRUE(failing.items().empty());

    ReadOnlySecretStore readOnly;
    // Reading finds nothing, so the manager makes a key, but storing it fails. The caller must get
    // the error and not a key that the next start could not find again.
    EXPECT_THROW(await(HiveEncryptionKeyManager(readOnly).getOrCreateEncryptionKey()), SecretStoreError);
}

// The manager decodes a well-formed item whatever its size; the length of 32 bytes is enforced by
// the box. Neither of them replaces the stored item.
TEST(HiveEncryptionKeyManager, ShortStoredKeyIsReturnedAndRefusedByTheBox) {
    InMemorySecretStore secrets;
    secrets.write("tarnwick_hive_key", base64UrlEncode(Bytes(16, 5)));
    const Bytes key = HiveEncryptionKeyManager(secrets).getOrCreateEncryptionKeySync();
    EXPECT_EQ(key.size(), 16u);
    test::TempDir dir;
    EXPECT_THROW(EncryptedBox::open(dir.path(), "tarnwick_secure_vault", key), BoxError);
    EXPECT_EQ(secrets.items().at("tarnwick_hive_key"), base64UrlEncode(Bytes(16, 5)));
}

TEST(SecureStorageService, ReadsWritesAndDeletesTexts) {
    test::TempDir dir;
    InMemorySecretStore secrets;
    const Bytes key = HiveEncryptionKeyManager(secrets).getOrCreateEncryptionKeySync();
    {
        SecureStorageService storage(EncryptedBox::open(dir.path(), "tarnwick_secure_vault", key));
        EXPECT_EQ(storage.readSecureData("never_written"), std::nullopt);
        // An unchanged file size shows that deleting an absent key appended nothing.
        const auto sizeBefore = std::filesystem::file_size(dir / "tarnwick_secure_vault.twbox");
        await(storage.deleteSecureData("never_written"));
        EXPECT_EQ(std::filesystem::file_size(dir / "tarnwick_secure_vault.twbox"), sizeBefore);

        // Seen at once, before the write is on disk.
        auto saving = storage.saveSecureData("local_notarisations_u1", "[]");
        EXPECT_EQ(storage.readSecureData("local_notarisations_u1"), "[]");
        await(saving);
        await(storage.saveSecureData("user_mnemonic", "abandon ability"));
        await(storage.deleteSecureData("user_mnemonic"));
    }
    // Second start: same key from the key store, same data.
    const Bytes again = HiveEncryptionKeyManager(secrets).getOrCreateEncryptionKeySync();
    // The first storage has gone out of scope by now and released the box's lock; while it lived,
    // this opening would be refused.
    SecureStorageService storage(EncryptedBox::open(dir.path(), "tarnwick_secure_vault", again));
    EXPECT_EQ(storage.readSecureData("local_notarisations_u1"), "[]");
    EXPECT_EQ(storage.readSecureData("user_mnemonic"), std::nullopt);
}

} // namespace
} // namespace tw
