#include "features/security/data/RecordListReader.h"

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace tw {
namespace {

namespace dom = simdjson::dom;

// The keys a record reads; any other key is ignored by the reader, so only
// these are carried over to the map that NotarisationModel::fromMap reads.
constexpr std::array<std::string_view, 23> kRecordKeys = {
    "id", "title", "description", "fileName", "fileSize", "fileHash", "txid", "status",
    "timestamp", "pqcAlgorithm", "publicKey", "signature", "anchoringType", "directoryId",
    "tsSignatureB64", "tsCertificatePdfB64", "timestampedAt", "timestampStatus", "tsaProvider",
    "timestampAddendumTxid", "assuranceLevel", "hardwareSecurityLevel", "hardwareSealPublicJson"};

bool isRecordKey(std::string_view key) {
    for (std::string_view known : kRecordKeys) {
        if (key == known) return true;
    }
    return false;
}

// A scalar as the reference parser types it: a non-negative integer is
// unsigned, a negative one signed, anything with a fraction or an exponent
// a float. Containers are not needed: a record field holding one is refused
// by the record reader whatever it holds, so an empty one of the same kind
// is refused alike.
nlohmann::json scalar(const dom::element& value) {
    switch (value.type()) {
    case dom::element_type::STRING: {
        const std::string_view text = value.get_string().value_unsafe();
        return nlohmann::json(std::string(text));
    }
    case dom::element_type::INT64: {
        const std::int64_t n = value.get_int64().value_unsafe();
        if (n >= 0) return nlohmann::json(static_cast<std::uint64_t>(n));
        return nlohmann::json(n);
    }
    case dom::element_type::UINT64: return nlohmann::json(value.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE: return nlohmann::json(value.get_double().value_unsafe());
    case dom::element_type::BOOL: return nlohmann::json(value.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE: return nlohmann::json(nullptr);
    case dom::element_type::ARRAY: return nlohmann::json::array();
    case dom::element_type::OBJECT: return nlohmann::json::object();
    }
    return nlohmann::json(nullptr);
}

} // namespace

std::optional<std::vector<NotarisationModel>> readCleanRecordList(const std::string& text) {
    dom::parser parser;
    dom::element root;
    // Full validation of the whole text (grammar, UTF-8, escapes, numbers),
    // including the values of keys that are not read.
    if (parser.parse(text).get(root) != simdjson::SUCCESS) return std::nullopt;
    dom::array array;
    if (root.get_array().get(array) != simdjson::SUCCESS) return std::nullopt;

    std::vector<NotarisationModel> records;
    records.reserve(array.size());
    try {
        for (dom::element element : array) {
            dom::object object;
            if (element.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
            nlohmann::json map = nlohmann::json::object();
            for (dom::key_value_pair field : object) {
                // operator[] keeps the last of duplicate keys, as the reference parser does.
                if (isRecordKey(field.key)) map[std::string(field.key)] = scalar(field.value);
            }
            records.push_back(NotarisationModel::fromMap(map));
        }
    } catch (const std::exception&) {
        return std::nullopt; // the reference reader skips it and says why
    }
    return records;
}

} // namespace tw
