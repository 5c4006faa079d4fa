/*
 * Converts a folder record to and from JSON and makes changed copies of it. Both fromMap overloads
 * go through one template, so ordered and unordered JSON follow the same rules. Writing uses
 * ordered JSON, which keeps the keys in the order they are inserted.
 */
#include "features/file_management/data/LocalDirectoryModel.h"

#include "features/file_management/data/StrictJson.h"

#include <chrono>

namespace tw {
namespace {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

template <typename Json>
LocalDirectoryModel read(const Json& map) {
    namespace sj = strict_json;
    sj::requireObject(map, "LocalDirectoryModel");
    LocalDirectoryModel folder;
    folder.id = sj::text(map, "id", "");
    folder.name = sj::text(map, "name", "");
    folder.parentId = sj::optText(map, "parentId");
    folder.colorHex = sj::text(map, "colorHex", LocalDirectoryModel::kDefaultColorHex);
    const auto timestamp = sj::optInt(map, "timestamp");
    // Presence is tested, not the value, so a stored 0 stays 0.
    folder.timestamp = timestamp ? *timestamp : nowMs();
    return folder;
}

} // namespace

LocalDirectoryModel LocalDirectoryModel::fromMap(const nlohmann::json& map) { return read(map); }
LocalDirectoryModel LocalDirectoryModel::fromMap(const nlohmann::ordered_json& map) { return read(map); }

nlohmann::ordered_json LocalDirectoryModel::toMap() const {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["id"] = id;
    map["name"] = name;
    map["parentId"] = parentId ? nlohmann::ordered_json(*parentId) : nlohmann::ordered_json(nullptr);
    map["colorHex"] = colorHex;
    map["timestamp"] = timestamp;
    return map;
}

std::string LocalDirectoryModel::toJson() const { return toMap().dump(); }

LocalDirectoryModel LocalDirectoryModel::copyWith(const Changes& changes) const {
    LocalDirectoryModel copy = *this;
    if (changes.name) copy.name = *changes.name;
    if (changes.colorHex) copy.colorHex = *changes.colorHex;
    // Two levels: an absent change keeps the parent, while a change that holds no value clears it
    // and moves the folder to the root.
    if (changes.parentId) copy.parentId = changes.parentId->value();
    return copy;
}

} // namespace tw
