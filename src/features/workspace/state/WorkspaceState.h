#pragma once

#include "core/crypto/Bytes.h"
#include "features/workspace/data/WorkspaceModels.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class WorkspaceCryptoService;

// One row of the journal: "" and not decrypted when no key opened it.
struct DecryptedAuditEntry {
    std::string actorUid;
    std::string plaintext;
    bool isDecrypted = false;
    FirestoreTimestamp timestamp;

    bool operator==(const DecryptedAuditEntry&) const = default;
};

// Every key version a session reached for one workspace. Items carry their
// version (bundles) or none (folders, journal entries); while a rotation's
// re-encryption runs they may still be under an older key, so each is opened
// with its own version first and then with every other key, newest first.
struct WorkspaceKeyring {
    std::map<std::int64_t, SecretBytes> keys;
    std::int64_t activeVersion = 0;

    bool empty() const { return keys.empty(); }
    const SecretBytes* find(std::int64_t version) const;
    // The key of activeVersion; throws std::logic_error when absent.
    const SecretBytes& active() const;
    // Versions to try: `carried` first when held, then the others newest first.
    std::vector<std::int64_t> order(std::optional<std::int64_t> carried) const;

    // Each returns the plaintext and the version that opened it, or throws
    // WorkspaceDecryptionException when none does.
    std::pair<std::string, std::int64_t> decryptText(const WorkspaceCryptoService& crypto, std::string_view blob,
                                                     std::optional<std::int64_t> carried = std::nullopt) const;
    std::pair<DecryptedWorkspaceBundle, std::int64_t> decryptBundle(const WorkspaceCryptoService& crypto,
                                                                    const EncryptedWorkspaceBundle& bundle) const;
    std::pair<DecryptedWorkspaceDirectory, std::int64_t> decryptDirectory(
        const WorkspaceCryptoService& crypto, const TarnwickWorkspaceDirectory& directory) const;
};

// The state every workspace screen reads. The key and the keyring live here
// only, and are dropped with the state.
struct WorkspaceState {
    std::vector<WorkspaceModel> workspaces;
    std::optional<std::string> selectedWorkspaceId;
    std::vector<WorkspaceMember> members; // oldest joiner first
    std::vector<EncryptedWorkspaceBundle> encryptedBundles;
    std::map<std::string, DecryptedWorkspaceBundle> decryptedBundles;
    std::vector<TarnwickWorkspaceDirectory> encryptedDirectories;
    std::map<std::string, DecryptedWorkspaceDirectory> decryptedDirectories;
    std::optional<std::string> activeDirectoryId;
    std::vector<DecryptedAuditEntry> auditLogs; // newest first
    std::optional<SecretBytes> activeWmk;
    std::shared_ptr<const WorkspaceKeyring> keyring; // with activeWmk, or none
    bool isLoading = false;
    std::optional<std::string> errorMessage;
    // The open workspace was closed because the user's membership ended.
    bool accessDenied = false;

    // Every copy drops the message: a copy that sets none clears it.
    WorkspaceState copyWith() const {
        WorkspaceState s = *this;
        s.errorMessage.reset();
        return s;
    }
    const WorkspaceModel* selectedWorkspace() const;
    const WorkspaceMember* memberFor(const std::string& uid) const;
    // The version of activeWmk (0 without one).
    std::int64_t activeWmkVersion() const { return keyring ? keyring->activeVersion : 0; }
};

} // namespace tw
