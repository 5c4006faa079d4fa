#pragma once

// How a record is read from a map, for every kind of map the record list is
// read from (nlohmann's, and the fast list reader's view over simdjson).

#include "features/file_management/data/StrictJson.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/records/ProofIdentifiers.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tw::record_reading {

std::int64_t nowMs();
// An empty txid reads as none; any other must be valid.
std::optional<std::string> optTxid(std::optional<std::string> value);
// A malformed addendum is dropped (logged).
std::optional<std::string> optAddendumTxid(std::optional<std::string> value, const std::string& fileHash);

template <typename Json>
NotarisationModel read(const Json& map) {
    namespace sj = strict_json;
    sj::requireObject(map, "NotarisationModel");
    NotarisationModel m;
    m.id = sj::text(map, "id", "");
    m.title = sj::text(map, "title", "");
    m.description = sj::text(map, "description", "");
    m.fileName = sj::text(map, "fileName", "");
    m.fileSize = sj::optInt(map, "fileSize").value_or(0);
    m.fileHash = sj::text(map, "fileHash", "");
    requireFileHash(m.fileHash);
    m.txid = optTxid(sj::optText(map, "txid"));
    m.status = notarisationStatusFromJson(sj::text(map, "status", "pending"));
    const auto timestamp = sj::optInt(map, "timestamp");
    m.timestamp = timestamp ? *timestamp : nowMs();
    m.pqcAlgorithm = sj::text(map, "pqcAlgorithm", NotarisationModel::kLegacyPqcAlgorithm);
    m.publicKey = sj::text(map, "publicKey", "");
    m.signature = sj::text(map, "signature", "");
    m.anchoringType = anchoringTypeFromJson(sj::text(map, "anchoringType", "proofOnly"));
    m.directoryId = sj::optText(map, "directoryId");
    m.tsSignatureB64 = sj::optText(map, "tsSignatureB64");
    m.tsCertificatePdfB64 = sj::optText(map, "tsCertificatePdfB64");
    m.timestampedAt = sj::optText(map, "timestampedAt");
    m.timestampStatus = sj::optText(map, "timestampStatus");
    m.tsaProvider = sj::optText(map, "tsaProvider");
    m.timestampAddendumTxid = optAddendumTxid(sj::optText(map, "timestampAddendumTxid"), m.fileHash);
    m.assuranceLevel = sj::optText(map, "assuranceLevel");
    m.hardwareSecurityLevel = sj::optText(map, "hardwareSecurityLevel");
    m.hardwareSealPublicJson = sj::optText(map, "hardwareSealPublicJson");
    return m;
}

} // namespace tw::record_reading
