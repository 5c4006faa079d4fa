#pragma once

#include "core/crypto/Bytes.h"
#include "core/firebase/firestore/FirestoreValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class WorkspaceCryptoService;

// Stored as "OWNER", "ADMIN", "MEMBER", "VIEWER".
enum class WorkspaceRole { owner, admin, member, viewer };
const char* workspaceRoleName(WorkspaceRole role);
// Upper-cases the text; anything but OWNER, ADMIN or MEMBER reads as viewer.
WorkspaceRole workspaceRoleFromString(std::string_view text);

// Readers of stored dates: whole milliseconds since the epoch.
namespace workspace_dates {
// A time-stamp as milliseconds (truncated), an integer as milliseconds,
// anything else 0 (bundles and folders).
std::int64_t tsToMs(const std::optional<FirestoreValue>& value);
// Dates written by this client: whole milliseconds.
FirestoreTimestamp nowMillis();
} // namespace workspace_dates

// workspaces/{id}
struct WorkspaceModel {
    std::string id;
    std::string encryptedName;
    std::optional<std::string> encryptedDescription;
    std::string ownerId;
    FirestoreTimestamp createdAt;
    std::optional<std::string> inviteCodeHash;
    std::optional<FirestoreTimestamp> inviteCodeExpiry;
    std::optional<std::string> transportEncryptedWmk;
    std::int64_t wmkVersion = 1;
    std::int64_t memberCount = 1;
    std::int64_t bundleCount = 0;
    std::optional<std::string> decryptedName;        // never stored
    std::optional<std::string> decryptedDescription; // never stored

    // Absent or null fields take their defaults; a field of the wrong type
    // throws FirestoreFormatError.
    static WorkspaceModel fromMap(const std::string& id, const FirestoreFields& data);
    // Optional fields only when present; inviteJoinHash is the writers' to add.
    FirestoreFields toMap() const;
    // The decrypted texts, else the placeholders' translations.
    std::string name() const;
    std::string description() const;

    bool operator==(const WorkspaceModel&) const = default;
};

// workspaces/{id}/members/{uid}
struct WorkspaceMember {
    std::string uid;
    std::string email;
    std::optional<std::string> displayName;
    WorkspaceRole role = WorkspaceRole::viewer;
    std::string encryptedWmk;
    std::int64_t wmkVersion = 1;
    FirestoreTimestamp joinedAt;
    std::optional<FirestoreTimestamp> lastActiveAt;
    bool isApproved = true;

    static WorkspaceMember fromMap(const FirestoreFields& data);
    // displayName and lastActiveAt only when present; joinToken is the join's to add.
    FirestoreFields toMap() const;

    bool operator==(const WorkspaceMember&) const = default;
};

// Decrypted metadata of a shared proof (compact JSON, keys in this order).
struct DecryptedWorkspaceBundle {
    std::string title;
    std::string description;
    std::vector<std::string> tags;
    std::string authorUid;
    std::optional<std::string> authorEmail;
    std::optional<std::string> filePassword;
    std::optional<nlohmann::ordered_json> notarisationMap;
    std::optional<std::string> directoryId;

    // Wrong types throw std::runtime_error (nlohmann's type error).
    static DecryptedWorkspaceBundle fromMap(const nlohmann::ordered_json& data);
    nlohmann::ordered_json toMap() const;
    std::string toJson() const;

    bool operator==(const DecryptedWorkspaceBundle&) const = default;
};

// workspaces/{id}/bundles/{fileHash}
struct EncryptedWorkspaceBundle {
    std::string bundleId;
    std::string encryptedMetadata;
    std::string authorUid;
    std::int64_t wmkVersion = 1;
    std::int64_t createdAt = 0; // ms
    std::int64_t updatedAt = 0; // ms

    static EncryptedWorkspaceBundle fromMap(const FirestoreFields& data);
    FirestoreFields toMap() const; // dates as whole-millisecond time-stamps

    struct Plain {
        std::optional<std::string> authorEmail;
        std::string authorUid;
        std::string bundleId;
        std::string description;
        std::optional<std::string> directoryId;
        std::optional<std::string> filePassword;
        std::optional<nlohmann::ordered_json> notarisationMap;
        std::vector<std::string> tags;
        std::string title;
    };
    // Encrypts the metadata under `wmk`; both dates now. Writes nothing.
    static EncryptedWorkspaceBundle createEncrypted(const Plain& plain, const WorkspaceCryptoService& crypto,
                                                    const SecretBytes& wmk, std::int64_t keyVersion);
    // Empty metadata gives the untitled placeholder without the cipher;
    // WorkspaceDecryptionException passes on.
    DecryptedWorkspaceBundle decrypt(const WorkspaceCryptoService& crypto, const SecretBytes& wmk) const;

    bool operator==(const EncryptedWorkspaceBundle&) const = default;
};

struct DecryptedWorkspaceDirectory {
    static constexpr const char* kDefaultColour = "#557A61";
    std::string name;
    std::string colorHex = kDefaultColour;
    std::vector<std::string> bundleIds;

    static DecryptedWorkspaceDirectory fromMap(const nlohmann::ordered_json& data);
    std::string toJson() const;

    bool operator==(const DecryptedWorkspaceDirectory&) const = default;
};

// workspaces/{id}/directories/{id}
struct TarnwickWorkspaceDirectory {
    std::string id;
    std::optional<std::string> parentId;
    std::string encryptedMetadata;
    std::int64_t updatedAt = 0; // ms

    static TarnwickWorkspaceDirectory fromMap(const FirestoreFields& data, const std::string& documentId);
    // parentId always written, null for a top-level folder.
    FirestoreFields toMap() const;
    static TarnwickWorkspaceDirectory createEncrypted(const std::vector<std::string>& bundleIds,
                                                      const std::string& colorHex, const WorkspaceCryptoService& crypto,
                                                      const std::string& id, const std::string& name,
                                                      const std::optional<std::string>& parentId,
                                                      const SecretBytes& wmk);
    DecryptedWorkspaceDirectory decrypt(const WorkspaceCryptoService& crypto, const SecretBytes& wmk) const;

    bool operator==(const TarnwickWorkspaceDirectory&) const = default;
};

// workspaces/{id}/auditLog/{id}
struct WorkspaceAuditEntry {
    std::string id;
    std::string actorUid;
    std::string encryptedAction;
    FirestoreTimestamp timestamp;

    static WorkspaceAuditEntry fromMap(const std::string& id, const FirestoreFields& data);
    // The stored form of an existing entry (a new one takes the server's time).
    FirestoreFields toMap() const;

    bool operator==(const WorkspaceAuditEntry&) const = default;
};

enum class WorkspaceAuditEventType {
    workspaceCreated,
    inviteCodeGenerated,
    memberJoined,
    roleChanged,
    memberRevoked,
    bundleAdded,
    bundleDeleted,
    bundleMoved,
    directoryCreated,
    directoryRenamed,
    directoryDeleted,
};
const char* auditWireName(WorkspaceAuditEventType type);
std::optional<WorkspaceAuditEventType> auditTypeFromWireName(std::string_view name);

enum class AuditDestination { root, directory, unknown };

// The action of a journal entry: {"tw_audit":1,"type":...,"params":{...}}.
struct WorkspaceAuditEvent {
    WorkspaceAuditEventType type;
    std::vector<std::pair<std::string, std::string>> params; // in order

    std::string encode() const;
    // A structured action of marker 1 and a known type, non-null parameters as
    // text; nothing for anything else.
    static std::optional<WorkspaceAuditEvent> decode(std::string_view plaintext);

    static WorkspaceAuditEvent workspaceCreated(const std::string& name);
    static WorkspaceAuditEvent memberJoined(const std::string& email);
    static WorkspaceAuditEvent bundleAdded(const std::string& title);
    static WorkspaceAuditEvent bundleMoved(const std::string& title, AuditDestination destination,
                                           const std::string& directoryName = {});
    static WorkspaceAuditEvent directoryCreated(const std::string& name);
    static WorkspaceAuditEvent directoryRenamed(const std::string& from, const std::string& to);
    static WorkspaceAuditEvent inviteCodeGenerated(const FirestoreTimestamp& expiry);
    static WorkspaceAuditEvent roleChanged(const std::string& member, WorkspaceRole role);
    static WorkspaceAuditEvent memberRevoked(const std::string& member, std::int64_t from, std::int64_t to);
    static WorkspaceAuditEvent directoryDeleted(const std::string& directoryId);

    bool operator==(const WorkspaceAuditEvent&) const = default;
};

} // namespace tw
