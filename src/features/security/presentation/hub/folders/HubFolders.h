#pragma once

#include "core/state/ProviderContainer.h"
#include "features/file_management/data/LocalDirectoryModel.h"

#include <QFuture>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw {

class Clock;
class LocalNotarisationStore;
class SecureStorageService;

using FolderList = std::shared_ptr<const std::vector<LocalDirectoryModel>>;

// The signed-in user changed since the folder list was loaded; the list now
// shown is the new user's and the operation was not applied.
class HubUserChangedError : public std::runtime_error {
public:
    HubUserChangedError() : std::runtime_error("the signed-in user changed; the folder list was reloaded") {}
};

// The one folder tree of the signed-in user (local_directories_<uid>), shared
// by every hub layout: layouts observe it (stateChanged) and call its
// operations; none keeps a copy of its own. Each operation changes the list
// in memory and writes the whole list; nothing is read or written for a
// signed-out user (the folders then live in memory only). A list loaded for
// one user is never written under another user's key. UI thread only.
class HubFoldersNotifier : public StateNotifier<FolderList> {
    Q_OBJECT
public:
    using UidSource = std::function<std::optional<std::string>()>;
    using StoreSource = std::function<std::shared_ptr<LocalNotarisationStore>()>;

    struct Collaborators {
        std::shared_ptr<SecureStorageService> storage;
        UidSource uid;
        std::shared_ptr<Clock> clock;       // folder ids and creation times
        StoreSource records;                // re-filing the records of a deleted folder
        std::function<void()> recordsChanged; // after records were re-filed
    };

    explicit HubFoldersNotifier(Collaborators collaborators, QObject* parent = nullptr);

    static std::string storageKey(const std::string& uid); // local_directories_<uid>

    // Reads the current user's list (synchronous: a folder list is small).
    // A list held for another user is dropped first. A stored text that does
    // not read is logged, kept aside before the next write, and the list in
    // memory stays as it was.
    void load();
    const std::optional<std::string>& owner() const { return owner_; }
    // An operation's writes are running.
    bool isBusy() const { return busy_ > 0; }

    const LocalDirectoryModel* find(const std::string& id) const;
    // The folders directly in `parentId` (none: the root), in list order,
    // whose lower-cased name contains the lower-cased query (empty: all).
    std::vector<LocalDirectoryModel> visibleFolders(const std::optional<std::string>& parentId,
                                                    const std::string& query = {}) const;
    // From the root's first folder down to `currentId`; stops at a missing folder.
    std::vector<LocalDirectoryModel> pathTo(const std::optional<std::string>& currentId) const;
    // Where a folder may move: every folder outside its own subtree, in list order.
    std::vector<LocalDirectoryModel> eligibleParents(const std::string& folderId) const;
    // The parent shown by the Up control: the folder's parent, or the root when it is unknown.
    std::optional<std::string> parentOf(const std::optional<std::string>& currentId) const;

    // Adds a folder in `parentId`; nothing (no change) for a name that is
    // blank once trimmed. The colour is stored in its one form; a colour
    // text of another form, or a parent that does not exist, is refused with
    // std::invalid_argument. Completes with the folder once written.
    QFuture<std::optional<LocalDirectoryModel>> create(const std::string& name, const std::string& colorHex,
                                                       const std::optional<std::string>& parentId);
    // New name and colour; false (no change) for a blank name or a folder no longer there.
    QFuture<bool> rename(const std::string& id, const std::string& name, const std::string& colorHex);
    // New parent (none: the root); a parent inside the folder's own subtree
    // is refused with std::invalid_argument. False for a folder no longer there.
    QFuture<bool> move(const std::string& id, const std::optional<std::string>& newParentId);
    // Removes the folder: its records and subfolders go to its parent. The
    // records are re-filed first, in one write of the record list; only then
    // is the folder list written, so a failure never leaves records pointing
    // at a folder that is gone from the store.
    QFuture<void> remove(const std::string& id);

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    void requireOwner();
    void publish(std::vector<LocalDirectoryModel> folders);
    QFuture<void> save();
    std::string newFolderId() const;
    void beginBusy();
    void endBusy();

    Collaborators c_;
    std::optional<std::string> owner_;
    std::optional<std::string> unreadableText_; // kept aside before the next write
    int busy_ = 0;
};

} // namespace tw
