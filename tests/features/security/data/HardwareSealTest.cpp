/*
 * Pins down the exact texts that hardware seals and their levels take in JSON. Wire texts are
 * turned into enum values, a seal is written in an archive form and a public form, and small
 * helpers wrap those forms for requests or pick levels out of server replies. Many checks compare
 * dumped text or key lists, so key order counts as part of the format.
 */
#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "features/security/data/notarise/HardwareSeal.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using Json = nlohmann::json;

// Returns the keys in insertion order, so comparing the result checks their order as well as their
// presence.
std::vector<std::string> keysOf(const nlohmann::ordered_json& map) {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(Levels, FromWireTakesOnlyExactWireTexts) {
    EXPECT_EQ(assuranceLevelFromWire("N3"), AssuranceLevel::n3);
    EXPECT_EQ(assuranceLevelFromWire("N2"), AssuranceLevel::n2);
    // Wrong case, stray spaces and values that are not strings must fall back to the lowest level
    // without throwing.
    for (const Json& other : {Json("n3"), Json(""), Json(nullptr), Json(3), Json(" N3"), Json::array({"N3"})}) {
        EXPECT_EQ(assuranceLevelFromWire(other), AssuranceLevel::n1) << other.dump();
    }
    EXPECT_EQ(securityLevelFromWire("strongbox"), SecurityLevel::strongBox);
    EXPECT_EQ(securityLevelFromWire("secure_enclave"), SecurityLevel::secureEnclave);
    EXPECT_EQ(securityLevelFromWire("tee"), SecurityLevel::tee);
    for (const Json& other : {Json("StrongBox"), Json("STRONGBOX"), Json("secureEnclave"), Json(nullptr), Json(1)}) {
        EXPECT_EQ(securityLevelFromWire(other), SecurityLevel::none) << other.dump();
    }
    EXPECT_EQ(toString(AssuranceLevel::n2), "AssuranceLevel.n2");
    EXPECT_EQ(toString(SecurityLevel::secureEnclave), "SecurityLevel.secureEnclave");
    // These two return C strings, so EXPECT_STREQ is needed to compare characters rather than
    // pointers.
    EXPECT_STREQ(wireText(SecurityLevel::secureEnclave), "secure_enclave");
    EXPECT_STREQ(valueName(SecurityLevel::strongBox), "strongBox");
}

TEST(HardwareSeal, ArchiveAndPublicForms) {
    const Bytes envelope = toBytes("{\"telemetry\":true}");
    HardwareSeal seal;
    seal.level = AssuranceLevel::n3;
    seal.platform = "macos";
    seal.securityLevel = SecurityLevel::secureEnclave;
    seal.envelopeB64 = base64Encode(envelope);

    // The expected hash covers the decoded envelope bytes, not the base64 text stored in the seal.
    const auto digest = sha256(envelope);
    const std::string envelopeHash = hexEncode(digest.data(), digest.size());
    EXPECT_EQ(seal.toJson().dump(), "{\"pcap\":1,\"level\":\"N3\",\"platform\":\"macos\",\"securityLevel\":"
                                    "\"secure_enclave\",\"envelopeB64\":\"" + seal.envelopeB64 + "\"}");
    EXPECT_EQ(keysOf(seal.toPublicJson()),
              (std::vector<std::string>{"pcap", "level", "platform", "securityLevel", "envelopeSha256"}));
    EXPECT_EQ(seal.toPublicJson()["envelopeSha256"], envelopeHash);

    // Unset optional fields add no key, so the archive form grows from five keys to eight here.
    // They are set in a different order from the one expected, which shows that the output order
    // is fixed. The public form swaps envelopeB64 for a hash at the end.
    seal.keyId = "k1";
    seal.degradedReason = "no_attestation";
    seal.assertionB64 = "YQ==";
    EXPECT_EQ(keysOf(seal.toJson()), (std::vector<std::string>{"pcap", "level", "platform", "securityLevel",
                                                                "envelopeB64", "keyId", "assertionB64",
                                                                "degradedReason"}));
    EXPECT_EQ(keysOf(seal.toPublicJson()), (std::vector<std::string>{"pcap", "level", "platform", "securityLevel",
                                                                      "keyId", "assertionB64", "degradedReason",
                                                                      "envelopeSha256"}));

    EXPECT_EQ(pcapArchiveMetadata(seal).dump(), "{\"hardwareSeal\":" + seal.toJson().dump() + "}");
    EXPECT_EQ(pcapPublicJson(seal), seal.toPublicJson().dump());
    EXPECT_EQ(pcapArchiveMetadata(std::nullopt), nlohmann::ordered_json::object());
    EXPECT_FALSE(pcapPublicJson(std::nullopt));

    // The hash is worked out from the current field, so spoiling the envelope after earlier
    // successful calls must still throw.
    seal.envelopeB64 = "not base64!";
    EXPECT_THROW(seal.envelopeSha256(), std::invalid_argument);
}

TEST(WireHelpers, RequestFieldsAndServerLevels) {
    const auto publicJson = std::string("{\"pcap\":1,\"level\":\"N2\",\"envelopeSha256\":\"00\"}");
    // The stored text is parsed and nested as an object, not sent as a quoted string.
    EXPECT_EQ(pcapRequestFields(publicJson).dump(), "{\"pcap\":" + publicJson + "}");
    // Absent, empty, malformed or non-object text must give no fields instead of an exception.
    for (const std::optional<std::string>& other :
         {std::optional<std::string>(), std::optional<std::string>("[1,2]"), std::optional<std::string>("not json"),
          std::optional<std::string>("\"text\""), std::optional<std::string>("")}) {
        EXPECT_EQ(pcapRequestFields(other), nlohmann::ordered_json::object()) << other.value_or("(none)");
    }

    struct Case {
        Json reply;
        std::optional<std::string> assurance, security;
    };
    // Unlike the wire parsers above, an unknown server value gives nullopt, not the lowest level.
    // The two fields are judged apart: in the third row "n1" is dropped while "none" is kept.
    // Replies that are not objects give nullopt for both.
    const Case cases[] = {
        {Json{{"assuranceLevel", "N2"}, {"hardwareSecurityLevel", "strongbox"}}, "N2", "strongbox"},
        {Json{{"assuranceLevel", "N4"}, {"hardwareSecurityLevel", "StrongBox"}}, std::nullopt, std::nullopt},
        {Json{{"assuranceLevel", "n1"}, {"hardwareSecurityLevel", "none"}}, std::nullopt, "none"},
        {Json{{"assuranceLevel", 1}}, std::nullopt, std::nullopt},
        {Json{{"txid", "x"}}, std::nullopt, std::nullopt},
        {Json::array({Json{{"assuranceLevel", "N1"}}}), std::nullopt, std::nullopt},
        {Json("N1"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serverAssuranceLevel(c.reply), c.assurance) << c.reply.dump();
        EXPECT_EQ(serverHardwareSecurityLevel(c.reply), c.security) << c.reply.dump();
    }
}

} // namespace
} // namespace tw
