#pragma once

#include "features/security/data/notarise/AssuranceLevel.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tw {

// The seal of a certified capture: its envelope with the attestation
// material of the sealing key.
struct HardwareSeal {
    AssuranceLevel level = AssuranceLevel::n1;
    std::string platform;
    SecurityLevel securityLevel = SecurityLevel::none;
    std::string envelopeB64;
    std::optional<std::string> keyId;
    std::optional<std::string> attestationB64;
    std::optional<std::string> enrollmentChallengeB64;
    std::optional<std::string> assertionB64;
    std::optional<std::string> degradedReason;

    // Archive form: pcap (1), level, platform, securityLevel, envelopeB64,
    // then the optional fields that are present.
    nlohmann::ordered_json toJson() const;
    // The archive form without envelopeB64, ending with envelopeSha256.
    nlohmann::ordered_json toPublicJson() const;
    // Lower-case hex SHA-256 of the decoded envelope; throws
    // std::invalid_argument when envelopeB64 is not base64.
    std::string envelopeSha256() const;
};

// What a seal adds to metadata.json: nothing without one, else
// {"hardwareSeal": archive form}.
nlohmann::ordered_json pcapArchiveMetadata(const std::optional<HardwareSeal>& seal);
// The compact JSON of the public form, kept as the record's hardwareSealPublicJson.
std::optional<std::string> pcapPublicJson(const std::optional<HardwareSeal>& seal);
// What an anchoring request adds: {"pcap": object} when the text parses as a
// JSON object, else nothing. Never fails.
nlohmann::ordered_json pcapRequestFields(const std::optional<std::string>& publicSealJson);
// The reply's own text when the reply is an object whose member is exactly one
// of the wire texts; nothing otherwise.
std::optional<std::string> serverAssuranceLevel(const nlohmann::json& reply);
std::optional<std::string> serverHardwareSecurityLevel(const nlohmann::json& reply);

// A record's public seal (hardwareSealPublicJson) as the assurance display
// and the proof container read it: a seal only when the text parses as a
// JSON object whose envelopeSha256 is text.
struct PublicSeal {
    nlohmann::json object;

    const std::string& envelopeSha256() const { return object.at("envelopeSha256").get_ref<const std::string&>(); }
    // The member when it is text; nothing when absent or of another type.
    std::optional<std::string> text(const char* key) const;
    // The member as it is; null when absent.
    nlohmann::json value(const char* key) const;
};
// Never throws: no text, text that is not JSON and any other shape give nothing.
std::optional<PublicSeal> readPublicSeal(const std::optional<std::string>& publicSealJson);

} // namespace tw
