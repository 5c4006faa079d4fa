/*
 * Turns cloud folder documents from JSON into structs and opens their encrypted part.
 * TarnwickDirectory::fromMap checks the plain document and keeps its id and blob; decrypt then
 * turns the blob into text, parses it and hands the object to DecryptedDirectory::fromMap. toMap
 * and toJson go the other way and write the three keys that this fromMap reads, so a key changed
 * on one side must change on the other.
 */
#include "features/security/data/cloud/TarnwickDirectory.h"

#include "core/i18n/Translator.h"
#include "features/file_management/data/StrictJson.h"
#include "features/security/data/cloud/EncryptedBundleMetadata.h"
#include "features/security/data/cloud/MetadataCryptoService.h"

namespace tw {

nlohmann::ordered_json DecryptedDirectory::toMap() const {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["name"] = name;
    map["colorHex"] = colorHex;
    map["bundleIds"] = bundleIds;
    return map;
}

std::string DecryptedDirectory::toJson() const { return toMap().dump(); }

DecryptedDirectory DecryptedDirectory::fromMap(const nlohmann::ordered_json& map) {
    strict_json::requireObject(map, "folder metadata");
    DecryptedDirectory out;
    out.name = strict_json::text(map, "name", "");
    out.colorHex = strict_json::text(map, "colorHex", kDefaultColor);
    if (const auto* ids = strict_json::find(map, "bundleIds")) {
        if (!ids->is_array()) throw JsonTypeError("'bundleIds': expected a list, got " + std::string(ids->type_name()));
        // Ids keep their order and their duplicates. One element that is not text rejects the
        // whole folder rather than being skipped.
        for (const auto& id : *ids) {
            if (!id.is_string()) throw JsonTypeError("'bundleIds': a list element is not text");
            out.bundleIds.push_back(id.get<std::string>());
        }
    }
    return out;
}

TarnwickDirectory TarnwickDirectory::fromMap(const nlohmann::json& data, const std::string& documentId) {
    strict_json::requireObject(data, "folder document");
    TarnwickDirectory out;
    out.id = strict_json::text(data, "id", documentId);
    strict_json::optText(data, "parentId");
    out.encryptedMetadata = strict_json::text(data, "encryptedMetadata", "");
    strict_json::optInt(data, "updatedAt");
    return out;
}

DecryptedDirectory TarnwickDirectory::decrypt(const MetadataCryptoService& crypto, const SecretBytes& key) const {
    // No key is used on this path. The name is translated at the time of the call, while colour
    // and bundleIds keep their struct defaults.
    if (encryptedMetadata.empty()) {
        DecryptedDirectory untitled;
        untitled.name = translate(QStringLiteral("ui.directory_model.sans_titre")).toStdString();
        return untitled;
    }
    std::string text = crypto.decrypt(encryptedMetadata, key);
    auto map = parseDecryptedObject(text);
    secureWipe(text);
    return DecryptedDirectory::fromMap(map);
}

} // namespace tw
