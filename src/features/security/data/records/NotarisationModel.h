#pragma once

#include "features/file_management/data/NullableUpdate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

enum class NotarisationStatus { pending, anchored, failed };
// The value named by the text; failed for any other text.
NotarisationStatus notarisationStatusFromJson(std::string_view name);
const char* notarisationStatusName(NotarisationStatus status);

enum class AnchoringType { proofOnly, fullArchive };
// fullArchive for exactly "fullArchive", proofOnly otherwise.
AnchoringType anchoringTypeFromJson(std::string_view name);
const char* anchoringTypeName(AnchoringType type);

// A proof record: one encrypted archive, identified by its fileHash, with its
// signature, anchoring and time-stamp. Treated as immutable: changes go
// through copyWith.
struct NotarisationModel {
    static constexpr const char* kLegacyPqcAlgorithm = "Crystals-Dilithium-5";

    std::string id;
    std::string title;
    std::string description;
    std::string fileName;
    std::int64_t fileSize = 0;
    std::string fileHash;
    std::optional<std::string> txid;
    NotarisationStatus status = NotarisationStatus::pending;
    std::int64_t timestamp = 0; // ms since the Unix epoch
    std::string pqcAlgorithm = kLegacyPqcAlgorithm;
    std::string publicKey;
    std::string signature;
    AnchoringType anchoringType = AnchoringType::proofOnly;
    std::optional<std::string> directoryId;
    std::optional<std::string> tsSignatureB64;
    std::optional<std::string> tsCertificatePdfB64;
    std::optional<std::string> timestampedAt;
    std::optional<std::string> timestampStatus;
    std::optional<std::string> tsaProvider;
    std::optional<std::string> timestampAddendumTxid;
    std::optional<std::string> assuranceLevel;
    std::optional<std::string> hardwareSecurityLevel;
    std::optional<std::string> hardwareSealPublicJson;

    // Missing or null keys take their defaults (the current time for
    // timestamp). A value of another type throws JsonTypeError; a fileHash
    // that is not 64 lower-case hex digits, or a txid that is not 43
    // base64url characters, throws InvalidIdentifierError. A malformed
    // timestampAddendumTxid is dropped (logged); an empty txid reads as none.
    static NotarisationModel fromMap(const nlohmann::json& map);
    static NotarisationModel fromMap(const nlohmann::ordered_json& map);

    // Throws InvalidIdentifierError unless the record would read back as it
    // is: a valid fileHash, and a txid / timestampAddendumTxid that is absent,
    // empty or valid.
    void requireValidIdentifiers() const;

    // All 23 keys in field order, nulls kept.
    nlohmann::ordered_json toMap() const;
    std::string toJson() const;

    // The replaceable fields; an empty optional keeps the old value.
    struct Changes {
        std::optional<std::string> title;
        std::optional<std::string> description;
        std::optional<std::string> txid;
        std::optional<NotarisationStatus> status;
        std::optional<NullableUpdate<std::string>> directoryId; // none() moves the record to the root
        std::optional<std::string> tsSignatureB64;
        std::optional<std::string> timestampedAt;
        std::optional<std::string> timestampStatus;
        std::optional<std::string> tsaProvider;
        std::optional<std::string> timestampAddendumTxid;
        std::optional<std::string> assuranceLevel;
        std::optional<std::string> hardwareSecurityLevel;
    };
    NotarisationModel copyWith(const Changes& changes = {}) const;

    bool operator==(const NotarisationModel&) const = default;
};

} // namespace tw
