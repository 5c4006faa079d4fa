// The backend's replies on the notarise road: the anchoring reply and the
// time-stamp status reply. Whatever they hold, the record built from them
// can be saved and reads back the same; anything else is a NotarisationError
// (anchoring) or a JsonTypeError (time-stamp status).

#include "features/file_management/data/StrictJson.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "support/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace {

tw::NotarisationModel draft() {
    tw::NotarisationModel m;
    m.id = m.fileHash = std::string(64, 'a');
    m.title = "fuzz";
    m.timestamp = 1700000000000;
    m.pqcAlgorithm = tw::NotarisationRepository::kPqcAlgorithm;
    return m;
}

void requireStorable(const tw::NotarisationModel& record) {
    bool valid = true;
    try {
        record.requireValidIdentifiers();
    } catch (const tw::InvalidIdentifierError&) {
        valid = false;
    }
    TW_FUZZ_CHECK(valid);
    TW_FUZZ_CHECK(tw::NotarisationModel::fromMap(nlohmann::json::parse(record.toJson())) == record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const auto reply = tw::NotarisationRepository::readAnchoringReply(200, body);
        TW_FUZZ_CHECK(tw::isValidTxid(reply.txid));
        // The draft anchoring's way of applying the reply to its record.
        const tw::NotarisationModel anchored = draft().copyWith({.txid = reply.txid,
                                                                 .status = tw::NotarisationStatus::anchored,
                                                                 .tsSignatureB64 = reply.tsSignatureB64,
                                                                 .timestampedAt = reply.timestampedAt,
                                                                 .timestampStatus = reply.timestampStatus,
                                                                 .tsaProvider = reply.tsaProvider,
                                                                 .assuranceLevel = reply.assuranceLevel,
                                                                 .hardwareSecurityLevel = reply.hardwareSecurityLevel});
        requireStorable(anchored);
    } catch (const tw::NotarisationError&) {
    }

    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return 0;
    tw::NotarisationModel awaiting = draft();
    awaiting.txid = "bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U";
    awaiting.status = tw::NotarisationStatus::anchored;
    try {
        if (const auto updated = tw::NotarisationRepository::applyTimestampStatus(awaiting, json)) {
            TW_FUZZ_CHECK(updated->timestampStatus == "ok");
            requireStorable(*updated);
        }
    } catch (const tw::JsonTypeError&) {
    }
    return 0;
}
