#pragma once

#include "core/i18n/Translator.h"
#include "core/ui/folder_picker/FolderPickerRow.h"
#include "features/workspace/state/WorkspaceState.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw::workspace_vault {

inline constexpr const char* kDefaultColorHex = "#557A61";
inline constexpr QRgb kDefaultColour = 0xFF557A61;

// A folder colour text: "#" and exactly six hex digits (either case) read as
// an opaque colour. Anything else, five or eight digits included, gives the
// default #557A61: stored data of another client never yields a see-through
// or made-up colour.
QColor folderColour(const std::string& colorHex);
// "#rrggbb" in small letters, alpha dropped (what the folder dialogs store).
std::string colourText(const QColor& colour);

// The translated text of "ui.workspace_vault_screen.<key>".
QString vaultText(const char* key, const TranslationArgs& args = {});

// Whether a search runs: the query with its outer spaces removed is not empty.
bool isSearch(const QString& query);
// The proofs in view, in the order of encryptedBundles: during a search the
// decrypted ones whose title, description or a tag contains the untrimmed
// query (any folder, letter case ignored); otherwise those of the active
// folder (a proof not decrypted counts as at the root).
std::vector<const EncryptedWorkspaceBundle*> bundlesInView(const WorkspaceState& state, const QString& query);
// The folders whose parent is the active folder; a search does not filter them.
std::vector<const TarnwickWorkspaceDirectory*> foldersInView(const WorkspaceState& state);

struct Crumb {
    std::optional<std::string> id; // none: the root
    QString name;
};
// "Racine" then the decrypted folders from the top down to the active one;
// the walk stops at a folder without decrypted entry or one already in the
// trail (a parent loop written by another client).
std::vector<Crumb> breadcrumbs(const WorkspaceState& state);

// The display name (or the encrypted placeholder of `placeholderKey`) and colour text of a folder.
QString folderName(const WorkspaceState& state, const std::string& id, const char* placeholderKey = "dossier_chiffre");
std::string folderColorHex(const WorkspaceState& state, const std::string& id);

// Where the mobile back button leads from the active folder: its parent, or
// the root when the folder is gone.
std::optional<std::string> parentOfActive(const WorkspaceState& state);

// Who may edit folders and move proofs: every role but VIEWER. A user who is
// not in the member list may not either.
bool canEditFolders(const WorkspaceState& state, const std::string& uid);
bool canAdminister(const WorkspaceState& state, const std::string& uid);

// The folder picker's tree.
using PickerRow = FolderPickerRow;
struct PickerInput {
    const std::vector<TarnwickWorkspaceDirectory>* directories = nullptr;
    const std::map<std::string, DecryptedWorkspaceDirectory>* decrypted = nullptr;
};
// "root" and the chain from `current` up (first record per id, a repeated id ends it).
std::set<std::string> pickerInitiallyExpanded(const PickerInput& in, const std::optional<std::string>& current);
std::vector<PickerRow> pickerRows(const PickerInput& in, const std::set<std::string>& expanded, const QString& query);
// The translated root for none; else "Racine > " and the names from the top
// level down (a repeated id or a missing parent ends the walk).
QString pickerPath(const PickerInput& in, const std::optional<std::string>& id);

} // namespace tw::workspace_vault
