/*
 * Holds the vault's rules as functions over a given state, without widgets and without changing
 * that state: colours, texts, what is in view, the trail to the active folder, member rights and
 * the rows of the folder picker. The folder tree exists only as a flat list with parent ids, so
 * the functions rebuild it by walking up from a folder or down from the root. Those walks remember
 * the ids they met, because stored parent links may form a loop. Functions returning pointers
 * point into the state they were given, which must outlive the result.
 */
#include "features/workspace/presentation/vault/WorkspaceVaultRules.h"

#include "core/i18n/Translator.h"

#include <QStringList>

#include <algorithm>

namespace tw::workspace_vault {

namespace {

// Compares with plain ASCII ranges, so neither the locale nor a negative char value affects the
// answer.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first record with the id wins, and null means there is none. The pointer refers into `list`
// and ends with any change that moves its elements.
const TarnwickWorkspaceDirectory* findDirectory(const std::vector<TarnwickWorkspaceDirectory>& list,
                                                const std::string& id) {
    for (const auto& d : list) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

QString lower(const std::string& text) { return QString::fromStdString(text).toLower(); }

} // namespace

QColor folderColour(const std::string& colorHex) {
    if (colorHex.size() != 7 || colorHex[0] != '#' ||
        !std::all_of(colorHex.begin() + 1, colorHex.end(), isHexDigit)) {
        return QColor::fromRgba(kDefaultColour);
    }
    // The checks above leave one to six hex digits' worth of value, at most 0xFFFFFF, so stoul can
    // neither throw nor overflow. For "#557A61" it gives 0x557A61, and the OR adds full opacity:
    // 0xFF557A61.
    return QColor::fromRgba(0xFF000000u | static_cast<QRgb>(std::stoul(colorHex.substr(1), nullptr, 16)));
}

std::string colourText(const QColor& colour) {
    // Seven characters and the closing zero fill the buffer exactly. Red 85, green 122 and blue 97
    // give "#557a61".
    char out[8];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", colour.red(), colour.green(), colour.blue());
    return out;
}

QString vaultText(const char* key, const TranslationArgs& args) {
    return translate(QStringLiteral("ui.workspace_vault_screen.") + QLatin1String(key), args);
}

bool isSearch(const QString& query) { return !query.trimmed().isEmpty(); }

// Trimming decides only whether a search runs. A query of three spaces therefore lists the active
// folder, while "tax " searches with its last space included.
std::vector<const EncryptedWorkspaceBundle*> bundlesInView(const WorkspaceState& state, const QString& query) {
    std::vector<const EncryptedWorkspaceBundle*> out;
    const bool searching = isSearch(query);
    const QString needle = query.toLower();
    for (const auto& b : state.encryptedBundles) {
        const auto it = state.decryptedBundles.find(b.bundleId);
        const DecryptedWorkspaceBundle* d = it == state.decryptedBundles.end() ? nullptr : &it->second;
        if (searching) {
            // Without decrypted data there is no title, description or tag to compare, so the
            // proof is left out of search results.
            if (!d) continue;
            bool hit = lower(d->title).contains(needle) || lower(d->description).contains(needle);
            for (const auto& tag : d->tags) hit = hit || lower(tag).contains(needle);
            if (hit) out.push_back(&b);
        } else {
            const std::optional<std::string> folder = d ? d->directoryId : std::nullopt;
            // Both sides are optionals, and two empty ones are equal: at the root this picks the
            // proofs that have no folder.
            if (folder == state.activeDirectoryId) out.push_back(&b);
        }
    }
    return out;
}

std::vector<const TarnwickWorkspaceDirectory*> foldersInView(const WorkspaceState& state) {
    std::vector<const TarnwickWorkspaceDirectory*> out;
    for (const auto& d : state.encryptedDirectories) {
        if (d.parentId == state.activeDirectoryId) out.push_back(&d);
    }
    return out;
}

// Climbs from the active folder and puts each step in front. With C inside B inside A and C
// active, the trail grows from C to B, C and then A, B, C before the root is added.
std::vector<Crumb> breadcrumbs(const WorkspaceState& state) {
    std::vector<Crumb> trail;
    std::set<std::string> seen;
    std::optional<std::string> current = state.activeDirectoryId;
    while (current) {
        if (!seen.insert(*current).second) break; // a loop: the trail ends at the first repeat
        const auto it = state.decryptedDirectories.find(*current);
        if (it == state.decryptedDirectories.end()) break;
        trail.insert(trail.begin(), Crumb{*current, QString::fromStdString(it->second.name)});
        const auto* folder = findDirectory(state.encryptedDirectories, *current);
        // A folder with a name but no directory record still appears in the trail; the climb ends
        // there because its parent is unknown.
        current = folder ? folder->parentId : std::nullopt;
    }
    // Added in every case, so the trail is never empty and its first entry leads to the root.
    trail.insert(trail.begin(), Crumb{std::nullopt, QStringLiteral("Racine")});
    return trail;
}

QString folderName(const WorkspaceState& state, const std::string& id, const char* placeholderKey) {
    const auto it = state.decryptedDirectories.find(id);
    return it == state.decryptedDirectories.end() ? vaultText(placeholderKey) : QString::fromStdString(it->second.name);
}

std::string folderColorHex(const WorkspaceState& state, const std::string& id) {
    const auto it = state.decryptedDirectories.find(id);
    return it == state.decryptedDirectories.end() ? std::string(kDefaultColorHex) : it->second.colorHex;
}

std::optional<std::string> parentOfActive(const WorkspaceState& state) {
    if (!state.activeDirectoryId) return std::nullopt;
    const auto* folder = findDirectory(state.encryptedDirectories, *state.activeDirectoryId);
    return folder ? folder->parentId : std::nullopt;
}

bool canEditFolders(const WorkspaceState& state, const std::string& uid) {
    const auto* me = state.memberFor(uid);
    // A null member fails the test before the role is read.
    return me && me->role != WorkspaceRole::viewer;
}

bool canAdminister(const WorkspaceState& state, const std::string& uid) {
    const auto* me = state.memberFor(uid);
    return me && (me->role == WorkspaceRole::owner || me->role == WorkspaceRole::admin);
}

// ---- the folder picker ----

namespace {

QString pickerName(const PickerInput& in, const std::string& id) {
    const auto it = in.decrypted->find(id);
    return it == in.decrypted->end() ? vaultText("dossier_chiffre_2") : QString::fromStdString(it->second.name);
}

std::string pickerColour(const PickerInput& in, const std::string& id) {
    const auto it = in.decrypted->find(id);
    return it == in.decrypted->end() ? std::string(kDefaultColorHex) : it->second.colorHex;
}

bool hasChildFolders(const PickerInput& in, const std::string& id) {
    return std::any_of(in.directories->begin(), in.directories->end(),
                       [&](const TarnwickWorkspaceDirectory& d) { return d.parentId == id; });
}

// Appends the children of `parentId` depth first, each followed by its own subtree when it is
// expanded. `path` holds just the folders between the root and the present one. With unique ids a
// loop cannot be reached from the root; a repeated id can cause one, such as a record x at the
// root and another x whose parent is x. The inner x is then listed, and the descent stops.
void addChildren(const PickerInput& in, const std::optional<std::string>& parentId, int depth,
                 const std::set<std::string>& expanded, std::set<std::string>& path, std::vector<PickerRow>& rows) {
    std::vector<PickerRow> children;
    for (const auto& d : *in.directories) {
        if (d.parentId != parentId) continue;
        // Whether the folder has children is found even when it is collapsed, so the row can show
        // that it opens.
        children.push_back(PickerRow{d.id, pickerName(in, d.id), pickerColour(in, d.id), parentId, depth,
                                     hasChildFolders(in, d.id)});
    }
    // lower-cased names compared code unit by code unit; equal names keep the list order
    std::stable_sort(children.begin(), children.end(), [](const PickerRow& a, const PickerRow& b) {
        return a.name.toLower() < b.name.toLower();
    });
    for (auto& row : children) {
        const std::string id = *row.id;
        rows.push_back(row);
        // a folder already on the path is listed but not descended into
        if (expanded.count(id) && !path.count(id)) {
            path.insert(id);
            addChildren(in, id, depth + 1, expanded, path, rows);
            // Removed on the way back up, so `path` names ancestors only and a sibling branch is
            // not blocked by this one.
            path.erase(id);
        }
    }
}

} // namespace

// The string "root" is the key of the root row, which has no id of its own. An id without a
// directory record is still put in the set before the walk ends.
std::set<std::string> pickerInitiallyExpanded(const PickerInput& in, const std::optional<std::string>& current) {
    std::set<std::string> out{"root"};
    std::optional<std::string> id = current;
    std::set<std::string> met;
    while (id && met.insert(*id).second) {
        out.insert(*id);
        const auto* folder = findDirectory(*in.directories, *id);
        if (!folder) break;
        id = folder->parentId;
    }
    return out;
}

std::vector<PickerRow> pickerRows(const PickerInput& in, const std::set<std::string>& expanded, const QString& query) {
    std::vector<PickerRow> rows;
    // The query is not trimmed here, so any non-empty text counts as a search.
    const bool searching = !query.isEmpty();
    const QString needle = query.toLower();
    // The root row is matched against the fixed word "racine", not its translated label: "rac"
    // keeps the row and "tax" drops it.
    if (!searching || QStringLiteral("racine").contains(needle)) {
        const bool topLevel = std::any_of(in.directories->begin(), in.directories->end(),
                                          [](const TarnwickWorkspaceDirectory& d) { return !d.parentId; });
        rows.push_back(PickerRow{std::nullopt, vaultText("racine_du_coffre"), kDefaultColorHex, std::nullopt, 0, topLevel});
    }
    if (!searching) {
        if (expanded.count("root")) {
            std::set<std::string> path;
            addChildren(in, std::nullopt, 1, expanded, path, rows);
        }
        return rows;
    }
    for (const auto& d : *in.directories) {
        const QString name = pickerName(in, d.id);
        if (!name.toLower().contains(needle)) continue;
        // Search hits form a flat list in the order of the directories: depth 1, no expandable
        // children, and no regard to which folders are expanded.
        rows.push_back(PickerRow{d.id, name, pickerColour(in, d.id), d.parentId, 1, false});
    }
    return rows;
}

// Climbs from the folder and prepends each name, so B inside A reads "Racine > A > B". An id
// without a record gives the prefix alone.
QString pickerPath(const PickerInput& in, const std::optional<std::string>& id) {
    if (!id) return vaultText("racine_du_coffre");
    QStringList names;
    std::set<std::string> met;
    std::optional<std::string> current = id;
    while (current && met.insert(*current).second) {
        const auto* folder = findDirectory(*in.directories, *current);
        if (!folder) break;
        names.prepend(pickerName(in, *current));
        current = folder->parentId;
    }
    return QStringLiteral("Racine > ") + names.join(QStringLiteral(" > "));
}

} // namespace tw::workspace_vault
