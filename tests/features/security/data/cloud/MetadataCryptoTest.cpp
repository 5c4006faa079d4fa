/*
 * Pins down how a recovery phrase becomes a key and how metadata text is sealed with it. A phrase
 * is normalised and run through Argon2id with a fixed salt; the resulting 32-byte key then
 * encrypts text with AES-256-GCM into a base64 blob. Some tests build the key or the blob by hand
 * from the lower-level functions, so that the stored format is checked independently of the
 * service. Failures to open a blob have to look alike from outside.
 */
#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/Encoding.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "support/TestSupport.h"

#include <argon2.h>
#include <gtest/gtest.h>

namespace tw {
namespace {

const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

SecretBytes keyOf(std::uint8_t fill) { return SecretBytes(Bytes(32, fill)); }

std::string hexOf(const SecretBytes& key) { return hexEncode(key.bytes()); }

// Passes only if decrypt throws MetadataDecryptionError with exactly this text. Returning normally
// is recorded as a failure, and another exception type escapes and fails the calling test.
void expectDecryptFails(const MetadataCryptoService& crypto, const std::string& blob, const SecretBytes& key) {
    try {
        crypto.decrypt(blob, key);
        ADD_FAILURE() << "decrypted " << blob;
    } catch (const MetadataDecryptionError& e) {
        EXPECT_STREQ(e.what(), "Déchiffrement échoué : Clé invalide ou données corrompues.");
    }
}

// Frozen: every cloud document of every user depends on these bytes.
TEST(MetadataCryptoTest, SaltAndKeyAreFrozen) {
    const auto& salt = MetadataCryptoService::salt();
    EXPECT_EQ(hexEncode(salt.data(), salt.size()), "a7a6a5a4a3a2a1a0afaeadacabaaa9a8");

    const std::string expected = "e6ca3c6c50d52014af9b6409d534fcfba28f3fd72b13260aff07dc11b4771692";
    EXPECT_EQ(hexOf(MetadataCryptoService::deriveKeyNow(kPhrase)), expected);

    // The same through libargon2 directly, with the parameters spelt out.
    Bytes direct(32);
    // Three passes over 4096 KiB with one lane; the null pointer and 0 say that no encoded string
    // is wanted. The phrase can go in as it is because it is already lower-case and trimmed.
    ASSERT_EQ(argon2_hash(3, 4096, 1, kPhrase.data(), kPhrase.size(), salt.data(), salt.size(), direct.data(),
                          direct.size(), nullptr, 0, Argon2_id, ARGON2_VERSION_13),
              ARGON2_OK);
    EXPECT_EQ(hexEncode(direct), expected);
}

TEST(MetadataCryptoTest, PhraseIsTrimmedAndLowerCasedButInnerSpacesCount) {
    const auto base = hexOf(MetadataCryptoService::deriveKeyNow("alpha beta gamma"));
    struct Case {
        const char* phrase;
        bool same;
    };
    // The byte escapes stand in a literal of their own because a hex escape takes every hex digit
    // that follows: joined with "alpha", \xBF would swallow the a.
    const Case cases[] = {
        {"ALPHA Beta gamma", true},
        {"  alpha beta gamma\n\t", true},
        {"alpha  beta gamma", false},
        {"alpha\tbeta gamma", false},
        {"alphabeta gamma", false},
        // A byte-order mark left by a pasted text is trimmed like any white space.
        {"\xEF\xBB\xBF" "alpha beta gamma\xEF\xBB\xBF", true},
        {"\xC2\xA0" "alpha beta gamma\xC2\x85", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        EXPECT_EQ(hexOf(MetadataCryptoService::deriveKeyNow(c.phrase)) == base, c.same);
    }
    // any text is accepted, the empty one too
    EXPECT_EQ(MetadataCryptoService::deriveKeyNow("").size(), 32u);
    // the off-thread form gives the same key
    MetadataCryptoService crypto;
    EXPECT_EQ(hexOf(test::await(crypto.deriveKey("  ALPHA beta gamma "))), base);
}

// The empty text bypasses the cipher in both directions, so it works without a key. Real text with
// an empty key is refused as invalid_argument, not as a decryption error.
TEST(MetadataCryptoTest, EmptyTextAndEmptyBlobStandForEachOther) {
    MetadataCryptoService crypto;
    const SecretBytes noKey;
    EXPECT_EQ(crypto.encrypt("", noKey), "");
    EXPECT_EQ(crypto.decrypt("", noKey), "");
    EXPECT_THROW(crypto.encrypt("x", noKey), std::invalid_argument);
}

TEST(MetadataCryptoTest, BlobsAreFreshAndSizedNonceTagText) {
    MetadataCryptoService crypto;
    const auto key = keyOf(7);
    const std::string text = "{\"title\":\"Été\"}"; // 2-byte characters count as 2
    const auto a = crypto.encrypt(text, key);
    const auto b = crypto.encrypt(text, key);
    // A fresh nonce for each call makes equal texts give different blobs; reusing a nonce under
    // the same key would break GCM.
    EXPECT_NE(a, b);
    EXPECT_EQ(crypto.decrypt(a, key), text);
    EXPECT_EQ(crypto.decrypt(b, key), text);
    const auto raw = base64Decode(a);
    ASSERT_TRUE(raw);
    // 28 is the 12-byte nonce plus the 16-byte tag. The text has 15 characters but 17 bytes, so
    // the blob is 45 bytes long.
    EXPECT_EQ(raw->size(), 28 + text.size());
    EXPECT_EQ(base64Encode(*raw), a); // standard alphabet, padded
}

// The lower bound of a valid blob: encrypting nothing yields the tag alone, so 12 + 16 = 28 bytes
// still open, while the 27 bytes in the next test do not.
TEST(MetadataCryptoTest, ExactlyHeaderSizedBlobOpensToTheEmptyText) {
    MetadataCryptoService crypto;
    const auto key = keyOf(9);
    const Bytes nonce(12, 1);
    const Bytes tag = aes256GcmEncrypt(ByteView(key.data(), key.size()), ByteView(nonce), {}, {});
    Bytes blob = nonce;
    blob.insert(blob.end(), tag.begin(), tag.end());
    ASSERT_EQ(blob.size(), 28u);
    EXPECT_EQ(crypto.decrypt(base64Encode(blob), key), "");
}

TEST(MetadataCryptoTest, EveryFailureHasTheOneMessage) {
    MetadataCryptoService crypto;
    const auto key = keyOf(3);
    const auto good = crypto.encrypt("hello", key);
    auto altered = *base64Decode(good);
    // The text comes last in the blob, so this flips a bit of the ciphertext and leaves the nonce
    // and tag intact.
    altered.back() ^= 1;

    // ciphertext of bytes that are not UTF-8, under a valid tag
    const Bytes nonce(12, 2);
    // 0xC3 opens a two-byte character, but 0x28 cannot continue one.
    const Bytes badUtf8 = {0xC3, 0x28};
    const Bytes sealed = aes256GcmEncrypt(ByteView(key.data(), key.size()), ByteView(nonce), {}, ByteView(badUtf8));
    Bytes badBlob = nonce;
    // aes256GcmEncrypt returns the ciphertext followed by its tag, while a blob holds nonce, tag,
    // ciphertext. The 16 tag bytes are therefore moved to the front, giving 12 + 16 + 2 = 30
    // bytes; in the wrong order the tag check would fail first and the UTF-8 check would not be
    // reached.
    badBlob.insert(badBlob.end(), sealed.end() - 16, sealed.end());
    badBlob.insert(badBlob.end(), sealed.begin(), sealed.end() - 16);

    struct Case {
        const char* name;
        std::string blob;
        SecretBytes key;
    };
    const Case cases[] = {
        {"27 bytes", base64Encode(Bytes(27, 0)), keyOf(3)},
        {"not base64", "***not base64***", keyOf(3)},
        {"another key", good, keyOf(4)},
        {"altered ciphertext", base64Encode(altered), keyOf(3)},
        {"malformed UTF-8", base64Encode(badBlob), keyOf(3)},
        {"key of the wrong size", good, SecretBytes(Bytes(16, 3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectDecryptFails(crypto, c.blob, c.key);
    }
}

} // namespace
} // namespace tw
