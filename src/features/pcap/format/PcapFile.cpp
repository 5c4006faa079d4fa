/*
 * Encodes the signed proof container and reads it back under a strict layout check. Writing goes
 * from pcapProtectedHeader to pcapSigStructure, whose bytes the caller signs, to encodePcapFile,
 * which must get the same header and payload bytes that were signed. Reading peels two tags,
 * checks the four COSE_Sign1 items, then decodes the payload and hands it to checkPayload, which
 * delegates the nested sections. The typed getters fail through bad with the path of the offending
 * value, so a caller sees either complete parts or an exception.
 */
#include "features/pcap/format/PcapFile.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace tw {
namespace {

[[noreturn]] void bad(const std::string& what) { throw PcapFileError(what); }

// The result refers into map, so the map has to outlive it. An absent key is named by its path:
// without txid, checkProof fails with "proof/anchoring/txid manquant".
const CborValue& member(const CborValue& map, std::string_view key, const std::string& where) {
    const CborValue* value = map.find(key);
    if (!value) bad(where + "/" + std::string(key) + " manquant");
    return *value;
}

// A map with text keys, each one of `allowed`.
const CborMap& textKeyedMap(const CborValue& value, const std::string& where,
                            std::initializer_list<std::string_view> allowed) {
    // Only surplus keys are refused here; a missing one goes unnoticed, so callers fetch the
    // required keys through member. A key that is not text, such as the integer 1, is refused like
    // an unknown name.
    const auto* map = value.get<CborMap>();
    if (!map) bad(where + " n'est pas une map");
    for (const auto& [key, unused] : *map) {
        const auto* text = key.get<std::string>();
        if (!text || std::find(allowed.begin(), allowed.end(), *text) == allowed.end()) {
            bad(where + " : clé inattendue");
        }
    }
    return *map;
}

const std::string& text(const CborValue& value, const std::string& where) {
    const auto* t = value.get<std::string>();
    if (!t) bad(where + " n'est pas un texte");
    return *t;
}

// A size of 0 means any length, empty included; another value must match exactly. A 31-byte
// fileHash is refused because 32 is asked, while pq/publicKey passes whatever its length.
const Bytes& bytes(const CborValue& value, const std::string& where, std::size_t size = 0) {
    const auto* b = value.get<Bytes>();
    if (!b) bad(where + " n'est pas une chaîne d'octets");
    if (size != 0 && b->size() != size) bad(where + " : taille inattendue");
    return *b;
}

std::int64_t integer(const CborValue& value, const std::string& where) {
    const auto* n = value.get<std::int64_t>();
    if (!n) bad(where + " n'est pas un entier");
    return *n;
}

// Absence is accepted, but a value that is present must pass check. As check is a plain function
// pointer, the lambdas given here cannot capture anything.
void checkOptional(const CborValue& map, std::string_view key, const std::string& where,
                   void (*check)(const CborValue&, const std::string&)) {
    if (const CborValue* value = map.find(key)) check(*value, where + "/" + std::string(key));
}

// COSE labels are integers, so textKeyedMap does not fit. A size of three with all three labels
// found leaves no room for another entry, which rejects extra labels without listing them.
void checkExporter(const CborValue& exporter) {
    const auto* map = exporter.get<CborMap>();
    if (!map || map->size() != 3) bad("exporter n'est pas une clé COSE");
    const CborValue* kty = exporter.find(std::int64_t(1));
    const CborValue* alg = exporter.find(std::int64_t(3));
    const CborValue* pub = exporter.find(std::int64_t(-1));
    if (!kty || !alg || !pub) bad("exporter n'est pas une clé COSE");
    if (integer(*kty, "exporter/1") != kCoseKeyTypeAkp) bad("exporter/1 : type de clé inattendu");
    if (integer(*alg, "exporter/3") != kCoseAlgMlDsa87) bad("exporter/3 : algorithme inattendu");
    bytes(*pub, "exporter/-1", kPcapPublicKeyBytes);
}

// assuranceLevel and txid may be any text, while network and type are held to fixed words,
// compared with case: "proofOnly" passes, "ProofOnly" does not.
void checkProof(const CborValue& proof) {
    textKeyedMap(proof, "proof", {"fileHash", "anchoring", "assuranceLevel"});
    bytes(member(proof, "fileHash", "proof"), "proof/fileHash", 32);
    text(member(proof, "assuranceLevel", "proof"), "proof/assuranceLevel");
    const CborValue& anchoring = member(proof, "anchoring", "proof");
    textKeyedMap(anchoring, "proof/anchoring", {"network", "txid", "type"});
    if (text(member(anchoring, "network", "proof/anchoring"), "proof/anchoring/network") != "arweave") {
        bad("proof/anchoring/network inattendu");
    }
    text(member(anchoring, "txid", "proof/anchoring"), "proof/anchoring/txid");
    const std::string& type = text(member(anchoring, "type", "proof/anchoring"), "proof/anchoring/type");
    if (type != "proofOnly" && type != "fullArchive") bad("proof/anchoring/type inattendu");
}

void checkPq(const CborValue& pq) {
    textKeyedMap(pq, "pq", {"alg", "publicKey", "signature"});
    text(member(pq, "alg", "pq"), "pq/alg");
    bytes(member(pq, "publicKey", "pq"), "pq/publicKey");
    bytes(member(pq, "signature", "pq"), "pq/signature");
}

void checkTimestamp(const CborValue& timestamp) {
    textKeyedMap(timestamp, "timestamp", {"token", "imprint", "addendumTxid"});
    bytes(member(timestamp, "token", "timestamp"), "timestamp/token");
    const std::int64_t imprint = integer(member(timestamp, "imprint", "timestamp"), "timestamp/imprint");
    if (imprint != 0 && imprint != 1) bad("timestamp/imprint inattendu");
    checkOptional(timestamp, "addendumTxid", "timestamp", [](const CborValue& v, const std::string& w) { text(v, w); });
}

void checkSeal(const CborValue& seal) {
    textKeyedMap(seal, "seal",
                 {"pcap", "level", "platform", "securityLevel", "envelopeSha256", "keyId", "degradedReason",
                  "attestation", "enrollmentChallenge", "assertion"});
    for (const char* key : {"pcap", "level", "platform", "securityLevel"}) member(seal, key, "seal");
    bytes(member(seal, "envelopeSha256", "seal"), "seal/envelopeSha256");
    // checkOptional takes a void function of two arguments. text returns a reference and bytes has
    // a third parameter, so neither converts by itself; these lambdas bridge the difference.
    const auto isText = [](const CborValue& v, const std::string& w) { text(v, w); };
    const auto isBytes = [](const CborValue& v, const std::string& w) { bytes(v, w); };
    checkOptional(seal, "keyId", "seal", isText);
    checkOptional(seal, "degradedReason", "seal", isText);
    checkOptional(seal, "attestation", "seal", isBytes);
    checkOptional(seal, "enrollmentChallenge", "seal", isBytes);
    checkOptional(seal, "assertion", "seal", isBytes);
}

// The key set is checked before the version, so a payload of another version that also brings a
// new key is reported for that key, not for its version.
void checkPayload(const CborValue& payload) {
    textKeyedMap(payload, "payload",
                 {"pcap", "created", "exporter", "proof", "pq", "disclosure", "timestamp", "seal", "telemetry"});
    if (text(member(payload, "pcap", "payload"), "pcap") != kPcapFormatVersion) bad("version non prise en charge");
    text(member(payload, "created", "payload"), "created");
    checkExporter(member(payload, "exporter", "payload"));
    checkProof(member(payload, "proof", "payload"));
    checkPq(member(payload, "pq", "payload"));
    // The key must be there and hold null: leaving it out fails in member, any other value fails
    // here.
    if (!member(payload, "disclosure", "payload").isNull()) bad("disclosure inattendu");
    if (const CborValue* timestamp = payload.find("timestamp")) checkTimestamp(*timestamp);
    if (const CborValue* seal = payload.find("seal")) checkSeal(*seal);
    checkOptional(payload, "telemetry", "payload", [](const CborValue& v, const std::string& w) { bytes(v, w); });
}

} // namespace

// readPcapFile compares against this very encoding, so changing an entry makes containers already
// written unreadable.
Bytes pcapProtectedHeader() {
    return encodeCbor(CborMap{{1, kCoseAlgMlDsa87}, {3, kPcapContentType}});
}

// Both arguments enter as byte strings, not as decoded maps, so the signature depends on their
// exact encoding.
Bytes pcapSigStructure(const Bytes& protectedHeader, const Bytes& payload) {
    return encodeCbor(CborList{"Signature1", protectedHeader, Bytes{}, payload});
}

// Lengths are the caller's duty: readPcapFile later accepts only a 32-byte key id and a 4627-byte
// signature.
Bytes encodePcapFile(const Bytes& protectedHeader, const Bytes& keyId, const Bytes& payload, const Bytes& signature) {
    const CborList sign1{protectedHeader, CborMap{{4, keyId}}, payload, signature};
    return encodeCbor(CborTag(kSelfDescribedCborTag, CborTag(kCoseSign1Tag, sign1)));
}

// The reference points into payloadMap and lives no longer than these parts; the empty fallback is
// static so that it too outlives the call.
const Bytes& PcapFileParts::exporterPublicKey() const {
    static const Bytes kNone;
    const CborValue* exporter = payloadMap.find("exporter");
    const CborValue* key = exporter ? exporter->find(std::int64_t(-1)) : nullptr;
    const Bytes* bytes = key ? key->get<Bytes>() : nullptr;
    return bytes ? *bytes : kNone;
}

PcapFileParts readPcapFile(std::span<const std::uint8_t> file) {
    const CborValue top = decodeCbor(file);
    // outer, inner and items all point into top, which must stay alive until the byte strings are
    // copied into parts.
    const auto* outer = top.get<CborTag>();
    if (!outer || outer->number != kSelfDescribedCborTag) bad("étiquette 55799 attendue");
    const auto* inner = outer->value->get<CborTag>();
    if (!inner || inner->number != kCoseSign1Tag) bad("étiquette COSE_Sign1 (18) attendue");
    const auto* items = inner->value->get<CborList>();
    if (!items || items->size() != 4) bad("COSE_Sign1 de quatre éléments attendu");

    PcapFileParts parts;
    parts.protectedHeader = bytes((*items)[0], "en-tête protégé");
    // Comparing whole encodings pins algorithm and content type at once: another value or an extra
    // entry changes the bytes.
    if (parts.protectedHeader != pcapProtectedHeader()) bad("en-tête protégé inattendu");
    const CborValue& unprotected = (*items)[1];
    const auto* header = unprotected.get<CborMap>();
    const CborValue* kid = unprotected.find(std::int64_t(4));
    if (!header || header->size() != 1 || !kid) bad("en-tête non protégé inattendu");
    parts.keyId = bytes(*kid, "kid", 32);
    // The raw bytes are kept beside the decoded map because sigStructure needs the bytes that were
    // signed, not a new encoding.
    parts.payload = bytes((*items)[2], "charge utile");
    parts.signature = bytes((*items)[3], "signature", kPcapSignatureBytes);
    parts.payloadMap = decodeCbor(parts.payload);
    checkPayload(parts.payloadMap);
    return parts;
}

} // namespace tw
