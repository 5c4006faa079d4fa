/*
 * Moves proof metadata between a typed struct, a JSON object and the encrypted blob of a cloud
 * document. On the way out, createEncrypted serialises the struct, encrypts the text and stamps
 * the time, and toMap lays out the document. On the way back, fromMap reads the document, and
 * decrypt opens the blob, parses its text and rebuilds the struct.
 */
#include "features/security/data/cloud/EncryptedBundleMetadata.h"

#include "core/i18n/Translator.h"
#include "features/file_management/data/StrictJson.h"
#include "features/security/data/cloud/MetadataCryptoService.h"

#include <chrono>

namespace tw {

namespace {

// A missing key gives an empty list. One element that is not text rejects the whole list, so a
// partly read list is not returned.
std::vector<std::string> textList(const nlohmann::ordered_json& map, const char* key) {
    const auto* value = strict_json::find(map, key);
    std::vector<std::string> out;
    if (value == nullptr) return out;
    if (!value->is_array()) throw JsonTypeError(std::string("'") + key + "': expected a list, got " + value->type_name());
    for (const auto& item : *value) {
        if (!item.is_string()) throw JsonTypeError(std::string("'") + key + "': a list element is not text");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Whole milliseconds, with the remainder dropped: 1999 microseconds give 1.
std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() /
           1000;
}

} // namespace

nlohmann::ordered_json parseDecryptedObject(const std::string& text) {
    nlohmann::ordered_json parsed;
    try {
        parsed = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // The parser's own exception is rethrown as JsonTypeError, so bad syntax and a wrong type
        // reach callers as the same kind of failure.
        throw JsonTypeError(std::string("decrypted metadata is not JSON: ") + e.what());
    }
    strict_json::requireObject(parsed, "decrypted metadata");
    return parsed;
}

nlohmann::ordered_json DecryptedBundleMetadata::toMap() const {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["title"] = title;
    map["description"] = description;
    map["tags"] = tags;
    map["directoryId"] = directoryId ? nlohmann::ordered_json(*directoryId) : nlohmann::ordered_json(nullptr);
    // A password that is set but empty is still written, which keeps it distinct from no password
    // when the map is read back.
    if (filePassword) map["filePassword"] = *filePassword;
    if (notarisationMap) map["notarisationMap"] = *notarisationMap;
    return map;
}

std::string DecryptedBundleMetadata::toJson() const { return toMap().dump(); }

DecryptedBundleMetadata DecryptedBundleMetadata::fromMap(const nlohmann::ordered_json& map) {
    strict_json::requireObject(map, "bundle metadata");
    DecryptedBundleMetadata out;
    out.title = strict_json::text(map, "title", "");
    out.description = strict_json::text(map, "description", "");
    out.tags = textList(map, "tags");
    out.directoryId = strict_json::optText(map, "directoryId");
    out.filePassword = strict_json::optText(map, "filePassword");
    if (const auto* record = strict_json::find(map, "notarisationMap")) {
        // Only the outer shape is checked here; the record's own fields are carried along as they
        // are.
        strict_json::requireObject(*record, "notarisationMap");
        out.notarisationMap = *record;
    }
    return out;
}

EncryptedBundleMetadata EncryptedBundleMetadata::createEncrypted(const SecretBytes& key, const std::string& bundleId,
                                                                 const MetadataCryptoService& crypto,
                                                                 const DecryptedBundleMetadata& metadata) {
    EncryptedBundleMetadata out;
    out.bundleId = bundleId;
    std::string json = metadata.toJson();
    out.encryptedMetadata = crypto.encrypt(json, key);
    // The serialised text can hold the archive password, so it is wiped once the blob exists.
    secureWipe(json);
    out.updatedAt = nowMillis();
    return out;
}

nlohmann::ordered_json EncryptedBundleMetadata::toMap() const {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["bundleId"] = bundleId;
    map["encryptedMetadata"] = encryptedMetadata;
    map["updatedAt"] = updatedAt;
    return map;
}

EncryptedBundleMetadata EncryptedBundleMetadata::fromMap(const nlohmann::json& data) {
    strict_json::requireObject(data, "bundle document");
    EncryptedBundleMetadata out;
    out.bundleId = strict_json::text(data, "bundleId", "");
    out.encryptedMetadata = strict_json::text(data, "encryptedMetadata", "");
    // A document without a time reads as 0, the Unix epoch, and so sorts as older than any real
    // update.
    out.updatedAt = strict_json::optInt(data, "updatedAt").value_or(0);
    return out;
}

DecryptedBundleMetadata EncryptedBundleMetadata::decrypt(const MetadataCryptoService& crypto,
                                                         const SecretBytes& key) const {
    // This case must return early: the cipher opens an empty blob as empty text, which is not a
    // JSON object, so parsing it would throw.
    if (encryptedMetadata.empty()) {
        DecryptedBundleMetadata untitled;
        untitled.title = translate(QStringLiteral("ui.encrypted_metadata_model.sans_titre")).toStdString();
        return untitled;
    }
    std::string text = crypto.decrypt(encryptedMetadata, key);
    auto map = parseDecryptedObject(text);
    // The parsed map holds its own copy of the values, so the plain text can go before the struct
    // is built.
    secureWipe(text);
    return DecryptedBundleMetadata::fromMap(map);
}

} // namespace tw
