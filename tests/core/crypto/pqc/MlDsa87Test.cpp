/*
 * Runs ML-DSA-87 key generation, signing and verification against NIST ACVP vectors, then probes
 * them with changed and malformed input. A test group names the interface its cases use; shapeOf
 * reduces that to a GroupShape, and signCase and verifyCase choose the matching library call from
 * the interface. The vector tests walk groups and cases, count what they ran and compare the
 * totals at the end, since a loop over an empty or shortened file would otherwise pass. The
 * remaining tests make their own keys from fixed seeds, so they need no files.
 */
#include "core/crypto/CryptoError.h"
#include "core/crypto/pqc/MlDsa87.h"
#include "PqcVectors.h"

#include <map>

using namespace tw;
using namespace tw::pqc;
using tw::test::hexField;
using tw::test::loadVectors;

namespace {

struct GroupShape {
    // True means the case is signed with 32 zero bytes as randomness; otherwise the case brings
    // its own rnd.
    bool deterministic;
    std::string interface; // "external", "internal" (M') or "mu"
};

// The JSON splits one choice over two fields: interface "internal" with externalMu true becomes
// "mu", with externalMu false it stays "internal".
GroupShape shapeOf(const nlohmann::json& group) {
    GroupShape shape{group.at("deterministic").get<bool>(), group.at("signatureInterface").get<std::string>()};
    if (shape.interface == "internal" && group.at("externalMu").get<bool>()) {
        shape.interface = "mu";
    }
    if (shape.interface == "external") {
        // signCase passes the message itself, not a digest of it, so a pre-hash group would give
        // signatures that cannot match.
        EXPECT_EQ(group.at("preHash").get<std::string>(), "pure");
    }
    return shape;
}

// The external form adds the context to the message inside the library, the mu form takes the
// finished 64-byte hash, and what is left is signed as M' unchanged.
Bytes signCase(const GroupShape& shape, const Bytes& sk, const nlohmann::json& t) {
    const Bytes rnd = shape.deterministic ? Bytes(32, 0) : hexField(t, "rnd");
    if (shape.interface == "external") {
        return mldsa87::signWithRandomness(sk, hexField(t, "message"), hexField(t, "context"), rnd);
    }
    if (shape.interface == "mu") {
        return mldsa87::signInternalMu(sk, hexField(t, "mu"), rnd);
    }
    return mldsa87::signInternal(sk, hexField(t, "message"), rnd);
}

// Takes the interface name alone, since verification needs no randomness; the branches mirror
// signCase, so a signature is checked through the form it was made with.
bool verifyCase(const std::string& interface, const Bytes& pk, const nlohmann::json& t, const Bytes& signature) {
    if (interface == "external") {
        return mldsa87::verify(pk, hexField(t, "message"), signature, hexField(t, "context"));
    }
    if (interface == "mu") {
        return mldsa87::verifyInternalMu(pk, hexField(t, "mu"), signature);
    }
    return mldsa87::verifyInternal(pk, hexField(t, "message"), signature);
}

} // namespace

TEST(MlDsa87, KeyGenerationMatchesEveryAcvpCase) {
    const auto j = loadVectors("mldsa87_keygen.json");
    std::size_t cases = 0;
    for (const auto& group : j.at("testGroups")) {
        ASSERT_EQ(group.at("parameterSet").get<std::string>(), "ML-DSA-87");
        for (const auto& t : group.at("tests")) {
            SCOPED_TRACE("tcId " + std::to_string(t.at("tcId").get<int>()));
            const auto pair = mldsa87::keyGenInternal(hexField(t, "seed"));
            EXPECT_EQ(pair.publicKey, hexField(t, "pk"));
            EXPECT_EQ(pair.secretKey.bytes(), hexField(t, "sk"));
            ++cases;
        }
    }
    EXPECT_EQ(cases, 25u);
}

TEST(MlDsa87, SigningFromExpandedKeyMatchesEveryAcvpCase) {
    const auto j = loadVectors("mldsa87_siggen.json");
    std::map<std::string, std::size_t> perInterface;
    std::size_t cases = 0, hedged = 0;
    for (const auto& group : j.at("testGroups")) {
        const GroupShape shape = shapeOf(group);
        for (const auto& t : group.at("tests")) {
            SCOPED_TRACE("tgId " + std::to_string(group.at("tgId").get<int>()) + " tcId " +
                         std::to_string(t.at("tcId").get<int>()));
            EXPECT_EQ(signCase(shape, hexField(t, "sk"), t), hexField(t, "signature"));
            ++cases;
            ++perInterface[shape.interface];
            // Counts the cases that carry their own randomness; 45 out of 90 shows that both ways
            // were run.
            hedged += shape.deterministic ? 0 : 1;
        }
    }
    EXPECT_EQ(cases, 90u);
    EXPECT_EQ(hedged, 45u);
    EXPECT_EQ(perInterface["external"], 30u);
    EXPECT_EQ(perInterface["internal"], 30u);
    EXPECT_EQ(perInterface["mu"], 30u);
}

// The system's own road: seed to key pair to signature, then the signature verifies
// under the derived public key through the same interface.
TEST(MlDsa87, SigningFromSeedMatchesEveryAcvpCaseAndVerifies) {
    const auto j = loadVectors("mldsa87_siggen_seed.json");
    std::size_t cases = 0, emptyContext = 0;
    for (const auto& group : j.at("testGroups")) {
        ASSERT_EQ(group.at("keyFormat").get<std::string>(), "seed");
        const GroupShape shape = shapeOf(group);
        for (const auto& t : group.at("tests")) {
            SCOPED_TRACE("tgId " + std::to_string(group.at("tgId").get<int>()) + " tcId " +
                         std::to_string(t.at("tcId").get<int>()));
            const auto pair = mldsa87::keyGenInternal(hexField(t, "seed"));
            const Bytes signature = signCase(shape, pair.secretKey.bytes(), t);
            EXPECT_EQ(signature, hexField(t, "signature"));
            EXPECT_TRUE(verifyCase(shape.interface, pair.publicKey, t, signature));
            // Counts the external cases with an empty context, so the two in the file are known to
            // have run.
            if (shape.interface == "external" && t.at("context").get<std::string>().empty()) {
                ++emptyContext;
            }
            ++cases;
        }
    }
    EXPECT_EQ(cases, 90u);
    EXPECT_EQ(emptyContext, 2u);
}

TEST(MlDsa87, VerificationAgreesWithEveryAcvpVerdict) {
    const auto j = loadVectors("mldsa87_sigver.json");
    std::size_t cases = 0, valid = 0;
    for (const auto& group : j.at("testGroups")) {
        // Same mapping as in shapeOf, done here because that function also reads the deterministic
        // field, which verification has no use for.
        std::string interface = group.at("signatureInterface").get<std::string>();
        if (interface == "internal" && group.at("externalMu").get<bool>()) {
            interface = "mu";
        }
        for (const auto& t : group.at("tests")) {
            SCOPED_TRACE("tcId " + std::to_string(t.at("tcId").get<int>()) + " " + t.at("reason").get<std::string>());
            const bool expected = t.at("testPassed").get<bool>();
            EXPECT_EQ(verifyCase(interface, hexField(t, "pk"), t, hexField(t, "signature")), expected);
            ++cases;
            // With 9 valid cases out of 45, a verifier that gave the same answer to everything
            // would fail.
            valid += expected ? 1 : 0;
        }
    }
    EXPECT_EQ(cases, 45u);
    EXPECT_EQ(valid, 9u);
}

TEST(MlDsa87, HedgedSigningDiffersEachTimeAndBothVerify) {
    const auto pair = mldsa87::keyGenInternal(Bytes(32, 0x42));
    const Bytes message = toBytes("the same 32 bytes, signed twice.");
    const Bytes a = mldsa87::sign(pair.secretKey.bytes(), message);
    // The two calls differ in nothing but the randomness that sign draws itself, so equal results
    // would mean that it did not change.
    const Bytes b = mldsa87::sign(pair.secretKey.bytes(), message);
    EXPECT_EQ(a.size(), mldsa87::kSignatureBytes);
    EXPECT_NE(a, b);
    EXPECT_TRUE(mldsa87::verify(pair.publicKey, message, a));
    EXPECT_TRUE(mldsa87::verify(pair.publicKey, message, b));
}

TEST(MlDsa87, ChangedMessageContextOrKeyIsRejected) {
    const auto pair = mldsa87::keyGenInternal(Bytes(32, 0x01));
    const auto other = mldsa87::keyGenInternal(Bytes(32, 0x02));
    const Bytes message = toBytes("message");
    const Bytes signature = mldsa87::sign(pair.secretKey.bytes(), message);
    ASSERT_TRUE(mldsa87::verify(pair.publicKey, message, signature));

    Bytes flippedMessage = message;
    flippedMessage[0] ^= 0x01;
    EXPECT_FALSE(mldsa87::verify(pair.publicKey, flippedMessage, signature));
    // The signature was made with the default, empty context, which is part of what is signed.
    EXPECT_FALSE(mldsa87::verify(pair.publicKey, message, signature, toBytes("ctx")));
    EXPECT_FALSE(mldsa87::verify(other.publicKey, message, signature));
    // The pure form prefixes the message, so the internal form must not accept it as M'.
    EXPECT_FALSE(mldsa87::verifyInternal(pair.publicKey, message, signature));
    // The bytes lie in different parts of the signature: 0 in the 64-byte challenge hash, 64 and
    // 3000 in the response vector, the last in the hint counts.
    for (const std::size_t at : {std::size_t{0}, std::size_t{64}, std::size_t{3000}, mldsa87::kSignatureBytes - 1}) {
        Bytes flipped = signature;
        flipped[at] ^= 0x10;
        EXPECT_FALSE(mldsa87::verify(pair.publicKey, message, flipped)) << "byte " << at;
    }
}

TEST(MlDsa87, MalformedArgumentsAreRefusedBySigningAndGeneration) {
    const auto pair = mldsa87::keyGenInternal(Bytes(32, 0x07));
    const Bytes& sk = pair.secretKey.bytes();
    EXPECT_THROW(mldsa87::keyGenInternal(Bytes(31, 0)), CryptoError);
    EXPECT_THROW(mldsa87::keyGenInternal(Bytes(33, 0)), CryptoError);
    // A key one byte short, a context one byte over 255, randomness of 31 bytes and a mu of 63
    // instead of 64 each have to throw, not be padded or cut.
    EXPECT_THROW(mldsa87::sign(Bytes(sk.begin(), sk.end() - 1), toBytes("m")), CryptoError);
    EXPECT_THROW(mldsa87::sign(sk, toBytes("m"), Bytes(256, 0)), CryptoError);
    EXPECT_THROW(mldsa87::signWithRandomness(sk, toBytes("m"), {}, Bytes(31, 0)), CryptoError);
    EXPECT_THROW(mldsa87::signInternalMu(sk, Bytes(63, 0), Bytes(32, 0)), CryptoError);
    // Context of exactly 255 bytes is the limit, both ways.
    const Bytes context(255, 0xab);
    EXPECT_TRUE(mldsa87::verify(pair.publicKey, toBytes("m"), mldsa87::sign(sk, toBytes("m"), context), context));
    // The empty message is a message like any other.
    EXPECT_TRUE(mldsa87::verify(pair.publicKey, {}, mldsa87::sign(sk, {})));
}
