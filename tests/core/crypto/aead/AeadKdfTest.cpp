/*
 * Checks AES-256-GCM and Argon2id against published vectors read from JSON files, then their
 * refusals. Vectors are hex strings decoded just before use, and a vector's name or encoded form
 * is printed on failure. The refusal tests separate two kinds of error: CryptoError for arguments
 * of the wrong size or range, and AuthenticationError when sealed data does not verify.
 */
#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/kdf/Argon2id.h"
#include "core/crypto/CryptoError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace tw {
namespace {

using test::fromHex;

// A missing file throws with its name, which is clearer than the parse error an unopened stream
// would give.
nlohmann::json loadVectors(const char* file) {
    std::ifstream in(test::vectorsDir() / file);
    if (!in) throw std::runtime_error(std::string("missing vectors: ") + file);
    return nlohmann::json::parse(in);
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(AesGcm, OfficialVectorsEncryptAndDecrypt) {
    const auto vectors = loadVectors("primitives.json")["aes_256_gcm"]["vectors"];
    ASSERT_EQ(vectors.size(), 16u);
    for (const auto& v : vectors) {
        const std::string name = v["name"];
        const Bytes key = fromHex(v["key"]), iv = fromHex(v["iv"]), aad = fromHex(v["aad"]);
        const Bytes pt = fromHex(v["pt"]), ct = fromHex(v["ct"]), tag = fromHex(v["tag"]);
        // The one-call form returns the ciphertext with the 16-byte tag appended, and decryption
        // expects the same layout.
        EXPECT_EQ(aes256GcmEncrypt(key, iv, aad, pt), concat(ct, tag)) << name;
        EXPECT_EQ(aes256GcmDecrypt(key, iv, aad, concat(ct, tag)), pt) << name;

        Bytes badTag = tag;
        badTag[0] ^= 0x01;
        EXPECT_THROW(aes256GcmDecrypt(key, iv, aad, concat(ct, badTag)), AuthenticationError) << name;
        Bytes otherAad = aad;
        // One zero byte is the hardest change to notice: GCM pads the associated data with zeros
        // to a full block, so often only the length it also authenticates tells the two apart.
        otherAad.push_back(0x00);
        EXPECT_THROW(aes256GcmDecrypt(key, iv, otherAad, concat(ct, tag)), AuthenticationError) << name;
        // Vectors without plaintext have no ciphertext byte to alter; they are covered by the tag
        // and associated-data checks above.
        if (!ct.empty()) {
            Bytes badCt = ct;
            badCt.back() ^= 0x80;
            EXPECT_THROW(aes256GcmDecrypt(key, iv, aad, concat(badCt, tag)), AuthenticationError) << name;
        }
    }
}

TEST(AesGcm, FailedDecryptionLeavesNoPlaintextBehind) {
    const Bytes key(32, 0x11), nonce(12, 0x22), plain(100, 0x5a);
    Bytes sealed = aes256GcmEncrypt(key, nonce, {}, plain);
    sealed.back() ^= 0x01; // tag
    // Pre-filled with 0xee, which is neither the plaintext's 0x5a nor zero. The final check for
    // zeros therefore proves that the buffer was wiped, not merely left alone.
    Bytes out(plain.size(), 0xee);
    const ByteView all(sealed);
    // The sealed data is 116 bytes: the first 100 are ciphertext and the last 16 the tag, passed
    // separately to the form that writes into the caller's buffer.
    EXPECT_THROW(aes256GcmDecryptInto(key, nonce, {}, all.first(plain.size()), all.last(16), out),
                 AuthenticationError);
    EXPECT_EQ(out, Bytes(plain.size(), 0x00));
}

TEST(AesGcm, RefusesWrongSizes) {
    const Bytes key(32), nonce(12), plain(4);
    Bytes cipher(4), tag(16);
    // Each call has one argument off: a 31-byte key, a 16-byte nonce, then an output buffer one
    // byte shorter than the plaintext. Input of 15 bytes cannot even hold a tag, and that counts
    // as failed authentication.
    EXPECT_THROW(aes256GcmEncrypt(Bytes(31), nonce, {}, plain), CryptoError);
    EXPECT_THROW(aes256GcmEncrypt(key, Bytes(16), {}, plain), CryptoError);
    Bytes shortOut(3);
    EXPECT_THROW(aes256GcmEncryptInto(key, nonce, {}, plain, shortOut, tag), CryptoError);
    EXPECT_THROW(aes256GcmDecrypt(key, nonce, {}, Bytes(15)), AuthenticationError);
}

TEST(Argon2id, Rfc9106VectorWithSecretAndAssociatedData) {
    const auto v = loadVectors("argon2id.json")["rfc9106_section_5_3"];
    // 19 is 0x13, the number Argon2 uses for its version 1.3. A vector for another version would
    // give a different tag.
    ASSERT_EQ(v["version"], 19);
    const SecretBytes tag = argon2id(fromHex(v["password"]), fromHex(v["salt"]),
                                     Argon2idParams{v["t"], v["m_kib"], v["p"]}, v["tag_length"],
                                     fromHex(v["secret"]), fromHex(v["ad"]));
    EXPECT_EQ(tag.bytes(), fromHex(v["tag"]));
}

// Includes the 256 MiB case: it takes well under a second here and is the
// largest memory an archive header may ask for.
TEST(Argon2id, ReferenceVectorsWithoutSecretOrAssociatedData) {
    const auto vectors = loadVectors("argon2id.json")["reference_no_secret_no_ad"]["vectors"];
    ASSERT_EQ(vectors.size(), 8u);
    for (const auto& v : vectors) {
        const Argon2idParams params{v["t"], v["m_kib"], v["p"]};
        const SecretBytes tag =
            argon2id(fromHex(v["password_hex"]), fromHex(v["salt_hex"]), params, v["tag_length"]);
        EXPECT_EQ(tag.bytes(), fromHex(v["tag"])) << v["encoded"].get<std::string>();
    }
}

TEST(Argon2id, RefusedParametersThrowInsteadOfHashing) {
    const Bytes password = toBytes("pw"), salt(16, 0x01);
    struct Case {
        const char* name;
        Bytes salt;
        Argon2idParams params;
    };
    // Each row breaks one limit. In the last, two lanes need at least 2 * 8 = 16 KiB, so 15 is
    // just too little.
    const Case cases[] = {
        {"salt below 8 bytes", Bytes(7, 0x01), {1, 64, 1}},
        {"no passes", salt, {0, 64, 1}},
        {"no lanes", salt, {1, 64, 0}},
        {"memory below 8 blocks per lane", salt, {1, 15, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(argon2id(password, c.salt, c.params), CryptoError) << c.name;
    }
    // The empty password is a valid input.
    EXPECT_EQ(argon2id({}, salt, {1, 64, 1}).size(), 32u);
}

} // namespace
} // namespace tw
