/*
 * Turns a notarisation record into a signed CBOR file and checks such files. pcapInputFromProof()
 * refuses records that can't be exported and decodes their text fields to raw bytes,
 * buildPcapPayload() arranges them as a CBOR map, and buildPcapFile() encodes that map once and
 * has the caller's signer sign it. verifyPcapFile() goes the other way, from parsed parts to a yes
 * or no. Apart from these, two readers extract the envelope an archive's metadata.json may hold,
 * one from memory and one from a file.
 */
#include "features/pcap/PcapContainer.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/crypto/pqc/MlDsa87.h"
#include "features/security/data/notarise/AssuranceLevel.h"
#include "features/security/data/notarise/HardwareSeal.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/data/archive/ZipArchive.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace tw {
namespace {

// DER prefix of a SHA-256 DigestInfo, which also begins an RFC 3161 MessageImprint.
constexpr std::array<std::uint8_t, 19> kSha256DigestInfoPrefix = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                                   0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                                   0x01, 0x05, 0x00, 0x04, 0x20};

// Stops the export with the field's name in the message rather than letting a damaged value
// through. The explicit move is needed because the bytes sit inside the optional; a plain return
// would copy them.
Bytes hexField(const std::string& text, const char* name) {
    auto bytes = hexDecode(text);
    if (!bytes) throw PcapFormatError(std::string("Hexadécimal invalide : ") + name);
    return std::move(*bytes);
}

Bytes base64Field(const std::string& text, const char* name) {
    auto bytes = base64Decode(text);
    if (!bytes) throw PcapFormatError(std::string("Base64 invalide : ") + name);
    return std::move(*bytes);
}

Bytes digestBytes(const Sha256Digest& digest) { return Bytes(digest.begin(), digest.end()); }

// A JSON value as it is; floats reach the encoder and are refused there.
// Nesting is bounded as the CBOR decoder bounds it.
CborValue cborFromJson(const nlohmann::json& json, int depth = 0) {
    // Tested on entry, so scalars count as a level too: the root is at depth 0 and an item of a
    // list within it at depth 1.
    if (depth > kMaxCborDepth) throw CborError("CBOR : imbrication trop profonde");
    switch (json.type()) {
    case nlohmann::json::value_t::null: return nullptr;
    case nlohmann::json::value_t::boolean: return json.get<bool>();
    case nlohmann::json::value_t::number_integer: return json.get<std::int64_t>();
    // Kept apart from the signed case so that values above the signed 64-bit maximum survive
    // unchanged.
    case nlohmann::json::value_t::number_unsigned: return json.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float: return json.get<double>();
    case nlohmann::json::value_t::string: return json.get<std::string>();
    case nlohmann::json::value_t::array: {
        CborList list;
        for (const auto& item : json) list.push_back(cborFromJson(item, depth + 1));
        return list;
    }
    case nlohmann::json::value_t::object: {
        CborMap map;
        for (const auto& [key, value] : json.items()) map.emplace_back(key, cborFromJson(value, depth + 1));
        return map;
    }
    default: { // binary: never produced by the JSON parser
        const auto& binary = json.get_binary();
        return Bytes(binary.begin(), binary.end());
    }
    }
}

} // namespace

std::string pcapSignedForm(const NotarisationModel& record) { return proofSignedForm(record); }

// Looks for the 19 prefix bytes followed by the 32-byte SHA-256 of the record's signed form, 51
// bytes in a row, anywhere in the token. Finding them gives 1; 0 means only that they were not
// found. The token is searched as raw bytes and neither parsed nor verified here.
int pcapImprintVersion(const NotarisationModel& record, const Bytes& token) {
    Bytes pattern(kSha256DigestInfoPrefix.begin(), kSha256DigestInfoPrefix.end());
    const Sha256Digest digest = sha256(pcapSignedForm(record));
    pattern.insert(pattern.end(), digest.begin(), digest.end());
    return std::search(token.begin(), token.end(), pattern.begin(), pattern.end()) != token.end() ? 1 : 0;
}

// Gives nothing when the record has no readable seal. Otherwise the first four keys and
// `envelopeSha256` are put in every time, and pcapInputFromProof() relies on the latter being
// present as bytes.
std::optional<CborValue> pcapSealFrom(const NotarisationModel& record) {
    const std::optional<PublicSeal> seal = readPublicSeal(record.hardwareSealPublicJson);
    if (!seal) return std::nullopt;
    CborMap map;
    for (const char* key : {"pcap", "level", "platform", "securityLevel"}) map.emplace_back(key, cborFromJson(seal->value(key)));
    map.emplace_back("envelopeSha256", hexField(seal->envelopeSha256(), "seal/envelopeSha256"));
    // Optional texts: an absent one is left out of the map, not written as null.
    for (const char* key : {"keyId", "degradedReason"}) {
        if (auto text = seal->text(key)) map.emplace_back(key, std::move(*text));
    }
    // JSON name to CBOR name. The "B64" ending goes because the CBOR side holds the decoded bytes.
    static constexpr std::pair<const char*, const char*> kDecoded[] = {
        {"attestationB64", "attestation"}, {"enrollmentChallengeB64", "enrollmentChallenge"}, {"assertionB64", "assertion"}};
    for (const auto& [jsonKey, cborKey] : kDecoded) {
        if (auto text = seal->text(jsonKey)) map.emplace_back(cborKey, base64Field(*text, jsonKey));
    }
    return CborValue(std::move(map));
}

// Makes its refusals before filling anything in: no transaction id, then telemetry that has no
// seal or does not match it. Damaged hexadecimal or base64 fields throw from their helpers, so a
// returned input is complete.
PcapInput pcapInputFromProof(const NotarisationModel& record, const std::string& created,
                             const Bytes& exporterPublicKey, const std::optional<Bytes>& telemetry) {
    if (!record.txid || record.txid->empty()) throw PcapExportError(PcapExportError::kNotAnchored);
    std::optional<CborValue> seal = pcapSealFrom(record);
    if (telemetry) {
        if (!seal) throw PcapExportError(PcapExportError::kTelemetryWithoutSeal);
        const Sha256Digest digest = sha256(*telemetry);
        // The seal holds only the envelope's SHA-256, so the telemetry is accepted only if its own
        // hash is the same. Both sides are turned into hexadecimal to compare a digest with a byte
        // string.
        if (hexEncode(digest.data(), digest.size()) != hexEncode(*seal->find("envelopeSha256")->get<Bytes>())) {
            throw PcapExportError(PcapExportError::kTelemetryMismatch);
        }
    }
    PcapInput input;
    // Any other status, or an empty token, exports the proof without a timestamp instead of
    // failing.
    if (record.timestampStatus == "ok" && record.tsSignatureB64 && !record.tsSignatureB64->empty()) {
        input.token = base64Field(*record.tsSignatureB64, "tsSignatureB64");
    }
    input.created = created;
    input.exporterPublicKey = exporterPublicKey;
    input.fileHash = hexField(record.fileHash, "fileHash");
    input.txid = *record.txid;
    input.anchoringType = anchoringTypeName(record.anchoringType);
    input.assuranceLevel = wireText(assuranceLevelFromWire(record.assuranceLevel.value_or("")));
    input.algorithm = record.pqcAlgorithm;
    input.publicKey = hexField(record.publicKey, "publicKey");
    input.signature = hexField(record.signature, "signature");
    // The imprint version and the addendum describe the token, so both stay unset without one.
    if (input.token) {
        input.imprint = pcapImprintVersion(record, *input.token);
        input.addendumTxid = record.timestampAddendumTxid;
    }
    // Moved only now, since the telemetry check above still reads the seal.
    input.seal = std::move(seal);
    input.telemetry = telemetry;
    return input;
}

// The integer keys under "exporter" are COSE_Key labels: 1 is the key type, 3 the algorithm and -1
// the public key. "disclosure" is present as null, whereas the timestamp, seal and telemetry are
// left out when absent.
CborValue buildPcapPayload(const PcapInput& input) {
    CborMap payload{
        {"pcap", kPcapFormatVersion},
        {"created", input.created},
        {"exporter", CborMap{{1, kCoseKeyTypeAkp}, {3, kCoseAlgMlDsa87}, {-1, input.exporterPublicKey}}},
        {"proof", CborMap{{"fileHash", input.fileHash},
                          {"anchoring", CborMap{{"network", "arweave"}, {"txid", input.txid}, {"type", input.anchoringType}}},
                          {"assuranceLevel", input.assuranceLevel}}},
        {"pq", CborMap{{"alg", input.algorithm}, {"publicKey", input.publicKey}, {"signature", input.signature}}},
        {"disclosure", nullptr},
    };
    if (input.token) {
        CborMap timestamp{{"token", *input.token}, {"imprint", input.imprint.value_or(0)}};
        if (input.addendumTxid) timestamp.emplace_back("addendumTxid", *input.addendumTxid);
        payload.emplace_back("timestamp", std::move(timestamp));
    }
    if (input.seal) payload.emplace_back("seal", *input.seal);
    if (input.telemetry) payload.emplace_back("telemetry", *input.telemetry);
    return payload;
}

// The payload is encoded once, and the same bytes are signed and stored. `signer` must use the
// private key belonging to `input.exporterPublicKey`; this is not checked here, and with another
// key verifyPcapFile() would return false.
Bytes buildPcapFile(const PcapInput& input, const PcapSigner& signer) {
    const Bytes payload = encodeCbor(buildPcapPayload(input));
    const Bytes protectedHeader = pcapProtectedHeader();
    const Bytes keyId = digestBytes(sha256(input.exporterPublicKey));
    const Bytes signature = signer(pcapSigStructure(protectedHeader, payload));
    return encodePcapFile(protectedHeader, keyId, payload, signature);
}

// Every failure comes back as an empty result: a broken archive, no metadata.json, invalid JSON,
// no seal or no envelope text. A caller can't tell them apart.
std::optional<Bytes> captureEnvelopeFromArchiveZip(std::span<const std::uint8_t> zip) {
    try {
        const DecodedZip decoded = decodeZip(zip);
        const ZipEntry* metadata = decoded.find("metadata.json");
        if (!metadata) return std::nullopt;
        const auto json = nlohmann::json::parse(metadata->data.begin(), metadata->data.end(), nullptr, false);
        if (json.is_discarded() || !json.is_object()) return std::nullopt;
        const auto seal = json.find("hardwareSeal");
        if (seal == json.end() || !seal->is_object()) return std::nullopt;
        const auto envelope = seal->find("envelopeB64");
        if (envelope == seal->end() || !envelope->is_string()) return std::nullopt;
        return base64Decode(envelope->get_ref<const std::string&>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads only metadata.json instead of loading the whole archive. Unlike the version above, it lets
// archive errors through as exceptions; an empty result means the archive was read but gave no
// usable envelope. The first entry of that name decides, and later ones are not looked at.
std::optional<Bytes> captureEnvelopeFromArchiveFile(const std::filesystem::path& zip) {
    const ZipFileReader reader(zip);
    const auto& entries = reader.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name != "metadata.json") continue;
        // Checked before reserve(), so the size an archive declares can't lead to a huge
        // allocation.
        if (entries[i].size > kMaxCaptureMetadataBytes) throw ZipError("ZIP: metadata.json is larger than expected");
        std::string text;
        text.reserve(static_cast<std::size_t>(entries[i].size));
        reader.read(i, [&text](const std::uint8_t* data, std::size_t size) { text.append(reinterpret_cast<const char*>(data), size); });
        const auto json = nlohmann::json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.is_object()) return std::nullopt;
        const auto seal = json.find("hardwareSeal");
        if (seal == json.end() || !seal->is_object()) return std::nullopt;
        const auto envelope = seal->find("envelopeB64");
        if (envelope == seal->end() || !envelope->is_string()) return std::nullopt;
        return base64Decode(envelope->get_ref<const std::string&>());
    }
    return std::nullopt;
}

// Twelve characters of the hash, so 0123456789abcdef... gives "preuve_0123456789ab.pcapc". Two
// hashes that begin alike share a name.
std::string pcapFileName(const std::string& fileHash) {
    return "preuve_" + requireFileHash(fileHash).substr(0, 12) + ".pcapc";
}

// True means the signature fits the public key carried in the file, not that this key belongs to a
// particular exporter. Any exception counts as a failed check.
bool verifyPcapFile(const PcapFileParts& parts) noexcept {
    try {
        const Bytes& publicKey = parts.exporterPublicKey();
        // The key id is derived again just as buildPcapFile() does it, and a mismatch ends the
        // check before the costlier signature step.
        if (digestBytes(sha256(publicKey)) != parts.keyId) return false;
        return pqc::mldsa87::verify(publicKey, parts.sigStructure(), parts.signature);
    } catch (...) {
        return false;
    }
}

} // namespace tw
