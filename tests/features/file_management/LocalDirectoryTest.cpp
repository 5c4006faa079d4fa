/*
 * Pins how LocalDirectoryModel moves between its struct form, a JSON map and JSON text, and how
 * copyWith derives a changed value. The map tests run in both directions: what toMap and toJson
 * produce is fed back to fromMap and must equal the starting value. Missing fields are filled with
 * defaults, whereas present fields of the wrong type are refused with JsonTypeError. The tests
 * share no state.
 */
#include "features/file_management/data/LocalDirectoryModel.h"
#include "features/file_management/data/StrictJson.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tw {
namespace {

using Json = nlohmann::json;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(LocalDirectoryModel, EmptyMapTakesTheDefaults) {
    // A missing timestamp becomes the current time, so the result is bracketed by two clock
    // readings, both ends included.
    const std::int64_t before = nowMs();
    const auto folder = LocalDirectoryModel::fromMap(Json::object());
    EXPECT_EQ(folder.id, "");
    EXPECT_EQ(folder.name, "");
    EXPECT_FALSE(folder.parentId);
    EXPECT_EQ(folder.colorHex, "#557A61");
    EXPECT_GE(folder.timestamp, before);
    EXPECT_LE(folder.timestamp, nowMs());
}

TEST(LocalDirectoryModel, MapFormAndWrongTypes) {
    LocalDirectoryModel root{"f1", "Contrats", std::nullopt, "#112233", 1700000000000};
    EXPECT_EQ(root.toJson(),
              "{\"id\":\"f1\",\"name\":\"Contrats\",\"parentId\":null,\"colorHex\":\"#112233\",\"timestamp\":1700000000000}");
    EXPECT_EQ(LocalDirectoryModel::fromMap(root.toMap()), root);
    const auto child = root.copyWith({.parentId = NullableUpdate<std::string>::to("f0")});
    EXPECT_EQ(LocalDirectoryModel::fromMap(Json::parse(child.toJson())), child);

    // Each object holds one field of the wrong type and omits the rest; omitted fields take
    // defaults, so the throw can come only from that field. 1.5 shows that a number with a
    // fraction is refused too.
    const Json wrong[] = {
        Json{{"id", 1}},
        Json{{"name", false}},
        Json{{"parentId", 3}},
        Json{{"colorHex", Json::array()}},
        Json{{"timestamp", "1700000000000"}},
        Json{{"timestamp", 1.5}},
        Json::array(),
    };
    for (const auto& map : wrong) {
        EXPECT_THROW(LocalDirectoryModel::fromMap(map), JsonTypeError) << map.dump();
    }
}

TEST(LocalDirectoryModel, CopyWithKeepsWhatIsLeftOut) {
    const LocalDirectoryModel inner{"f2", "Baux", std::string("f1"), "#557A61", 42};
    EXPECT_EQ(inner.copyWith(), inner);
    // none() sets the parent to null, which differs from leaving parentId out, as the rename
    // further down does.
    const auto moved = inner.copyWith({.parentId = NullableUpdate<std::string>::none()});
    EXPECT_FALSE(moved.parentId);
    EXPECT_EQ(moved.name, "Baux");

    const auto renamed = inner.copyWith({.name = "Baux 2024"});
    EXPECT_EQ(renamed.name, "Baux 2024");
    EXPECT_EQ(renamed.parentId, "f1");
    EXPECT_EQ(renamed.colorHex, inner.colorHex);
    EXPECT_EQ(renamed.id, inner.id);
    EXPECT_EQ(renamed.timestamp, inner.timestamp);
    EXPECT_EQ(inner.copyWith({.colorHex = "#000000"}).colorHex, "#000000");
}

} // namespace
} // namespace tw
