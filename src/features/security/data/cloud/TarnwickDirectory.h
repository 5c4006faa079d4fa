#pragma once

#include "core/crypto/Bytes.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tw {

class MetadataCryptoService;

// What a folder document of the user's cloud space says once opened.
struct DecryptedDirectory {
    static constexpr const char* kDefaultColor = "#557A61";

    std::string name;
    std::string colorHex = kDefaultColor;
    std::vector<std::string> bundleIds; // fileHashes of the proofs filed here

    nlohmann::ordered_json toMap() const; // name, colorHex, bundleIds
    std::string toJson() const;           // compact
    // Missing or null keys take their defaults; other types throw JsonTypeError.
    static DecryptedDirectory fromMap(const nlohmann::ordered_json& map);

    bool operator==(const DecryptedDirectory&) const = default;
};

// A folder document, users/{uid}/directories/{id}, as read.
struct TarnwickDirectory {
    std::string id;
    std::string encryptedMetadata;

    // `id` from the data, else the document id. parentId (text or null) and
    // updatedAt (an integer) are checked, not kept. JsonTypeError on a wrong type.
    static TarnwickDirectory fromMap(const nlohmann::json& data, const std::string& documentId);

    // An empty blob opens as the untitled folder without decryption. Throws
    // MetadataDecryptionError or JsonTypeError as EncryptedBundleMetadata does.
    DecryptedDirectory decrypt(const MetadataCryptoService& crypto, const SecretBytes& key) const;
};

} // namespace tw
