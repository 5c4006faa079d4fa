#pragma once

#include "core/ui/folder_picker/FolderPickerSheet.h"
#include "features/workspace/presentation/vault/WorkspaceVaultRules.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// The sheet in which a member chooses the folder a shared proof moves to: a
// searchable tree of the workspace's folders under one root entry. It only
// chooses; the lists it is given are copies and do not change while it is open.
class WorkspaceDirectoryPickerSheet : public FolderPickerSheet {
    Q_OBJECT
public:
    WorkspaceDirectoryPickerSheet(std::vector<TarnwickWorkspaceDirectory> directories,
                                  std::map<std::string, DecryptedWorkspaceDirectory> decryptedDirectories,
                                  std::optional<std::string> currentDirectoryId, QWidget* parent = nullptr);

    // Opens as a bottom sheet 75 % of the window's height over the window of
    // `context`; `chosen` runs with the folder (none: the root) when the user
    // places the proof; closing the sheet any other way gives nothing.
    static WorkspaceDirectoryPickerSheet* open(QWidget* context, std::vector<TarnwickWorkspaceDirectory> directories,
                                               std::map<std::string, DecryptedWorkspaceDirectory> decryptedDirectories,
                                               std::optional<std::string> currentDirectoryId, Chosen chosen);

protected:
    std::vector<FolderPickerRow> treeRows(const std::set<std::string>& expanded, const QString& query) const override;
    QString pathOf(const std::optional<std::string>& id) const override;
    QColor colourOf(const std::string& colorHex) const override;
    std::string chosenColorHex(const std::string& id) const override;

private:
    workspace_vault::PickerInput input() const { return {&directories_, &decrypted_}; }

    std::vector<TarnwickWorkspaceDirectory> directories_;
    std::map<std::string, DecryptedWorkspaceDirectory> decrypted_;
};

} // namespace tw
