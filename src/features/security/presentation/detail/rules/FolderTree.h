#pragma once

#include "core/ui/folder_picker/FolderPickerRow.h"
#include "features/file_management/data/LocalDirectoryModel.h"

#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

// The hub's folder list as the proof detail and its folder picker read it.
// Stored parent links may form a cycle: every walk up keeps a visited set.
using FolderListView = std::vector<LocalDirectoryModel>;

// The first folder with that id, or none.
const LocalDirectoryModel* findFolder(const FolderListView& folders, const std::optional<std::string>& id);

// Names from the top-level folder down to `id`, each folder at most once;
// the walk stops at a missing or already visited parent. Empty for an id
// that is not in the list.
std::vector<std::string> folderPathNames(const FolderListView& folders, const std::string& id);

// The management tab's path: the translated root for none, else the names
// joined with " > ".
QString detailFolderPath(const FolderListView& folders, const std::optional<std::string>& id);
// The picker's path: the translated root for none, else "Racine > " and the
// names joined with " > ".
QString pickerFolderPath(const FolderListView& folders, const std::optional<std::string>& id);

// The management tab's folder name: the translated root for none, "" for a
// folder that is not in the list.
QString detailFolderName(const FolderListView& folders, const std::optional<std::string>& id);
// "#888888" for the root, the folder's colour text, "#557A61" for a missing folder.
std::string detailFolderColorHex(const FolderListView& folders, const std::optional<std::string>& id);

// One row of the picker.
using FolderTreeRow = FolderPickerRow;

// The ids expanded when the picker opens on `selected`: the root and the
// chain from the chosen folder up.
std::set<std::string> initiallyExpanded(const FolderListView& folders, const std::optional<std::string>& selected);

// The rows to show: the root row (unless a search leaves it out), then the
// tree, siblings in code-point order of their lower-cased names, expanded
// folders followed by their children; or, with a search, the folders whose
// name contains it, in list order.
std::vector<FolderTreeRow> folderTreeRows(const FolderListView& folders, const std::set<std::string>& expanded,
                                          const QString& query);

} // namespace tw
