#pragma once

#include "core/state/ProviderContainer.h"
#include "features/workspace/data/WorkspaceRepository.h"
#include "features/workspace/state/WorkspaceState.h"

#include <QDateTime>
#include <QFuture>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class FirestoreListener;
class UserWorkspacesWatch;
class WorkspaceCryptoService;

// What a proof brings into a workspace when it is shared.
struct WorkspaceShareRequest {
    std::string bundleId; // the proof's fileHash
    std::string description;
    std::optional<std::string> filePassword;
    std::optional<nlohmann::ordered_json> notarisationMap;
    std::vector<std::string> tags;
    std::string title;
    std::string workspaceId;
};

// The workspace state of one signed-in user and phrase, and every workspace
// operation. Built anew whenever the user or the phrase changes; the user key
// is derived on a worker at most once per notifier and dropped with it.
// Every read and write runs on a worker; results land on the UI thread on the
// state current at that moment. An opening carries a generation number, so
// nothing of an earlier opening (or of a closed workspace) reaches the state.
class WorkspaceNotifier : public StateNotifier<WorkspaceState> {
public:
    struct Deps {
        std::shared_ptr<WorkspaceRepository> repo;
        std::shared_ptr<const WorkspaceCryptoService> crypto;
        WorkspaceUserSource user;
        // The stored phrase of the signed-in user, when valid.
        std::function<std::optional<std::string>()> phrase;
        // The user key of a phrase (slow: called on a worker).
        std::function<SecretBytes(const std::string&)> deriveUmk;
        std::chrono::milliseconds pollInterval{std::chrono::seconds(5)};
        // Off in tests, which poll the listeners themselves.
        bool pollOnTheirOwn = true;
    };

    WorkspaceNotifier(); // no user: stays empty
    // A notifier that only shows `shown` (no user: every operation fails);
    // for the gallery and screen tests.
    explicit WorkspaceNotifier(WorkspaceState shown);
    // Starts from `shown` and runs the operations with `deps`, no listener
    // started; for the gallery.
    WorkspaceNotifier(WorkspaceState shown, Deps deps);
    explicit WorkspaceNotifier(Deps deps, QObject* parent = nullptr);
    ~WorkspaceNotifier() override;

    // With a user and a valid phrase: the list listener starts.
    void build();
    void cancelAllSubscriptions();

    // Opening. The previous workspace's lists and listeners are dropped at once.
    QFuture<void> selectWorkspace(const std::string& workspaceId);
    void navigateToDirectory(const std::optional<std::string>& directoryId);

    QFuture<std::optional<std::string>> createWorkspace(const std::string& name,
                                                        const std::optional<std::string>& description,
                                                        const std::optional<QDateTime>& inviteExpiry);
    QFuture<std::optional<std::string>> joinWorkspace(const std::string& code);
    QFuture<bool> shareBundleToWorkspace(const WorkspaceShareRequest& request);
    QFuture<bool> moveWorkspaceBundle(const std::string& bundleId, const std::optional<std::string>& targetDirectoryId);
    QFuture<bool> createWorkspaceDirectory(const std::string& name, const std::string& colorHex,
                                           const std::optional<std::string>& parentId);
    QFuture<bool> updateWorkspaceDirectory(const std::string& directoryId, const std::string& colorHex,
                                           const std::string& name);
    // True once the folder is gone and its proofs and direct sub-folders are
    // at the root; the journal names the folder (its id when not decrypted).
    // A deleted active folder leaves the view at the root.
    QFuture<bool> deleteWorkspaceDirectory(const std::string& directoryId);
    QFuture<bool> dissolveWorkspace(const std::string& workspaceId);

    // True once the rotation's first batch committed; the re-encryption then
    // runs on, and an unfinished one is finished by the next OWNER or ADMIN
    // session that opens the workspace.
    QFuture<bool> revokeMember(const std::string& memberUid);
    // Fails with the refusal or the write's error.
    QFuture<void> updateMemberRole(const std::string& memberUid, WorkspaceRole role);
    QFuture<std::optional<std::string>> generateNewInviteCode(const QDateTime& expiry);

    // The re-encryption started by this session, if any (tests and the benchmark wait on it).
    QFuture<void> reencryption() const { return reencryption_; }

    // One pass of every running listener on the calling thread (tests).
    void pollListeners();

private:
    struct Listeners;
    struct UmkCache;

    std::optional<WorkspaceUser> currentUser() const;
    // Runs `work` on a worker with the deps; nothing of it is applied unless the
    // notifier lives.
    void startWorkspacesListener(const std::string& uid);
    void startWorkspaceListeners(const std::string& workspaceId, std::shared_ptr<const WorkspaceKeyring> keyring,
                                 std::uint64_t generation);
    // The old listeners stop on a worker (a poll in progress may take a while);
    // nothing they still deliver is applied. `wait`: stop them here.
    void stopWorkspaceListeners(bool wait = false);
    void closeDenied();
    void applyKeyring(const std::string& workspaceId, std::uint64_t generation,
                      std::shared_ptr<const WorkspaceKeyring> keyring);
    void reportError(const std::string& message);
    void maybeResumeReencryption(const std::string& workspaceId, std::uint64_t generation);
    // What an operation on the open workspace needs, taken when it starts.
    struct Open {
        std::string workspaceId;
        std::shared_ptr<const WorkspaceKeyring> keyring;
        WorkspaceUser user;
        std::uint64_t generation = 0;
    };
    std::optional<Open> openWorkspace() const;

    Deps deps_;
    std::shared_ptr<UmkCache> umk_;
    std::shared_ptr<UserWorkspacesWatch> listWatch_;
    void retireListWatch();
    std::shared_ptr<Listeners> listeners_;
    std::vector<QFuture<void>> stopping_; // waited for when the notifier ends
    std::uint64_t listenerEpoch_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t listSequence_ = 0;
    bool selectedSeenInList_ = false;
    bool catchingUp_ = false;
    QFuture<void> reencryption_;
};

} // namespace tw
