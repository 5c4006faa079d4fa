#pragma once

#include "core/crypto/Bytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class MetadataCryptoService;

// What a proof document of the user's cloud space says once opened.
struct DecryptedBundleMetadata {
    std::string title;
    std::string description;
    std::vector<std::string> tags;
    std::optional<std::string> directoryId;     // cloud folder; none is the root
    std::optional<std::string> filePassword;    // archive password
    std::optional<nlohmann::ordered_json> notarisationMap; // the record's map form

    // title, description, tags, directoryId (null when none), then
    // filePassword and notarisationMap only when set.
    nlohmann::ordered_json toMap() const;
    std::string toJson() const; // compact
    // Missing or null keys take their defaults; a present value of another
    // type throws JsonTypeError.
    static DecryptedBundleMetadata fromMap(const nlohmann::ordered_json& map);

    bool operator==(const DecryptedBundleMetadata&) const = default;
};

// A proof document, users/{uid}/bundles/{fileHash}, as stored.
struct EncryptedBundleMetadata {
    std::string bundleId;          // the fileHash
    std::string encryptedMetadata; // metadata blob of DecryptedBundleMetadata::toJson; "" for none
    std::int64_t updatedAt = 0;    // ms since the Unix epoch

    // Encrypts the metadata under `key`; updatedAt is read once encrypted.
    static EncryptedBundleMetadata createEncrypted(const SecretBytes& key, const std::string& bundleId,
                                                   const MetadataCryptoService& crypto,
                                                   const DecryptedBundleMetadata& metadata);

    nlohmann::ordered_json toMap() const; // bundleId, encryptedMetadata, updatedAt
    // Other fields of the document are ignored; a present field of the wrong
    // type throws JsonTypeError.
    static EncryptedBundleMetadata fromMap(const nlohmann::json& data);

    // An empty blob opens as the untitled entry without decryption. Throws
    // MetadataDecryptionError when the blob does not open, JsonTypeError when
    // its text is not a JSON object of the expected types.
    DecryptedBundleMetadata decrypt(const MetadataCryptoService& crypto, const SecretBytes& key) const;
};

// Parses decrypted text that must be one JSON object; JsonTypeError otherwise.
nlohmann::ordered_json parseDecryptedObject(const std::string& text);

} // namespace tw
