/*
 * Reads a flat list of folders, linked only by parent ids, as a tree: upwards for paths and for
 * the folders to open, downwards for the picker's rows. The walks up follow one link at a time
 * through findFolder, and both directions remember the ids they have seen so that none is taken
 * twice. An absent id stands for the root, while an id that is not in the list falls back to an
 * empty text or the default colour. Nothing is cached, so a call scans the list anew.
 */
#include "features/security/presentation/detail/rules/FolderTree.h"

#include "core/i18n/Translator.h"

#include <QStringList>

#include <algorithm>

namespace tw {

namespace {

constexpr const char* kRootNameKey = "ui.notarisation_bundle_detail.dossier_racine";
constexpr const char* kRootWord = "racine"; // a fixed word, whatever the language
constexpr const char* kRootFolderColour = "#888888";

QString joinedPath(const FolderListView& folders, const std::string& id) {
    QStringList names;
    for (const auto& name : folderPathNames(folders, id)) names << QString::fromStdString(name);
    return names.join(QStringLiteral(" > "));
}

std::string shownColour(const std::string& colorHex) {
    return colorHex.empty() ? LocalDirectoryModel::kDefaultColorHex : colorHex;
}

// An absent parent matches the top-level folders, which is how the root row learns whether it has
// children.
bool hasChildFolder(const FolderListView& folders, const std::optional<std::string>& parent) {
    return std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return f.parentId == parent; });
}

// Appends the subtree below `parent` depth first: a folder, then its children if it is expanded,
// then its next sibling. With A expanded and holding B, and C beside A, a start at depth 1 gives A
// (1), B (2), C (1). The whole recursion shares `listed` and `rows`.
void addChildren(const FolderListView& folders, const std::set<std::string>& expanded,
                 const std::optional<std::string>& parent, int depth, std::vector<FolderTreeRow>& rows,
                 std::set<std::string>& listed) {
    std::vector<std::pair<std::u32string, const LocalDirectoryModel*>> children;
    for (const auto& f : folders) {
        // The UTF-32 key makes the sort compare whole code points; QString compares UTF-16 units,
        // which puts characters above U+FFFF before some lower ones. The pointers stay good
        // because the list is not changed during the walk.
        if (f.parentId == parent) children.emplace_back(QString::fromStdString(f.name).toLower().toStdU32String(), &f);
    }
    // Plain code-point order, no collation; equal names keep their list order.
    std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, folder] : children) {
        // A folder already listed is a cycle in the stored links: list it once.
        if (!listed.insert(folder->id).second) continue;
        FolderTreeRow row;
        row.id = folder->id;
        row.name = QString::fromStdString(folder->name);
        row.colorHex = shownColour(folder->colorHex);
        row.parentId = parent;
        row.depth = depth;
        row.hasChildren = hasChildFolder(folders, folder->id);
        rows.push_back(row);
        if (expanded.count(folder->id)) addChildren(folders, expanded, folder->id, depth + 1, rows, listed);
    }
}

} // namespace

const LocalDirectoryModel* findFolder(const FolderListView& folders, const std::optional<std::string>& id) {
    if (!id) return nullptr;
    const auto found = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.id == *id; });
    // The pointer leads into the caller's list and lasts only while that list is neither changed
    // nor destroyed.
    return found == folders.end() ? nullptr : &*found;
}

std::vector<std::string> folderPathNames(const FolderListView& folders, const std::string& id) {
    std::vector<std::string> names;
    std::set<std::string> visited;
    std::optional<std::string> current = id;
    // insert() reports false for an id seen before, which ends the walk on a loop. With A under B
    // and B under A, starting at A gives the names B, A.
    while (current && visited.insert(*current).second) {
        const LocalDirectoryModel* folder = findFolder(folders, current);
        if (!folder) break;
        // The walk goes from child to parent, so each name is put in front to end with the
        // top-level folder first.
        names.insert(names.begin(), folder->name);
        current = folder->parentId;
    }
    return names;
}

QString detailFolderPath(const FolderListView& folders, const std::optional<std::string>& id) {
    if (!id) return translate(kRootNameKey);
    return joinedPath(folders, *id);
}

QString pickerFolderPath(const FolderListView& folders, const std::optional<std::string>& id) {
    if (!id) return translate(kRootNameKey);
    // This prefix is fixed text, unlike the translated root name returned for an absent id.
    return QStringLiteral("Racine > ") + joinedPath(folders, *id);
}

QString detailFolderName(const FolderListView& folders, const std::optional<std::string>& id) {
    if (!id) return translate(kRootNameKey);
    const LocalDirectoryModel* folder = findFolder(folders, id);
    return folder ? QString::fromStdString(folder->name) : QString();
}

std::string detailFolderColorHex(const FolderListView& folders, const std::optional<std::string>& id) {
    if (!id) return kRootFolderColour;
    const LocalDirectoryModel* folder = findFolder(folders, id);
    // The folder's colour text is passed on as stored, even when empty; only the picker's rows
    // replace an empty one through shownColour.
    return folder ? folder->colorHex : LocalDirectoryModel::kDefaultColorHex;
}

std::set<std::string> initiallyExpanded(const FolderListView& folders, const std::optional<std::string>& selected) {
    std::set<std::string> expanded{FolderTreeRow::kRootKey};
    std::set<std::string> visited;
    std::optional<std::string> current = selected;
    while (current && visited.insert(*current).second) {
        // The id goes in before the lookup, so the selected folder is itself open and shows its
        // children, and an id missing from the list is in the set too.
        expanded.insert(*current);
        const LocalDirectoryModel* folder = findFolder(folders, current);
        if (!folder) break;
        current = folder->parentId;
    }
    return expanded;
}

std::vector<FolderTreeRow> folderTreeRows(const FolderListView& folders, const std::set<std::string>& expanded,
                                          const QString& query) {
    std::vector<FolderTreeRow> rows;
    const QString needle = query.toLower();
    // A search finds the root by the fixed word, not by its translated name: "rac" keeps the row,
    // "dossier" drops it.
    if (needle.isEmpty() || QString::fromLatin1(kRootWord).contains(needle)) {
        FolderTreeRow root;
        root.name = translate(kRootNameKey);
        root.colorHex = LocalDirectoryModel::kDefaultColorHex;
        root.hasChildren = hasChildFolder(folders, std::nullopt);
        rows.push_back(root);
    }
    if (needle.isEmpty()) {
        std::set<std::string> listed;
        addChildren(folders, expanded, std::nullopt, 1, rows, listed);
        return rows;
    }
    // A search scans the flat list and ignores `expanded`, so it also finds folders below
    // collapsed ones. Matches are shown at depth 1 wherever they lie in the tree.
    for (const auto& f : folders) {
        if (!QString::fromStdString(f.name).toLower().contains(needle)) continue;
        FolderTreeRow row;
        row.id = f.id;
        row.name = QString::fromStdString(f.name);
        row.colorHex = shownColour(f.colorHex);
        row.parentId = f.parentId;
        row.depth = 1;
        rows.push_back(row);
    }
    return rows;
}

} // namespace tw
