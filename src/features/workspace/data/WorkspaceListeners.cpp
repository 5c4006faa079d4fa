/*
 * Turns workspace documents into typed, sorted lists for callbacks, in two ways. The contents of
 * one workspace use a listener per subcollection, all built by one template. The user's list of
 * workspaces is polled instead: each pass finds the memberships, then reads each workspace and
 * delivers the whole list again when something changed. Passes are serialised by pollMutex_, which
 * covers the followed workspaces, while stateMutex_ covers only the thread and the stop flag.
 */
#include "features/workspace/data/WorkspaceListeners.h"

#include "core/firebase/firestore/FirestoreListener.h"
#include "core/log/Console.h"

#include <algorithm>

namespace tw {

namespace {

void log(const std::string& line) { consoleLine("[WORKSPACE] " + line); }

// Reads every document it can; a bad one is logged and left out.
template <typename T, typename Read, typename Less>
std::unique_ptr<FirestoreListener> watchList(std::shared_ptr<FirestoreClient> db, const std::string& path,
                                             const char* kind, Read read, Less less,
                                             WorkspaceListCallback<T> onList, WorkspaceErrorCallback onError) {
    // The reader and the order are copied into the callback because it outlives this call.
    return FirestoreListener::forQuery(
        std::move(db), FirestoreQuery::collection(path),
        [read, less, onList = std::move(onList), kind](const FirestoreSnapshot& snapshot) {
            std::vector<T> items;
            items.reserve(snapshot.documents.size());
            for (const auto& doc : snapshot.documents) {
                try {
                    items.push_back(read(doc));
                } catch (const std::exception& e) {
                    log(std::string("Document ignoré (") + kind + ") " + doc.path + ": " + e.what());
                }
            }
            // Documents with equal sort keys keep the order of the snapshot, so they do not change
            // places through sorting. The list is delivered even when it is empty.
            std::stable_sort(items.begin(), items.end(), less);
            if (onList) onList(items);
        },
        std::move(onError));
}

} // namespace

namespace workspace_listeners {

// Members are sorted oldest first; the other three lists put the newest first.
std::unique_ptr<FirestoreListener> watchMembers(std::shared_ptr<FirestoreClient> db, const std::string& workspaceId,
                                                WorkspaceListCallback<WorkspaceMember> onList,
                                                WorkspaceErrorCallback onError) {
    return watchList<WorkspaceMember>(
        std::move(db), "workspaces/" + workspaceId + "/members", "membre",
        [](const FirestoreDocument& d) { return WorkspaceMember::fromMap(d.fields); },
        [](const WorkspaceMember& a, const WorkspaceMember& b) { return a.joinedAt < b.joinedAt; }, std::move(onList),
        std::move(onError));
}

std::unique_ptr<FirestoreListener> watchBundles(std::shared_ptr<FirestoreClient> db, const std::string& workspaceId,
                                                WorkspaceListCallback<EncryptedWorkspaceBundle> onList,
                                                WorkspaceErrorCallback onError) {
    return watchList<EncryptedWorkspaceBundle>(
        std::move(db), "workspaces/" + workspaceId + "/bundles", "bundle",
        [](const FirestoreDocument& d) { return EncryptedWorkspaceBundle::fromMap(d.fields); },
        [](const EncryptedWorkspaceBundle& a, const EncryptedWorkspaceBundle& b) { return a.createdAt > b.createdAt; },
        std::move(onList), std::move(onError));
}

std::unique_ptr<FirestoreListener> watchDirectories(std::shared_ptr<FirestoreClient> db, const std::string& workspaceId,
                                                    WorkspaceListCallback<TarnwickWorkspaceDirectory> onList,
                                                    WorkspaceErrorCallback onError) {
    return watchList<TarnwickWorkspaceDirectory>(
        std::move(db), "workspaces/" + workspaceId + "/directories", "dossier",
        [](const FirestoreDocument& d) { return TarnwickWorkspaceDirectory::fromMap(d.fields, d.id()); },
        [](const TarnwickWorkspaceDirectory& a, const TarnwickWorkspaceDirectory& b) { return a.updatedAt > b.updatedAt; },
        std::move(onList), std::move(onError));
}

std::unique_ptr<FirestoreListener> watchAuditLog(std::shared_ptr<FirestoreClient> db, const std::string& workspaceId,
                                                 WorkspaceListCallback<WorkspaceAuditEntry> onList,
                                                 WorkspaceErrorCallback onError) {
    return watchList<WorkspaceAuditEntry>(
        std::move(db), "workspaces/" + workspaceId + "/auditLog", "journal",
        [](const FirestoreDocument& d) { return WorkspaceAuditEntry::fromMap(d.id(), d.fields); },
        [](const WorkspaceAuditEntry& a, const WorkspaceAuditEntry& b) { return a.timestamp > b.timestamp; },
        std::move(onList), std::move(onError));
}

} // namespace workspace_listeners

UserWorkspacesWatch::UserWorkspacesWatch(std::shared_ptr<FirestoreClient> db, std::string uid,
                                         WorkspaceListCallback<WorkspaceModel> onList, WorkspaceErrorCallback onError)
    : db_(std::move(db)), uid_(std::move(uid)), onList_(std::move(onList)), onError_(std::move(onError)) {}

UserWorkspacesWatch::~UserWorkspacesWatch() { stop(); }

bool UserWorkspacesWatch::closed() const {
    std::lock_guard lock(stateMutex_);
    return stopping_;
}

// The first pass runs at once, and the interval counts from the end of a pass: a 2-second pass
// with a 10-second interval begins every 12 seconds. A second start does nothing, nor does a start
// after stop.
void UserWorkspacesWatch::start(std::chrono::milliseconds interval) {
    std::lock_guard lock(stateMutex_);
    if (thread_.joinable() || stopping_) return;
    thread_ = std::thread([this, interval] {
        while (true) {
            pollOnce();
            std::unique_lock lock(stateMutex_);
            // The flag is tested under the lock before waiting, so a stop that came during the
            // pass is not missed. Otherwise its notification wakes the thread without waiting for
            // the interval to end.
            if (wake_.wait_for(lock, interval, [this] { return stopping_; })) return;
        }
    });
}

// Must not be called from a callback on the polling thread, since a thread cannot join itself.
void UserWorkspacesWatch::stop() {
    std::thread worker;
    {
        std::lock_guard lock(stateMutex_);
        stopping_ = true;
        // The thread is moved out so that the join happens without stateMutex_, which the worker
        // needs in closed() to finish. A second stop finds nothing to join.
        worker = std::move(thread_);
    }
    wake_.notify_all();
    if (worker.joinable()) worker.join();
    std::lock_guard pass(pollMutex_); // a pass from another caller ends before this returns
}

// Called within a pass, with pollMutex_ held. A workspace that is not yet read, missing or
// unreadable has no model and is left out of the list.
void UserWorkspacesWatch::deliver() {
    if (closed() || !onList_) return;
    std::vector<WorkspaceModel> list;
    for (const auto& id : order_) {
        const auto& f = followed_.at(id);
        if (f.model) list.push_back(*f.model);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const WorkspaceModel& a, const WorkspaceModel& b) { return a.createdAt > b.createdAt; });
    onList_(list);
}

void UserWorkspacesWatch::pollOnce() {
    std::lock_guard lock(pollMutex_);
    if (closed()) return;
    try {
        // The group query searches every collection named "members", wherever it lies, so the path
        // is checked below. "workspaces/a/members/u" has four segments and gives the id "a"; other
        // shapes are skipped.
        const auto memberships = db_->query(
            FirestoreQuery::collectionGroup("members").where("uid", uid_).where("isApproved", true));
        std::vector<std::string> ids;
        std::map<std::string, WorkspaceRole> roles;
        for (const auto& doc : memberships) {
            const auto segments = splitFirestorePath(doc.path);
            if (segments.size() != 4 || segments[0] != "workspaces") continue;
            const auto& id = segments[1];
            if (roles.count(id)) continue;
            ids.push_back(id);
            // A missing or non-string role counts as viewer, which later rules out writing the
            // counter.
            WorkspaceRole role = WorkspaceRole::viewer;
            if (const auto r = doc.field("role"); r && r->type() == FirestoreValue::Type::String) {
                role = workspaceRoleFromString(r->asString());
            }
            roles[id] = role;
        }
        bool forgot = false;
        for (auto it = followed_.begin(); it != followed_.end();) {
            if (!roles.count(it->first)) {
                it = followed_.erase(it);
                forgot = true;
            } else {
                it->second.role = roles[it->first];
                ++it;
            }
        }
        for (const auto& id : ids) followed_[id].role = roles[id];
        order_ = ids;
        // With memberships present, the delivery usually comes from pollWorkspace, so here only a
        // lost one needs it. With none, the first pass delivers one empty list to say that loading
        // is over, and later empty passes stay silent.
        if (ids.empty() ? (firstPass_ || forgot) : forgot) deliver();
        // Not reached when the query fails, so the first empty answer is still delivered by a
        // later pass.
        firstPass_ = false;
    } catch (...) {
        if (onError_ && !closed()) onError_(std::current_exception());
    }
    // After a failed membership query this is the order of the last successful one, so known
    // workspaces are still refreshed.
    const auto ids = order_;
    for (const auto& id : ids) {
        if (closed()) return;
        pollWorkspace(id);
    }
}

void UserWorkspacesWatch::pollWorkspace(const std::string& id) {
    auto& f = followed_.at(id);
    FirestoreDocument doc;
    try {
        doc = db_->get("workspaces/" + id);
    } catch (const std::exception& e) {
        // A failed read keeps the last model in the list, and the next pass tries again.
        log("Erreur stream workspace doc " + id + ": " + e.what());
        return;
    }
    if (!doc.exists) {
        // Delivers when the absence is news: on the first read or when a model was shown before.
        // Further passes that find nothing stay silent.
        const bool changed = !f.read || f.model.has_value();
        f.read = true;
        f.updateTime.reset();
        f.model.reset();
        if (changed) deliver();
        return;
    }
    if (f.read && f.updateTime == doc.updateTime) return; // polled again, not changed
    f.read = true;
    // Recorded before decoding, so a document that cannot be read is logged once for each stored
    // change, not at every pass.
    f.updateTime = doc.updateTime;
    WorkspaceModel model;
    try {
        model = WorkspaceModel::fromMap(id, doc.fields);
    } catch (const std::exception& e) {
        // one bad document never fails the list
        log("Document workspace ignoré " + id + ": " + e.what());
        if (f.model) {
            f.model.reset();
            deliver();
        }
        return;
    }
    const auto stored = model.bundleCount;
    f.model = model;
    // The list goes out with the stored count first, without waiting for the count query. With 5
    // stored and 4 bundles counted, the callback sees 5 and then 4.
    deliver();

    std::int64_t count = 0;
    try {
        count = db_->count(FirestoreQuery::collection("workspaces/" + id + "/bundles"));
    } catch (const std::exception& e) {
        log("Failed to query aggregate count for " + id + ": " + e.what());
        // The stored number stays on display, and counting is tried again once the document's
        // update time changes.
        return;
    }
    // The count query takes time and the callback has run since, so the state is checked again
    // before it is used.
    if (closed() || !followed_.count(id) || !f.model) return;
    f.model->bundleCount = count;
    deliver();
    if (stored == count) return;
    log("Self-healing counter for " + id + ": " + std::to_string(stored) + " -> " + std::to_string(count) +
        ". Syncing with Firestore...");
    // every member sees the counted number; only an OWNER or ADMIN writes it
    if (f.role != WorkspaceRole::owner && f.role != WorkspaceRole::admin) return;
    try {
        // This write changes the update time, so the next pass reads the document again. The
        // stored and counted numbers then agree, unless bundles changed meanwhile, and no further
        // write follows.
        db_->update("workspaces/" + id, {{"bundleCount", count}});
    } catch (const std::exception& e) {
        log("Self-healing Firestore update failed for " + id + ": " + e.what());
    }
}

} // namespace tw
