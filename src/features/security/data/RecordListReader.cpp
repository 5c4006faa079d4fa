#include "features/security/data/RecordListReader.h"

#include "features/security/data/NotarisationModelReading.h"

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tw {
namespace {

namespace dom = simdjson::dom;

// The keys a record reads; any other key is ignored by the record reader.
constexpr std::array<std::string_view, 23> kRecordKeys = {
    "id", "title", "description", "fileName", "fileSize", "fileHash", "txid", "status",
    "timestamp", "pqcAlgorithm", "publicKey", "signature", "anchoringType", "directoryId",
    "tsSignatureB64", "tsCertificatePdfB64", "timestampedAt", "timestampStatus", "tsaProvider",
    "timestampAddendumTxid", "assuranceLevel", "hardwareSecurityLevel", "hardwareSealPublicJson"};

int keyIndex(std::string_view key) {
    for (std::size_t i = 0; i < kRecordKeys.size(); ++i) {
        if (key == kRecordKeys[i]) return static_cast<int>(i);
    }
    return -1;
}

// A record object, or one of its values, seen through the part of
// nlohmann's interface that the record reader uses, typed as nlohmann types
// a parsed value: a non-negative integer is unsigned, a negative one signed,
// a number with a fraction or an exponent a float.
class View {
public:
    using Fields = std::array<View, kRecordKeys.size()>;

    View() = default;
    View(dom::element element, const Fields* fields) : element_(element), fields_(fields), present_(true) {}

    const View* find(const char* key) const {
        if (fields_ == nullptr) return end();
        const int i = keyIndex(key);
        return i >= 0 && (*fields_)[i].present_ ? &(*fields_)[i] : end();
    }
    const View* end() const { return nullptr; }

    bool is_null() const { return element_.is_null(); }
    bool is_object() const { return element_.type() == dom::element_type::OBJECT; }
    bool is_string() const { return element_.type() == dom::element_type::STRING; }
    bool is_number_unsigned() const {
        return element_.type() == dom::element_type::UINT64 ||
               (element_.type() == dom::element_type::INT64 && element_.get_int64().value_unsafe() >= 0);
    }
    bool is_number_integer() const {
        return element_.type() == dom::element_type::INT64 || element_.type() == dom::element_type::UINT64;
    }
    bool is_number_float() const { return element_.type() == dom::element_type::DOUBLE; }
    const char* type_name() const {
        switch (element_.type()) {
        case dom::element_type::NULL_VALUE: return "null";
        case dom::element_type::OBJECT: return "object";
        case dom::element_type::ARRAY: return "array";
        case dom::element_type::STRING: return "string";
        case dom::element_type::BOOL: return "boolean";
        default: return "number";
        }
    }

    template <typename T>
    T get() const {
        if constexpr (std::is_same_v<T, std::string>) {
            return std::string(element_.get_string().value_unsafe());
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            return element_.type() == dom::element_type::UINT64
                       ? element_.get_uint64().value_unsafe()
                       : static_cast<std::uint64_t>(element_.get_int64().value_unsafe());
        } else {
            static_assert(std::is_same_v<T, std::int64_t>);
            return element_.get_int64().value_unsafe();
        }
    }

private:
    dom::element element_;
    const Fields* fields_ = nullptr;
    bool present_ = false;
};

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
    View::Fields fields;
    try {
        for (dom::element element : array) {
            dom::object object;
            if (element.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
            fields.fill(View());
            for (dom::key_value_pair field : object) {
                // A later duplicate replaces the earlier one, as in the reference reader.
                const int i = keyIndex(field.key);
                if (i >= 0) fields[i] = View(field.value, nullptr);
            }
            records.push_back(record_reading::read(View(element, &fields)));
        }
    } catch (const std::exception&) {
        return std::nullopt; // the reference reader skips it and says why
    }
    return records;
}

} // namespace tw
