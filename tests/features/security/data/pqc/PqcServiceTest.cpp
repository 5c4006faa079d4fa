/*
 * Checks post-quantum signing from the recovery phrase up to the provider that shows the public
 * key. A phrase is normalised, turned into a seed and then into an ML-DSA-87 key pair, whose
 * signatures go back through the facade's verify. The algorithm name picks the path there:
 * "ML-DSA-87" takes the current one, while a missing or empty name means the older Dilithium5,
 * tested with published known answers. Below the facade bad legacy input may throw, whereas the
 * facade is expected to answer false.
 */
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/pqc/PqcProviders.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

using namespace tw;
using tw::test::await;

namespace {

// The common BIP-39 test phrase: eleven times "abandon", then "about".
const std::string kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::string upper(std::string s) {
    // The parameter is an unsigned char because toupper is undefined for negative values other
    // than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Empty text passes as well, so the tests using this also check the length.
bool isLowerHex(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// First record of the final round-3 Dilithium5 known answers, as the .rsp gives it.
struct LegacyRecord {
    // Both are kept in hex, as verify takes them; the message is decoded to bytes.
    std::string pkHex, sigHex;
    Bytes msg;
};

// Reads "name = value" lines until the second record begins and takes the signature out of the
// signed message. If the file or a field is missing, at() throws and the test fails there.
LegacyRecord firstLegacyRecord() {
    std::ifstream in(tw::test::vectorsDir() / "dilithium5_round3_v3.1_kat_first10.rsp");
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(in, line);) {
        const auto split = line.find(" = ");
        if (split != std::string::npos) {
            const std::string key = line.substr(0, split);
            // The first "count" line finds the map empty and is stored; the next one marks the
            // start of the second record.
            if (key == "count" && !fields.empty()) {
                break;
            }
            fields[key] = line.substr(split + 3);
        }
    }
    const std::size_t mlen = std::stoul(fields.at("mlen"));
    const std::string sm = fields.at("sm");
    // `sm` is the signature followed by the message, and mlen counts bytes, so twice as many hex
    // digits are cut from the end. With mlen 33 that is 66 digits.
    return {fields.at("pk"), sm.substr(0, sm.size() - 2 * mlen), hexDecode(fields.at("msg")).value()};
}

} // namespace

// Frozen: if this ever changes, every user's identity key has moved.
TEST(PqcKnownAnswer, FixedPhraseGivesFixedSeedAndPublicKey) {
    const PqcMlDsaService service;
    // The seed is pinned apart from the key, so a failure shows whether the phrase handling or the
    // key generation has changed.
    EXPECT_EQ(hexEncode(service.seedFromMnemonic(kPhrase).bytes()),
              "eb19e5ea8a0bbbdcc680c481ce34db2a5fd2a3538ca67ccf5c96e7be626612a5");
    const PqcSigningKey key = PqcService().deriveSigningKey(kPhrase);
    EXPECT_EQ(key.pqcAlgorithm(), "ML-DSA-87");
    ASSERT_EQ(key.publicKey().size(), 5184u);
    EXPECT_TRUE(isLowerHex(key.publicKey()));
    // Pinning the SHA-256 of the decoded key covers all 2592 bytes without a 5184-digit literal.
    const auto digest = sha256(hexDecode(key.publicKey()).value());
    EXPECT_EQ(hexEncode(digest.data(), digest.size()),
              "d6076ad5ff7780385596851ec4e4e1b55fe64fd8cdc02d70908e55fb54d95f41");
    // The secret key is counted in raw bytes, the public key above in hex digits.
    EXPECT_EQ(key.secretKey().size(), 4896u);
}

TEST(PqcDerivation, NormalisedPhraseGivesTheSameKeyAndOneWordChangesIt) {
    const PqcService service;
    const PqcSigningKey reference = service.deriveSigningKey(kPhrase);
    // The same twelve words with capitals, tabs, doubled spaces, line breaks and blanks at both
    // ends; normalisation has to remove each of these.
    const std::string messy =
        "  ABANDON abandon\tabandon  abandon\n\nabandon abandon\r\nabandon abandon abandon abandon Abandon ABOUT \t";
    const PqcSigningKey same = service.deriveSigningKey(messy);
    EXPECT_EQ(same.publicKey(), reference.publicKey());
    EXPECT_EQ(same.secretKey().bytes(), reference.secretKey().bytes());
    EXPECT_EQ(service.mlDsa().seedFromMnemonic(messy).bytes(), service.mlDsa().seedFromMnemonic(kPhrase).bytes());

    const PqcSigningKey other = service.deriveSigningKey(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon");
    EXPECT_NE(other.publicKey(), reference.publicKey());
    // Any text is accepted, the empty one included; the caller checks the phrase.
    EXPECT_EQ(service.deriveSigningKey("").publicKey().size(), 5184u);
    // Text made of white space alone normalises to the empty phrase and so gives the same key.
    EXPECT_EQ(service.deriveSigningKey("").publicKey(), service.deriveSigningKey(" \t ").publicKey());
}

TEST(PqcDerivation, AsyncFormsGiveTheSameKey) {
    const PqcService service;
    const PqcSigningKey key = await(service.deriveSigningKeyAsync(kPhrase));
    EXPECT_EQ(key.publicKey(), service.deriveSigningKey(kPhrase).publicKey());
    // This service returns raw bytes while the signing key holds hex, hence the conversion. Equal
    // values show that both routes start from the same seed.
    const MlDsaKeyPair pair = await(service.mlDsa().generateDeterministicKeyPairAsync(kPhrase));
    EXPECT_EQ(PqcMlDsaService::toHex(pair.publicKey), key.publicKey());
}

// Hedged signing mixes fresh randomness into each signature, so two signatures of one digest
// differ although both are valid. A test must therefore verify a signature and cannot compare it
// with a stored one.
TEST(PqcSigning, HedgedSignaturesDifferAndBothVerifyInEitherCase) {
    const PqcService service;
    const PqcSigningKey key = service.deriveSigningKey(kPhrase);
    const Bytes digest(32, 0xab);
    const std::string a = key.sign(digest);
    const std::string b = key.sign(digest);
    // 4627 bytes, two digits each.
    EXPECT_EQ(a.size(), 9254u);
    EXPECT_TRUE(isLowerHex(a));
    EXPECT_NE(a, b);
    EXPECT_TRUE(service.verify("ML-DSA-87", digest, key.publicKey(), a));
    EXPECT_TRUE(service.verify("ML-DSA-87", digest, key.publicKey(), b));
    EXPECT_TRUE(service.verify("ML-DSA-87", digest, upper(key.publicKey()), upper(a)));
}

TEST(PqcVerification, FacadeRejectsEverythingButAMatchingAlgorithmAndIntactInput) {
    const PqcService service;
    const PqcSigningKey key = service.deriveSigningKey(kPhrase);
    const Bytes digest(32, 0x01);
    const std::string sig = key.sign(digest);
    const std::string& pk = key.publicKey();
    Bytes otherDigest = digest;
    // Flips the lowest bit of the last byte, the smallest change a message can have.
    otherDigest[31] ^= 1;
    std::string flippedSig = sig;
    // Picks a digit that differs from the present one, whatever it is, and is still valid hex, so
    // the refusal comes from the signature check and not from decoding.
    flippedSig[100] = flippedSig[100] == '0' ? '1' : '0';

    // Each row departs from the valid call in one respect. Removing one character leaves an odd
    // number of digits; removing two leaves whole bytes, but 4626 instead of 4627.
    const struct {
        const char* what;
        std::optional<std::string_view> algorithm;
        Bytes message;
        std::string pk, sig;
    } cases[] = {
        {"one character removed", "ML-DSA-87", digest, pk, sig.substr(1)},
        {"last character removed", "ML-DSA-87", digest, pk, sig.substr(0, sig.size() - 1)},
        {"two characters removed (a byte short)", "ML-DSA-87", digest, pk, sig.substr(2)},
        {"one hex digit changed", "ML-DSA-87", digest, pk, flippedSig},
        {"not hexadecimal", "ML-DSA-87", digest, pk, "zz" + sig.substr(2)},
        {"key a byte short", "ML-DSA-87", digest, pk.substr(2), sig},
        {"other message", "ML-DSA-87", otherDigest, pk, sig},
        {"algorithm in lower case", "ml-dsa-87", digest, pk, sig},
        {"unknown algorithm", "Falcon-1024", digest, pk, sig},
        {"no algorithm means legacy", std::nullopt, digest, pk, sig},
        {"empty algorithm means legacy", "", digest, pk, sig},
        {"legacy name with a new signature", "Crystals-Dilithium-5", digest, pk, sig},
        {"empty signature", "ML-DSA-87", digest, pk, ""},
    };
    // The untouched input has to pass first. Otherwise a verify that refuses everything would
    // satisfy all the rows below.
    ASSERT_TRUE(service.verify("ML-DSA-87", digest, pk, sig));
    for (const auto& c : cases) {
        EXPECT_FALSE(service.verify(c.algorithm, c.message, c.pk, c.sig)) << c.what;
    }
}

TEST(PqcVerification, LegacySignaturesVerifyThroughTheFacade) {
    const PqcService service;
    const LegacyRecord r = firstLegacyRecord();
    // Round-3 Dilithium5 signatures have 4595 bytes, 32 fewer than those of ML-DSA-87.
    ASSERT_EQ(r.sigHex.size(), 2u * 4595u);
    // The full name, the empty name and no name at all have to lead to the same legacy check.
    for (const std::optional<std::string_view> name :
         {std::optional<std::string_view>("Crystals-Dilithium-5"), std::optional<std::string_view>(""),
          std::optional<std::string_view>()}) {
        EXPECT_TRUE(service.verify(name, r.msg, r.pkHex, r.sigHex));
    }
    // The same valid data under the newer name is refused: there is no fallback from one algorithm
    // to the other.
    EXPECT_FALSE(service.verify("ML-DSA-87", r.msg, r.pkHex, r.sigHex));
    Bytes msg = r.msg;
    msg[0] ^= 0x01;
    EXPECT_FALSE(service.verify("Crystals-Dilithium-5", msg, r.pkHex, r.sigHex));
    // Bad characters raise inside the legacy path; the facade answers false.
    EXPECT_FALSE(service.verify("Crystals-Dilithium-5", r.msg, r.pkHex, "g" + r.sigHex.substr(1)));
    EXPECT_FALSE(service.verify("Crystals-Dilithium-5", r.msg, r.pkHex.substr(2), r.sigHex));
    // Called directly, the legacy service reports a key of the wrong length with an exception; the
    // line above shows the facade turning the same input into false.
    EXPECT_THROW(service.dilithium().importPublicKey(r.pkHex.substr(2)), PqcFormatError);
    const auto key = service.dilithium().importPublicKey(r.pkHex);
    // A signature one byte short is not a format error even here: the answer is false, without an
    // exception.
    EXPECT_FALSE(service.dilithium().verifySignature(r.msg, key, r.sigHex.substr(0, r.sigHex.size() - 2)));
}

TEST(PqcVerification, LegacyHexReadsALoneLastDigitAsOneByte) {
    // Digits are read in pairs, and one left over becomes a byte of its own: "abc" gives 0xab and
    // then 0x0c, not 0x0a and 0xbc. Stored legacy values depend on this reading, unlike the strict
    // decoder tested next.
    const struct {
        const char* hex;
        Bytes bytes;
    } cases[] = {
        {"", {}},
        {"0aFf", {0x0a, 0xff}},
        {"abc", {0xab, 0x0c}},
        {"7", {0x07}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PqcDilithiumService::decodeLegacyHex(c.hex), c.bytes) << c.hex;
    }
    // Signs and spaces, which a general number parser might accept, are refused.
    for (const char* bad : {"0g", "x", "12 3", "-1"}) {
        EXPECT_THROW(PqcDilithiumService::decodeLegacyHex(bad), PqcFormatError) << bad;
    }
}

TEST(PqcHex, StrictDecodingAcceptsBothCasesAndNothingElse) {
    EXPECT_EQ(PqcMlDsaService::fromHex("00aAfF"), (Bytes{0x00, 0xaa, 0xff}));
    // Empty text is valid and decodes to no bytes, which differs from the nullopt given for bad
    // input.
    EXPECT_EQ(PqcMlDsaService::fromHex(""), Bytes{});
    for (const char* bad : {"0", "abc", "0g", " 00", "00 ", "0x00"}) {
        EXPECT_FALSE(PqcMlDsaService::fromHex(bad).has_value()) << bad;
    }
    EXPECT_EQ(PqcMlDsaService::toHex(Bytes{0x00, 0x0f, 0xa0}), "000fa0");
}

TEST(PqcDisplayName, NamesAlgorithmsForDisplay) {
    // The exact name "ML-DSA-87" gains the standard's number, and a missing or empty name shows
    // the legacy one. Other text is shown as it is, including the lower-case spelling.
    const struct {
        std::optional<std::string_view> algorithm;
        const char* shown;
    } cases[] = {
        {"ML-DSA-87", "ML-DSA-87 (FIPS 204)"},
        {"Crystals-Dilithium-5", "Crystals-Dilithium-5"},
        {"", "Crystals-Dilithium-5"},
        {std::nullopt, "Crystals-Dilithium-5"},
        {"ml-dsa-87", "ml-dsa-87"},
        {"Something else", "Something else"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PqcService::displayName(c.algorithm), c.shown);
    }
}

TEST(PqcProviders, PublicKeyFollowsTheStoredPhrase) {
    tw::test::TempDir dir;
    auto box = EncryptedBox::open(dir.path(), "vault", secureRandomBytes(32));
    auto storage = std::make_shared<SecureStorageService>(box);
    // The source below captures this variable by reference, so assigning to it switches the user.
    // It is declared before the container and therefore outlives it.
    std::optional<std::string> uid = std::string("alice");
    ProviderContainer container({overrideWithValue(secureBoxProvider, box),
                                 overrideWithValue(currentUidSourceProvider, CurrentUidSource([&uid] { return uid; }))});

    EXPECT_FALSE(await(container.read(sovereignPqcPublicKeyProvider)).has_value()); // nothing stored
    // Written straight to storage under alice's key, so that a blank phrase is there without
    // passing through saveMnemonic.
    await(storage->saveSecureData("user_mnemonic_alice", " \t "));
    EXPECT_FALSE(await(container.refresh(sovereignPqcPublicKeyProvider)).has_value()); // blank

    await(container.read(sovereignIdentityServiceProvider)->saveMnemonic(kPhrase));
    // The phrase has changed in storage, so the provider is refreshed to compute its value again
    // and not merely read.
    const auto publicKey = await(container.refresh(sovereignPqcPublicKeyProvider));
    ASSERT_TRUE(publicKey.has_value());
    EXPECT_EQ(*publicKey, PqcService().deriveSigningKey(kPhrase).publicKey());
    EXPECT_EQ(container.read(pqcServiceProvider), container.read(pqcServiceProvider)); // one service

    // Another user signs in on this machine: the session invalidates the
    // identity state, and the key shown is never the previous user's.
    const std::string otherPhrase = SovereignIdentityService::generateMnemonic();
    // The user changes before the invalidation, so the next read already computes for bob, who has
    // no phrase yet and must get no key.
    uid = std::string("bob");
    container.invalidate(sovereignIdentityStateProvider);
    EXPECT_FALSE(await(container.read(sovereignPqcPublicKeyProvider)).has_value());
    await(container.read(sovereignIdentityServiceProvider)->saveMnemonic(otherPhrase));
    container.invalidate(sovereignIdentityStateProvider); // as after a stored or imported phrase
    EXPECT_EQ(await(container.read(sovereignPqcPublicKeyProvider)),
              PqcService().deriveSigningKey(otherPhrase).publicKey());
    box->close();
}
