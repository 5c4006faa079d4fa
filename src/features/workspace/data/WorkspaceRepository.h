#pragma once

#include "core/crypto/Bytes.h"
#include "core/firebase/firestore/FirestoreClient.h"
#include "features/workspace/data/WorkspaceModels.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class FirestoreListener;
class WorkspaceCryptoService;
struct WorkspaceKeyring;

// A refused workspace operation; what() is the translated text of `key`.
class WorkspaceOperationError : public std::runtime_error {
public:
    explicit WorkspaceOperationError(std::string key, std::vector<std::pair<std::string, std::string>> args = {});
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

// Who acts: the signed-in account as the workspace documents record it.
struct WorkspaceUser {
    std::string uid;
    std::string email; // "" when the account has none
    std::optional<std::string> displayName;
};
using WorkspaceUserSource = std::function<std::optional<WorkspaceUser>()>;

// The only reader and writer of workspace documents. Blocking calls for a
// worker (runInBackground); database failures pass on as FirestoreError,
// except inside the journal writers, which only log.
class WorkspaceRepository {
public:
    static constexpr int kDeletePage = 100;

    WorkspaceRepository(std::shared_ptr<FirestoreClient> db, std::shared_ptr<const WorkspaceCryptoService> crypto,
                        WorkspaceUserSource user, std::function<std::string()> newId = {});

    static std::string workspaceDoc(const std::string& workspaceId);
    static std::string memberDoc(const std::string& workspaceId, const std::string& uid);
    static std::string inviteDoc(const std::string& inviteHash);
    static FirestoreFields inviteData(const std::string& createdBy, const FirestoreTimestamp& expiry,
                                      const std::string& transportEncryptedWmk, std::int64_t keyVersion,
                                      const std::string& workspaceId);

    // One batch: the workspace (with its join hash), the caller's OWNER
    // member document and the first invitation; then the journal entry.
    WorkspaceModel createWorkspace(const std::string& name, const std::optional<std::string>& description,
                                   const std::string& inviteCode, const FirestoreTimestamp& expiry, const SecretBytes& umk);
    // Checks in order: signed in, invitation found, expiry given and ahead,
    // not already a member, transport copy present; the member document is
    // created only if absent, with memberCount + 1 in the same batch.
    WorkspaceModel joinWorkspace(const std::string& inviteCode, const SecretBytes& umk);

    std::optional<WorkspaceModel> getWorkspace(const std::string& workspaceId);
    std::optional<WorkspaceMember> getMember(const std::string& workspaceId, const std::string& uid);
    // The wrapped key of rotations/{version}, or nothing.
    std::optional<std::string> getTransitionKey(std::int64_t version, const std::string& workspaceId);
    // rotations/{version}: the next key under the previous one, and (records
    // this client writes) the previous key under a key derived from the next.
    struct Rotation {
        std::string encryptedWmk;
        std::optional<std::string> previousEncryptedWmk;
    };
    std::optional<Rotation> getRotation(std::int64_t version, const std::string& workspaceId);
    // The member's own copy opened with the user key, brought forward along
    // the rotations to `targetVersion` and back through the previous keys the
    // records carry. `strict`: a copy that does not open or a missing record
    // throws its refusal; otherwise the chain stops where it breaks.
    WorkspaceKeyring reachKeys(const std::string& workspaceId, const WorkspaceMember& member, const SecretBytes& umk,
                               std::int64_t targetVersion, bool strict);
    // The keyring brought up to the workspace's present version with the rotations (a
    // session that was open while another device rotated). Throws when a
    // record is missing.
    WorkspaceKeyring catchUp(const std::string& workspaceId, const WorkspaceKeyring& keyring);

    // The first batch of a revocation: the new key's rotation record (created
    // only if absent, carrying the previous key), the workspace (only while
    // unchanged since read) one version up with its name and description under
    // the new key, one member fewer and no invitation, the member and the
    // current invitation deleted, and the caller's own copy at the new
    // version. Then the journal entry. Returns the keyring with the new key
    // active. The items stay under their keys until reencrypt() runs.
    WorkspaceKeyring revokeMember(const std::string& callerUid, const SecretBytes& umk, const std::string& memberUid,
                                  const WorkspaceKeyring& keyring, const std::string& workspaceId);
    struct Reencryption {
        std::size_t written = 0;
        std::size_t batches = 0;
    };
    // Rewrites under the active key every bundle, folder and journal entry
    // that opens only with an older one (or a bundle labelled with an older
    // version), in batches of at most `maxWrites` writes and `maxBytes` of
    // fields; each write only while its document is unchanged since read, a
    // refused batch read again. Dates, authors and the journal's actor and
    // time are kept.
    Reencryption reencrypt(const std::string& workspaceId, const WorkspaceKeyring& keyring,
                           std::size_t maxWrites = kMaxBatchWrites, std::size_t maxBytes = kMaxBatchBytes);
    // Whether any item still needs reencrypt().
    bool needsReencryption(const std::string& workspaceId, const WorkspaceKeyring& keyring);
    static constexpr std::size_t kMaxBatchWrites = 500;
    static constexpr std::size_t kMaxBatchBytes = 4 * 1024 * 1024;

    // The member's role (never OWNER), then the journal entry.
    void updateMemberRole(const std::string& callerUid, WorkspaceRole role, const std::string& memberUid,
                          const SecretBytes& wmk, std::int64_t wmkVersion, const std::string& workspaceId);
    // A new code, its invitation carrying `wmkVersion` (the version of `wmk`),
    // the former invitation deleted in the same batch; then the journal entry.
    std::string generateNewInviteCode(const FirestoreTimestamp& expiry, const SecretBytes& wmk, std::int64_t wmkVersion,
                                      const std::string& workspaceId);

    void updateMemberWmk(const std::string& wrappedWmk, const std::string& uid, std::int64_t version,
                         const std::string& workspaceId);

    // The whole bundle document and, unless isUpdate, bundleCount + 1 in one
    // batch. `precondition` applies to the bundle document (created only if
    // absent, or rewritten only while unchanged since read).
    void saveBundle(const EncryptedWorkspaceBundle& bundle, const std::string& workspaceId, bool isUpdate = false,
                    std::optional<FirestorePrecondition> precondition = std::nullopt);
    void saveDirectory(const TarnwickWorkspaceDirectory& directory, const std::string& workspaceId,
                       std::optional<FirestorePrecondition> precondition = std::nullopt);

    struct DirectoryDeletion {
        std::size_t proofsMoved = 0;
        std::size_t foldersMoved = 0;
        std::size_t batches = 0;
    };
    // Deletes the folder, moving its direct sub-folders and the proofs filed
    // in it to the root. The moves are committed before or with the deletion
    // (the deletion rides in the last batch), so a failure midway leaves no
    // proof pointing at a deleted folder. Moved proofs keep their dates and
    // are labelled with the active key's version; a proof no key opens is
    // left alone. Then the journal entry naming `auditName`. Throws when a
    // read or a batch fails.
    DirectoryDeletion deleteDirectory(const std::string& callerUid, const std::string& directoryId,
                                      const std::string& auditName, const WorkspaceKeyring& keyring,
                                      const std::string& workspaceId, std::size_t maxWrites = kMaxBatchWrites,
                                      std::size_t maxBytes = kMaxBatchBytes);

    // A new journal entry with the server's time-stamp. Never throws.
    void writeAuditLogEntry(const std::string& actorUid, const std::string& encryptedAction,
                            const std::string& workspaceId) noexcept;
    void writeAuditLog(const std::string& actorUid, const WorkspaceAuditEvent& event, const SecretBytes& wmk,
                       const std::string& workspaceId) noexcept;

    // Invitation, bundles, folders, rotations, the workspace, the other
    // members, the caller's own member document last; the journal stays.
    void deleteWorkspace(const std::string& uid, const std::string& workspaceId);
    void deleteSubcollection(const std::string& workspaceId, const std::string& name,
                             const std::optional<std::string>& exceptUid = std::nullopt);

    std::shared_ptr<FirestoreClient> database() const { return db_; }

private:
    WorkspaceUser requireUser() const;

    std::shared_ptr<FirestoreClient> db_;
    std::shared_ptr<const WorkspaceCryptoService> crypto_;
    WorkspaceUserSource user_;
    std::function<std::string()> newId_;
};

} // namespace tw
