#pragma once

#include "features/file_management/data/NullableUpdate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tw {

// A folder of the local proof explorer; folders form a tree through parentId
// (none is the root) and proof records point to one through directoryId.
struct LocalDirectoryModel {
    static constexpr const char* kDefaultColorHex = "#557A61";

    std::string id;
    std::string name;
    std::optional<std::string> parentId;
    std::string colorHex = kDefaultColorHex;
    std::int64_t timestamp = 0; // ms since the Unix epoch

    // Missing or null keys take their defaults (the current time for
    // timestamp); a value of another type throws JsonTypeError.
    static LocalDirectoryModel fromMap(const nlohmann::json& map);
    static LocalDirectoryModel fromMap(const nlohmann::ordered_json& map);

    // The five keys in field order, parentId present even when null.
    nlohmann::ordered_json toMap() const;
    std::string toJson() const;

    struct Changes {
        std::optional<std::string> name;
        std::optional<std::string> colorHex;
        std::optional<NullableUpdate<std::string>> parentId;
    };
    LocalDirectoryModel copyWith(const Changes& changes = {}) const;

    bool operator==(const LocalDirectoryModel&) const = default;
};

} // namespace tw
