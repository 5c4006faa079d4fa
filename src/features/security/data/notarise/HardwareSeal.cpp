/*
 * Writes a capture's seal in its archive and public forms, and reads back the public form and the
 * levels of a server reply. Both forms share head and putOptionals; the public one carries a hash
 * where the archive one carries the envelope. The public text from pcapPublicJson is what
 * pcapRequestFields and readPublicSeal later parse, and these two treat malformed text as no seal
 * instead of throwing.
 */
#include "features/security/data/notarise/HardwareSeal.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"

#include <stdexcept>

namespace tw {
namespace {

// An absent value leaves its key out instead of writing null; a present but empty text is still
// written.
void putOptional(nlohmann::ordered_json& map, const char* key, const std::optional<std::string>& value) {
    if (value) map[key] = *value;
}

void putOptionals(nlohmann::ordered_json& map, const HardwareSeal& seal) {
    putOptional(map, "keyId", seal.keyId);
    putOptional(map, "attestationB64", seal.attestationB64);
    putOptional(map, "enrollmentChallengeB64", seal.enrollmentChallengeB64);
    putOptional(map, "assertionB64", seal.assertionB64);
    putOptional(map, "degradedReason", seal.degradedReason);
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// members in the output.
nlohmann::ordered_json head(const HardwareSeal& seal) {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["pcap"] = 1;
    map["level"] = wireText(seal.level);
    map["platform"] = seal.platform;
    map["securityLevel"] = wireText(seal.securityLevel);
    return map;
}

// The type of the listed levels selects the wireText overload. Unlike the FromWire readers, an
// unknown text gives nothing instead of the lowest level, so a caller can tell "N1" from a missing
// or unknown member.
template <typename Level>
std::optional<std::string> exactMember(const nlohmann::json& reply, const char* key, std::initializer_list<Level> levels) {
    if (!reply.is_object()) return std::nullopt;
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    for (Level level : levels) {
        if (text == wireText(level)) return text;
    }
    return std::nullopt;
}

} // namespace

nlohmann::ordered_json HardwareSeal::toJson() const {
    nlohmann::ordered_json map = head(*this);
    map["envelopeB64"] = envelopeB64;
    putOptionals(map, *this);
    return map;
}

// Throws std::invalid_argument through envelopeSha256 when the envelope is not base64, and so does
// pcapPublicJson, which builds on it. toJson copies the envelope text without decoding it.
nlohmann::ordered_json HardwareSeal::toPublicJson() const {
    nlohmann::ordered_json map = head(*this);
    putOptionals(map, *this);
    map["envelopeSha256"] = envelopeSha256();
    return map;
}

std::string HardwareSeal::envelopeSha256() const {
    const auto envelope = base64Decode(envelopeB64);
    if (!envelope) {
        throw std::invalid_argument("hardware seal: envelopeB64 is not base64");
    }
    // The hash covers the decoded bytes, not the base64 text.
    const auto digest = sha256(*envelope);
    return hexEncode(digest.data(), digest.size());
}

nlohmann::ordered_json pcapArchiveMetadata(const std::optional<HardwareSeal>& seal) {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    if (seal) map["hardwareSeal"] = seal->toJson();
    return map;
}

std::optional<std::string> pcapPublicJson(const std::optional<HardwareSeal>& seal) {
    if (!seal) return std::nullopt;
    return seal->toPublicJson().dump();
}

nlohmann::ordered_json pcapRequestFields(const std::optional<std::string>& publicSealJson) {
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    if (!publicSealJson) return fields;
    // The last argument turns parse exceptions off: bad text comes back as a discarded value,
    // tested next. Parsing as ordered_json keeps the members in the order of the stored text.
    auto parsed = nlohmann::ordered_json::parse(*publicSealJson, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        fields["pcap"] = std::move(parsed);
    }
    return fields;
}

// A reply with "N2" gives "N2"; "n2" or the number 2 gives nothing.
std::optional<std::string> serverAssuranceLevel(const nlohmann::json& reply) {
    return exactMember(reply, "assuranceLevel", {AssuranceLevel::n1, AssuranceLevel::n2, AssuranceLevel::n3});
}

std::optional<std::string> serverHardwareSecurityLevel(const nlohmann::json& reply) {
    return exactMember(reply, "hardwareSecurityLevel",
                       {SecurityLevel::secureEnclave, SecurityLevel::strongBox, SecurityLevel::tee, SecurityLevel::none});
}

std::optional<std::string> PublicSeal::text(const char* key) const {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A member stored as null and a missing one look the same to the caller.
nlohmann::json PublicSeal::value(const char* key) const {
    const auto it = object.find(key);
    return it == object.end() ? nlohmann::json() : *it;
}

std::optional<PublicSeal> readPublicSeal(const std::optional<std::string>& publicSealJson) {
    if (!publicSealJson) return std::nullopt;
    auto parsed = nlohmann::json::parse(*publicSealJson, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    // This check is what lets PublicSeal::envelopeSha256 use at and get_ref, which would throw on
    // a missing member or another type. A PublicSeal built elsewhere has to meet the same
    // condition.
    const auto hash = parsed.find("envelopeSha256");
    if (hash == parsed.end() || !hash->is_string()) return std::nullopt;
    return PublicSeal{std::move(parsed)};
}

} // namespace tw
