#pragma once

#include "features/file_management/data/LocalDirectoryModel.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace tw {

class HubFoldersNotifier;
struct HubScreenFactories;

// The folder dialogs of both hub layouts, drawn inside the window. Each works
// on the one shared folder tree: nothing is copied or written back whole from
// a dialog. A failed write is shown in a red snack bar and the dialog stays.
struct HubFolderDialogs {
    QWidget* context;                           // the layout that opens them
    const HubScreenFactories* factories;        // the colour choice
    std::shared_ptr<HubFoldersNotifier> folders;
    bool desktop;

    // A new folder in `parentId` (none: the root).
    void create(const std::optional<std::string>& parentId) const;
    // New name and colour.
    void rename(const LocalDirectoryModel& folder) const;
    // A new parent, outside the folder's own subtree (narrow layout).
    void move(const LocalDirectoryModel& folder) const;
    // The wide layout's options panel: rename, delete.
    void options(const LocalDirectoryModel& folder) const;
    // The wide layout asks first; the narrow one deletes at once.
    void confirmDelete(const LocalDirectoryModel& folder) const;
    void remove(const LocalDirectoryModel& folder) const;

    QString text(const char* key) const;
};

// Shows a failed hub operation to the user and logs it.
void showHubFailure(QWidget* context, bool desktop, const std::exception& error);

} // namespace tw
