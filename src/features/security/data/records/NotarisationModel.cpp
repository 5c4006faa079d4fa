/*
 * Turns a proof record into JSON and back, and derives changed copies of it. Both fromMap
 * overloads go through the record_reading::read template, which calls back into the enum parsers,
 * nowMs and the txid helpers defined here; toMap is the inverse, and toJson only serialises its
 * result. Identifiers are checked on reading, but toMap and copyWith check nothing, so
 * requireValidIdentifiers is the separate check for a record built or changed in memory.
 */
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/records/reading/NotarisationModelReading.h"

#include "features/file_management/data/StrictJson.h"
#include "core/log/Console.h"
#include "features/security/data/records/ProofIdentifiers.h"

#include <chrono>

namespace tw {

// The match is case-sensitive, so "Anchored" reads as failed. A missing status does not end up
// there: the record reader passes "pending" for it.
NotarisationStatus notarisationStatusFromJson(std::string_view name) {
    if (name == "pending") return NotarisationStatus::pending;
    if (name == "anchored") return NotarisationStatus::anchored;
    return NotarisationStatus::failed;
}

const char* notarisationStatusName(NotarisationStatus status) {
    switch (status) {
    case NotarisationStatus::pending: return "pending";
    case NotarisationStatus::anchored: return "anchored";
    // Leaves the switch to share the final return, which also covers a value outside the enum.
    case NotarisationStatus::failed: break;
    }
    return "failed";
}

AnchoringType anchoringTypeFromJson(std::string_view name) {
    return name == "fullArchive" ? AnchoringType::fullArchive : AnchoringType::proofOnly;
}

const char* anchoringTypeName(AnchoringType type) {
    return type == AnchoringType::fullArchive ? "fullArchive" : "proofOnly";
}

namespace record_reading {

// Wall-clock time, used for a record without a timestamp: reading such a map twice can give two
// records that differ under operator==.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An empty text was never a transaction: earlier records that carry one
// read as having none, so they stay in the list instead of being set aside.
std::optional<std::string> optTxid(std::optional<std::string> value) {
    // Must come before requireTxid, which would throw on an empty text.
    if (value && value->empty()) return std::nullopt;
    if (value) requireTxid(*value);
    return value;
}

// The addendum only points at the time-stamp's later copy: a malformed one
// is dropped rather than hiding a record whose proof is intact.
std::optional<std::string> optAddendumTxid(std::optional<std::string> value, const std::string& fileHash) {
    // An empty text is let through on purpose of the condition: optTxid below turns it into none
    // without a log line.
    if (value && !value->empty() && !isValidTxid(*value)) {
        consoleLine("[NOTARISATION] Dropping malformed timestampAddendumTxid of " + fileHash);
        return std::nullopt;
    }
    return optTxid(std::move(value));
}

} // namespace record_reading

namespace {

// Writes an explicit null instead of leaving the key out, so the set of keys is the same for every
// record.
nlohmann::ordered_json nullable(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

void NotarisationModel::requireValidIdentifiers() const {
    requireFileHash(fileHash);
    if (txid && !txid->empty()) requireTxid(*txid);
    // Stricter than reading, where a malformed addendum is dropped: here it throws.
    if (timestampAddendumTxid && !timestampAddendumTxid->empty()) requireTxid(*timestampAddendumTxid);
}

NotarisationModel NotarisationModel::fromMap(const nlohmann::json& map) { return record_reading::read(map); }
NotarisationModel NotarisationModel::fromMap(const nlohmann::ordered_json& map) {
    return record_reading::read(map);
}

nlohmann::ordered_json NotarisationModel::toMap() const {
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // output. A new field belongs here, in record_reading::read and in kRecordKeys of the list
    // reader; left out of one of them, it is lost on that road.
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["id"] = id;
    map["title"] = title;
    map["description"] = description;
    map["fileName"] = fileName;
    map["fileSize"] = fileSize;
    map["fileHash"] = fileHash;
    map["txid"] = nullable(txid);
    map["status"] = notarisationStatusName(status);
    map["timestamp"] = timestamp;
    map["pqcAlgorithm"] = pqcAlgorithm;
    map["publicKey"] = publicKey;
    map["signature"] = signature;
    map["anchoringType"] = anchoringTypeName(anchoringType);
    map["directoryId"] = nullable(directoryId);
    map["tsSignatureB64"] = nullable(tsSignatureB64);
    map["tsCertificatePdfB64"] = nullable(tsCertificatePdfB64);
    map["timestampedAt"] = nullable(timestampedAt);
    map["timestampStatus"] = nullable(timestampStatus);
    map["tsaProvider"] = nullable(tsaProvider);
    map["timestampAddendumTxid"] = nullable(timestampAddendumTxid);
    map["assuranceLevel"] = nullable(assuranceLevel);
    map["hardwareSecurityLevel"] = nullable(hardwareSecurityLevel);
    map["hardwareSealPublicJson"] = nullable(hardwareSealPublicJson);
    return map;
}

// dump() throws on text that is not valid UTF-8, unlike proofSignedForm, which replaces the bad
// bytes.
std::string NotarisationModel::toJson() const { return toMap().dump(); }

NotarisationModel NotarisationModel::copyWith(const Changes& c) const {
    NotarisationModel copy = *this;
    if (c.title) copy.title = *c.title;
    if (c.description) copy.description = *c.description;
    if (c.txid) copy.txid = *c.txid;
    if (c.status) copy.status = *c.status;
    // Two layers: the outer optional says whether to change the field, the inner value may itself
    // be none. The other optional fields can be replaced here but not reset to none.
    if (c.directoryId) copy.directoryId = c.directoryId->value();
    if (c.tsSignatureB64) copy.tsSignatureB64 = *c.tsSignatureB64;
    if (c.timestampedAt) copy.timestampedAt = *c.timestampedAt;
    if (c.timestampStatus) copy.timestampStatus = *c.timestampStatus;
    if (c.tsaProvider) copy.tsaProvider = *c.tsaProvider;
    if (c.timestampAddendumTxid) copy.timestampAddendumTxid = *c.timestampAddendumTxid;
    if (c.assuranceLevel) copy.assuranceLevel = *c.assuranceLevel;
    if (c.hardwareSecurityLevel) copy.hardwareSecurityLevel = *c.hardwareSecurityLevel;
    return copy;
}

} // namespace tw
