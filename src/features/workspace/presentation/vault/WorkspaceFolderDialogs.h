#pragma once

#include <QString>

#include <memory>
#include <string>

class QWidget;

namespace tw {

class WorkspaceNotifier;

// The vault's dialogs, drawn inside the window (ModalCard) and gone with the
// screen they act on. Notices after an operation show only while the screen lives.
namespace workspace_vault {

// The new-folder dialog: a name and a colour (starting at "#557A61"); the
// folder is created inside the active folder.
void showCreateDirectoryDialog(QWidget* screen, std::shared_ptr<WorkspaceNotifier> notifier);
// The options of one folder: rename and recolour, or delete.
void showFolderOptions(QWidget* screen, std::shared_ptr<WorkspaceNotifier> notifier, bool desktop,
                       const std::string& folderId, const QString& displayName, const std::string& colorHex);
void showRenameFolderDialog(QWidget* screen, std::shared_ptr<WorkspaceNotifier> notifier, const std::string& folderId,
                            const QString& displayName, const std::string& colorHex);
void confirmAndDeleteFolder(QWidget* screen, std::shared_ptr<WorkspaceNotifier> notifier, const std::string& folderId,
                            const QString& displayName);
// The folder picker for one proof; a choice other than the present folder moves it.
void showMoveBundleDialog(QWidget* screen, std::shared_ptr<WorkspaceNotifier> notifier, const std::string& bundleId);

} // namespace workspace_vault
} // namespace tw
