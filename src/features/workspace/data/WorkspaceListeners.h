#pragma once

#include "core/firebase/firestore/FirestoreClient.h"
#include "features/workspace/data/WorkspaceModels.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tw {

class FirestoreListener;

template <typename T>
using WorkspaceListCallback = std::function<void(const std::vector<T>&)>;
using WorkspaceErrorCallback = std::function<void(std::exception_ptr)>;

// The live lists of one workspace, read whole and sorted on the client:
// members oldest joiner first; bundles, folders and journal newest first. A
// document that does not read (a field of the wrong type) is left out and
// logged, so one bad document never freezes a list for everyone. Callbacks
// run on the polling thread; start() the listener, or pollOnce() it.
namespace workspace_listeners {
std::unique_ptr<FirestoreListener> watchMembers(std::shared_ptr<FirestoreClient> db, const std::string& workspaceId,
                                                WorkspaceListCallback<WorkspaceMember> onList,
                                                WorkspaceErrorCallback onError = {});
std::unique_ptr<FirestoreListener> watchBundles(std::shared_ptr<FirestoreClient> db, const std::string& workspaceId,
                                                WorkspaceListCallback<EncryptedWorkspaceBundle> onList,
                                                WorkspaceErrorCallback onError = {});
std::unique_ptr<FirestoreListener> watchDirectories(std::shared_ptr<FirestoreClient> db, const std::string& workspaceId,
                                                    WorkspaceListCallback<TarnwickWorkspaceDirectory> onList,
                                                    WorkspaceErrorCallback onError = {});
std::unique_ptr<FirestoreListener> watchAuditLog(std::shared_ptr<FirestoreClient> db, const std::string& workspaceId,
                                                 WorkspaceListCallback<WorkspaceAuditEntry> onList,
                                                 WorkspaceErrorCallback onError = {});
} // namespace workspace_listeners

// The workspaces a user is an approved member of, newest first, each with
// its counted bundles. One polling pass reads the membership query, then each
// followed workspace document; only a changed update time is a change of a
// document, and each change costs one count aggregation. The stored counter
// is repaired only by an OWNER or ADMIN (the membership says which). A
// membership query failure goes to onError; a workspace document that fails
// or does not read is logged and left out. Single subscriber; nothing is
// delivered once stopped.
class UserWorkspacesWatch {
public:
    UserWorkspacesWatch(std::shared_ptr<FirestoreClient> db, std::string uid,
                        WorkspaceListCallback<WorkspaceModel> onList, WorkspaceErrorCallback onError = {});
    ~UserWorkspacesWatch();
    UserWorkspacesWatch(const UserWorkspacesWatch&) = delete;
    UserWorkspacesWatch& operator=(const UserWorkspacesWatch&) = delete;

    void start(std::chrono::milliseconds interval = std::chrono::seconds(5));
    // Waits for a running pass; no delivery afterwards. Not from a callback.
    void stop();
    // One pass on the calling thread.
    void pollOnce();

private:
    struct Followed {
        bool read = false; // a first read happened
        std::optional<FirestoreTimestamp> updateTime;
        std::optional<WorkspaceModel> model;
        WorkspaceRole role = WorkspaceRole::viewer;
    };

    void deliver();
    void pollWorkspace(const std::string& id);
    bool closed() const;

    std::shared_ptr<FirestoreClient> db_;
    std::string uid_;
    WorkspaceListCallback<WorkspaceModel> onList_;
    WorkspaceErrorCallback onError_;

    std::mutex pollMutex_; // one pass at a time; guards the maps
    std::vector<std::string> order_;
    std::map<std::string, Followed> followed_;
    bool firstPass_ = true;

    mutable std::mutex stateMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tw
