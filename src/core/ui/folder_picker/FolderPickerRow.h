#pragma once

#include <QString>

#include <optional>
#include <string>

namespace tw {

// One row of a folder picker's tree.
struct FolderPickerRow {
    std::optional<std::string> id; // none: the root row
    QString name;
    std::string colorHex;
    std::optional<std::string> parentId;
    int depth = 0;
    bool hasChildren = false;

    // The id, or "root" for the root row (the key of the expanded set).
    std::string key() const { return id.value_or(kRootKey); }
    static constexpr const char* kRootKey = "root";
};

} // namespace tw
