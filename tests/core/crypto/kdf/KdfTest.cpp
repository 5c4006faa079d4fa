/*
 * Checks HMAC-SHA-256, HKDF and PBKDF2 against vectors from primitives.json, then their limits and
 * empty inputs. Each vector test first asserts how many vectors it found, so an emptied section
 * cannot pass without testing anything. HKDF is built on HMAC, as is PBKDF2, so when several tests
 * fail together the HMAC ones are the place to start.
 */
#include "core/crypto/CryptoError.h"
#include "core/crypto/kdf/Hkdf.h"
#include "core/crypto/hash/Hmac.h"
#include "core/crypto/kdf/Pbkdf2.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace tw;
using tw::test::fromHex;

namespace {

nlohmann::json primitives() {
    std::ifstream in(tw::test::vectorsDir() / "primitives.json");
    return nlohmann::json::parse(in);
}

} // namespace

TEST(Hmac, MatchesRfc4231) {
    const auto vectors = primitives()["hmac_sha256"]["vectors"];
    ASSERT_EQ(vectors.size(), 7u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v["name"].get<std::string>());
        const HmacSha256Tag tag = hmacSha256(fromHex(v["key"]), fromHex(v["data"]));
        const Bytes expected = fromHex(v["mac"]);
        // RFC 4231 includes a case whose MAC is cut to 128 bits, so only the first tag_length
        // bytes are compared. The size check before it makes sure that the vector's own fields
        // agree.
        const std::size_t length = v["tag_length"].get<std::size_t>();
        ASSERT_EQ(expected.size(), length);
        EXPECT_EQ(Bytes(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(length)), expected);
    }
}

TEST(Hmac, EmptyKeyEqualsZeroPaddedKey) {
    // HMAC pads the key with zeros to the block size, so these must agree.
    const Bytes data = toBytes("message");
    EXPECT_EQ(hmacSha256(Bytes{}, data), hmacSha256(Bytes(64, 0), data));
    EXPECT_EQ(hmacSha256(Bytes{}, Bytes{}), hmacSha256(Bytes(1, 0), Bytes{}));
    // A key byte other than zero must change the tag, which shows that the key is used at all and
    // the equalities above are not trivial.
    EXPECT_NE(hmacSha256(Bytes{}, data), hmacSha256(Bytes(1, 1), data));
}

TEST(Hmac, ConstantTimeEqualsComparesLengthAndContent) {
    // b differs from a only in its last byte, so a comparison that stopped early would miss it. c
    // is a prefix of a, which only the length can tell apart.
    const Bytes a = fromHex("00112233"), b = fromHex("00112234"), c = fromHex("001122");
    EXPECT_TRUE(constantTimeEquals(a.data(), a.size(), a.data(), a.size()));
    EXPECT_FALSE(constantTimeEquals(a.data(), a.size(), b.data(), b.size()));
    EXPECT_FALSE(constantTimeEquals(a.data(), a.size(), c.data(), c.size()));
    // Two empty ranges are equal even with null pointers, which an empty vector may return from
    // data().
    EXPECT_TRUE(constantTimeEquals(nullptr, 0, nullptr, 0));
}

TEST(Hkdf, MatchesRfc5869IncludingEmptySalt) {
    const auto vectors = primitives()["hkdf_sha256"]["vectors"];
    ASSERT_EQ(vectors.size(), 3u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v["name"].get<std::string>());
        const Bytes ikm = fromHex(v["ikm"]), salt = fromHex(v["salt"]), info = fromHex(v["info"]);
        const std::size_t length = v["L"].get<std::size_t>();
        // Extract and expand are checked separately before the combined call. Expand starts from
        // the published key, not from the one just computed, so a failure points to the step that
        // is wrong.
        EXPECT_EQ(hkdfSha256Extract(salt, ikm).bytes(), fromHex(v["prk"]));
        EXPECT_EQ(hkdfSha256Expand(fromHex(v["prk"]), info, length).bytes(), fromHex(v["okm"]));
        EXPECT_EQ(hkdfSha256(ikm, salt, info, length).bytes(), fromHex(v["okm"]));
    }
}

TEST(Hkdf, LengthLimitsAndEmptyInput) {
    const Bytes prk(32, 7);
    // HKDF numbers its 32-byte blocks with a single byte starting at 1, so 255 blocks or 8160
    // bytes is the most it can give. One byte more must be refused, not wrap the counter.
    EXPECT_EQ(hkdfSha256Expand(prk, {}, 255 * 32).size(), 255u * 32u);
    EXPECT_THROW(hkdfSha256Expand(prk, {}, 255 * 32 + 1), CryptoError);
    // Asking for no output is allowed here and gives an empty result, whereas PBKDF2 below refuses
    // a length of zero.
    EXPECT_EQ(hkdfSha256(prk, {}, {}, 0).size(), 0u);
    // An empty input keying material is legal and deterministic.
    const SecretBytes a = hkdfSha256({}, toBytes("salt"), toBytes("info"), 32);
    EXPECT_EQ(a.bytes(), hkdfSha256({}, toBytes("salt"), toBytes("info"), 32).bytes());
    // Keying material is the message of the extract step, not its HMAC key, so it is not
    // zero-padded: a single zero byte and an empty input must give different results.
    EXPECT_NE(a.bytes(), hkdfSha256(Bytes{0}, toBytes("salt"), toBytes("info"), 32).bytes());
    // Prefix property: a shorter output is the start of a longer one.
    const SecretBytes longer = hkdfSha256(prk, {}, {}, 80);
    // 80 bytes take three blocks, 32 + 32 + 16, so this also shows that the requested length does
    // not affect the first block.
    EXPECT_EQ(Bytes(longer.bytes().begin(), longer.bytes().begin() + 32), hkdfSha256(prk, {}, {}, 32).bytes());
}

TEST(Pbkdf2, MatchesRfc7914) {
    const auto vectors = primitives()["pbkdf2_hmac_sha256"]["vectors"];
    ASSERT_EQ(vectors.size(), 2u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v["name"].get<std::string>());
        // The iteration count and output length come from the vector, so a fixed default in the
        // code would not pass.
        const SecretBytes dk = pbkdf2HmacSha256(fromHex(v["password_hex"]), fromHex(v["salt_hex"]),
                                                v["c"].get<std::uint32_t>(), v["dkLen"].get<std::size_t>());
        EXPECT_EQ(dk.bytes(), fromHex(v["dk"]));
    }
}

TEST(Pbkdf2, RejectsZeroIterationsAndAcceptsEmptyPassword) {
    // Zero iterations would leave nothing derived from the password, and a zero output length is
    // refused as well. An empty password is accepted, and 64 bytes is exactly one SHA-512 block of
    // output.
    EXPECT_THROW(pbkdf2HmacSha256(toBytes("p"), toBytes("s"), 0, 32), CryptoError);
    EXPECT_THROW(pbkdf2HmacSha512(toBytes("p"), toBytes("s"), 1, 0), CryptoError);
    EXPECT_EQ(pbkdf2HmacSha512({}, toBytes("mnemonic"), 2, 64).size(), 64u);
}
