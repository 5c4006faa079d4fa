/*
 * Reads and writes the workspace documents, their subcollections and the top-level invitations
 * that are found by the hash of a code. One workspace key is wrapped in two ways: under a
 * transport key derived from the invitation code, to reach a new member, and under the user key,
 * for that member's own copy. Writes that must agree share one batch, and an audit entry is
 * written only after the commit, so its failure cannot undo the operation.
 */
#include "features/workspace/WorkspaceRepository.h"

#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "features/workspace/WorkspaceCryptoService.h"

#include <QUuid>

namespace tw {

namespace {

void log(const std::string& line) { consoleLine("[WORKSPACE] " + line); }

} // namespace

// The base class is initialised before key_, so the key is read for the translated message first
// and moved afterwards. The message depends on the language at the time of the throw; key_ does
// not.
WorkspaceOperationError::WorkspaceOperationError(std::string key)
    : std::runtime_error(translate(QString::fromStdString(key)).toStdString()), key_(std::move(key)) {}

WorkspaceRepository::WorkspaceRepository(std::shared_ptr<FirestoreClient> db,
                                         std::shared_ptr<const WorkspaceCryptoService> crypto, WorkspaceUserSource user,
                                         std::function<std::string()> newId)
    : db_(std::move(db)), crypto_(std::move(crypto)), user_(std::move(user)), newId_(std::move(newId)) {
    // A missing generator is replaced here so that later calls need no check. It names both new
    // workspaces and audit entries, by default with a 36-character UUID.
    if (!newId_) newId_ = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); };
}

std::string WorkspaceRepository::workspaceDoc(const std::string& workspaceId) { return "workspaces/" + workspaceId; }

std::string WorkspaceRepository::memberDoc(const std::string& workspaceId, const std::string& uid) {
    return "workspaces/" + workspaceId + "/members/" + uid;
}

// Kept outside the workspace's path because a joiner holds only the code and does not yet know the
// workspace id.
std::string WorkspaceRepository::inviteDoc(const std::string& inviteHash) { return "workspaceInvites/" + inviteHash; }

// Carries what a joiner needs after finding the invitation: the workspace id, which is also part
// of the transport key's salt, the wrapped key with its version, and the expiry.
FirestoreFields WorkspaceRepository::inviteData(const std::string& createdBy, const FirestoreTimestamp& expiry,
                                                const std::string& transportEncryptedWmk, std::int64_t keyVersion,
                                                const std::string& workspaceId) {
    return {{"workspaceId", workspaceId},
            {"transportEncryptedWmk", transportEncryptedWmk},
            {"wmkVersion", keyVersion},
            {"expiry", expiry},
            {"createdBy", createdBy}};
}

// A missing callback, no user and an empty uid all count as not signed in. An empty uid must not
// pass, since memberDoc would then build a path without a document id.
WorkspaceUser WorkspaceRepository::requireUser() const {
    auto user = user_ ? user_() : std::nullopt;
    if (!user || user->uid.empty()) throw WorkspaceOperationError("ui.workspace_repository.workspace_utilisateur_non_connecte");
    return *user;
}

// Everything is computed before the first write, so a missing user or a failing cipher leaves
// nothing stored. The id is drawn early because the transport key depends on it.
WorkspaceModel WorkspaceRepository::createWorkspace(const std::string& name, const std::optional<std::string>& description,
                                                    const std::string& inviteCode, const FirestoreTimestamp& expiry,
                                                    const SecretBytes& umk) {
    const auto user = requireUser();
    const std::string id = newId_();
    const auto wmk = crypto_->generateWmk();

    WorkspaceModel model;
    model.id = id;
    model.encryptedName = crypto_->encryptWithWmk(name, wmk);
    // An empty description is left unset, exactly like an absent one.
    if (description && !description->empty()) model.encryptedDescription = crypto_->encryptWithWmk(*description, wmk);
    const auto ownerCopy = crypto_->encryptWmkWithUmk(wmk, umk);
    const auto transport = crypto_->encryptWmkWithTransportKey(wmk, inviteCode, id);
    const auto hash = WorkspaceCryptoService::hashInviteCode(inviteCode);
    model.ownerId = user.uid;
    model.createdAt = workspace_dates::nowMillis();
    model.inviteCodeHash = hash;
    model.inviteCodeExpiry = expiry;
    model.transportEncryptedWmk = transport;

    WorkspaceMember owner;
    owner.uid = user.uid;
    owner.email = user.email;
    owner.displayName = user.displayName;
    owner.role = WorkspaceRole::owner;
    owner.encryptedWmk = ownerCopy;
    owner.wmkVersion = 1;
    owner.joinedAt = model.createdAt;
    owner.isApproved = true;

    auto workspaceFields = model.toMap();
    // The hash of the token that joinWorkspace puts in the new member document. Someone with the
    // code can compute the token again, but this stored hash does not reveal it.
    workspaceFields["inviteJoinHash"] = WorkspaceCryptoService::inviteJoinHash(inviteCode);
    FirestoreBatch batch;
    // The three documents are committed together or not at all. As each is a create, an id or
    // invitation hash already in use refuses the whole batch instead of overwriting a document.
    batch.create(workspaceDoc(id), std::move(workspaceFields));
    batch.create(memberDoc(id, user.uid), owner.toMap());
    batch.create(inviteDoc(hash), inviteData(user.uid, expiry, transport, 1, id));
    db_->commit(batch);

    writeAuditLog(user.uid, WorkspaceAuditEvent::workspaceCreated(name), wmk, id);
    log("Workspace " + id + " créé");
    return model;
}

// The code's hash finds the invitation, the invitation gives the workspace id, and code and id
// together open the transport copy of the key. That key is then wrapped again under the caller's
// user key, so the code is not needed for later access.
WorkspaceModel WorkspaceRepository::joinWorkspace(const std::string& inviteCode, const SecretBytes& umk) {
    const auto user = requireUser();
    const auto invite = db_->get(inviteDoc(WorkspaceCryptoService::hashInviteCode(inviteCode)));
    if (!invite.exists || invite.fields.empty()) throw WorkspaceOperationError("ui.workspace_repository.code_d_invitation_invalide_ou");
    const auto workspaceId = invite.field("workspaceId");
    if (!workspaceId || workspaceId->type() != FirestoreValue::Type::String || workspaceId->asString().empty()) {
        throw WorkspaceOperationError("ui.workspace_repository.code_d_invitation_invalide_ou");
    }
    const std::string id = workspaceId->asString();
    // an invitation without an expiry is refused: none is ever valid for ever
    const auto expiry = invite.field("expiry");
    // The comparison is strict: an invitation that expires at 12:00:00 is still accepted at
    // exactly that instant and refused after it.
    if (!expiry || expiry->type() != FirestoreValue::Type::Timestamp || FirestoreTimestamp::now() > expiry->asTimestamp()) {
        throw WorkspaceOperationError("ui.workspace_repository.ce_code_d_invitation_a");
    }
    // Answers the usual case before any key derivation. Another device can still add the same
    // member between this read and the commit; the create then fails with ALREADY_EXISTS and gives
    // the same message.
    if (getMember(id, user.uid)) throw WorkspaceOperationError("ui.workspace_repository.vous_etes_deja_membre_de");
    const auto transport = invite.field("transportEncryptedWmk");
    if (!transport || transport->type() != FirestoreValue::Type::String) {
        throw WorkspaceOperationError("ui.workspace_repository.aucune_cle_de_transport_disponible");
    }
    const auto wmk = crypto_->decryptWmkWithTransportKey(transport->asString(), inviteCode, id);
    // A missing or non-integer version counts as 1, the version that createWorkspace writes.
    std::int64_t version = 1;
    if (const auto v = invite.field("wmkVersion"); v && v->type() == FirestoreValue::Type::Integer) version = v->asInteger();

    WorkspaceMember member;
    member.uid = user.uid;
    member.email = user.email;
    member.displayName = user.displayName;
    member.role = WorkspaceRole::member;
    member.encryptedWmk = crypto_->encryptWmkWithUmk(wmk, umk);
    member.wmkVersion = version;
    member.joinedAt = workspace_dates::nowMillis();
    member.isApproved = true;
    auto fields = member.toMap();
    fields["joinToken"] = WorkspaceCryptoService::joinToken(inviteCode);

    FirestoreBatch batch;
    batch.create(memberDoc(id, user.uid), std::move(fields)); // never over an existing membership
    // The increment is applied by the server to the stored number, so two people joining at once
    // are both counted: 3 becomes 5, whichever commit comes first. In the same batch as the member
    // document, it cannot count a join that was refused.
    batch.update(workspaceDoc(id), {{"memberCount", FirestoreValue::increment(std::int64_t{1})}});
    try {
        db_->commit(batch);
    } catch (const FirestoreError& e) {
        if (e.status() == "ALREADY_EXISTS") throw WorkspaceOperationError("ui.workspace_repository.vous_etes_deja_membre_de");
        throw;
    }
    // Read after the commit so that the returned model includes the new member in its count.
    auto model = getWorkspace(id);
    if (!model) throw WorkspaceOperationError("ui.workspace_repository.workspace_introuvable");
    writeAuditLog(user.uid, WorkspaceAuditEvent::memberJoined(user.email), wmk, id);
    log("Membre " + user.uid + " a rejoint le workspace " + id);
    return *model;
}

std::optional<WorkspaceModel> WorkspaceRepository::getWorkspace(const std::string& workspaceId) {
    const auto doc = db_->get(workspaceDoc(workspaceId));
    if (!doc.exists) return std::nullopt;
    return WorkspaceModel::fromMap(workspaceId, doc.fields);
}

std::optional<WorkspaceMember> WorkspaceRepository::getMember(const std::string& workspaceId, const std::string& uid) {
    const auto doc = db_->get(memberDoc(workspaceId, uid));
    if (!doc.exists) return std::nullopt;
    return WorkspaceMember::fromMap(doc.fields);
}

// The returned text is still wrapped; opening it is left to the caller. A missing record and one
// without a string key both give nullopt.
std::optional<std::string> WorkspaceRepository::getTransitionKey(std::int64_t version, const std::string& workspaceId) {
    const auto doc = db_->get(workspaceDoc(workspaceId) + "/rotations/" + std::to_string(version));
    if (!doc.exists) return std::nullopt;
    const auto wrapped = doc.field("encryptedWmk");
    if (!wrapped || wrapped->type() != FirestoreValue::Type::String) return std::nullopt;
    return wrapped->asString();
}

// The wrapped copy and its version change in one update, so a reader never sees a new key labelled
// with the old version.
void WorkspaceRepository::updateMemberWmk(const std::string& wrappedWmk, const std::string& uid, std::int64_t version,
                                          const std::string& workspaceId) {
    db_->update(memberDoc(workspaceId, uid), {{"encryptedWmk", wrappedWmk}, {"wmkVersion", version}});
}

// The caller must tell a new bundle from a replaced one, since set accepts both. Saving an
// existing bundle with isUpdate false would turn a count of 4 into 5 although no bundle was added.
void WorkspaceRepository::saveBundle(const EncryptedWorkspaceBundle& bundle, const std::string& workspaceId, bool isUpdate,
                                     std::optional<FirestorePrecondition> precondition) {
    FirestoreBatch batch;
    batch.set(workspaceDoc(workspaceId) + "/bundles/" + bundle.bundleId, bundle.toMap());
    if (precondition) batch.onlyIf(*precondition);
    // The counter shares the bundle's commit, so a precondition that fails leaves the count as it
    // was.
    if (!isUpdate) batch.update(workspaceDoc(workspaceId), {{"bundleCount", FirestoreValue::increment(std::int64_t{1})}});
    db_->commit(batch);
    log("Bundle " + bundle.bundleId + " enregistré dans " + workspaceId + " (isUpdate: " + (isUpdate ? "true" : "false") + ")");
}

// A directory is written whole, and unlike a bundle it has no counter on the workspace document to
// keep in step.
void WorkspaceRepository::saveDirectory(const TarnwickWorkspaceDirectory& directory, const std::string& workspaceId,
                                        std::optional<FirestorePrecondition> precondition) {
    FirestoreBatch batch;
    batch.set(workspaceDoc(workspaceId) + "/directories/" + directory.id, directory.toMap());
    if (precondition) batch.onlyIf(*precondition);
    db_->commit(batch);
    log("Dossier " + directory.id + " enregistré dans " + workspaceId);
}

// The operation being recorded has already been committed, so a failure here is logged and goes no
// further. The final catch is needed because an exception leaving a noexcept function ends the
// program.
void WorkspaceRepository::writeAuditLogEntry(const std::string& actorUid, const std::string& encryptedAction,
                                             const std::string& workspaceId) noexcept {
    try {
        FirestoreBatch batch;
        batch.create(workspaceDoc(workspaceId) + "/auditLog/" + newId_(),
                     {{"actorUid", actorUid},
                      {"encryptedAction", encryptedAction},
                      {"timestamp", FirestoreValue::serverTimestamp()}});
        db_->commit(batch);
    } catch (const std::exception& e) {
        log(std::string("Erreur writeAuditLogEntry: ") + e.what());
    } catch (...) {
        log("Erreur writeAuditLogEntry: inconnue");
    }
}

void WorkspaceRepository::writeAuditLog(const std::string& actorUid, const WorkspaceAuditEvent& event,
                                        const SecretBytes& wmk, const std::string& workspaceId) noexcept {
    try {
        // Encoding and encryption run while the arguments are evaluated, before writeAuditLogEntry
        // has its own guard; this try covers them.
        writeAuditLogEntry(actorUid, crypto_->encryptWithWmk(event.encode(), wmk), workspaceId);
    } catch (const std::exception& e) {
        log(std::string("Erreur journal d'audit: ") + e.what());
    } catch (...) {
        log("Erreur journal d'audit: inconnue");
    }
}

// The deletions are separate commits, so their order decides what an interrupted run leaves
// behind. The invitation goes first, which stops its code from finding the workspace, and the
// caller's own membership goes last, after everything else handled here.
void WorkspaceRepository::deleteWorkspace(const std::string& uid, const std::string& workspaceId) {
    const auto doc = db_->get(workspaceDoc(workspaceId));
    // The hash must be read before the workspace document is removed, because it is the link from
    // the workspace to its invitation.
    if (const auto hash = doc.field("inviteCodeHash"); hash && hash->type() == FirestoreValue::Type::String) {
        db_->remove(inviteDoc(hash->asString()));
    }
    deleteSubcollection(workspaceId, "bundles");
    deleteSubcollection(workspaceId, "directories");
    deleteSubcollection(workspaceId, "rotations");
    db_->remove(workspaceDoc(workspaceId));
    deleteSubcollection(workspaceId, "members", uid);
    db_->remove(memberDoc(workspaceId, uid));
    log("Workspace " + workspaceId + " dissous");
}

// Each round runs the same query from the start, since the documents of the previous round are
// gone. If the page held 100 documents, 250 of them would take rounds of 100, 100 and 50.
void WorkspaceRepository::deleteSubcollection(const std::string& workspaceId, const std::string& name,
                                              const std::optional<std::string>& exceptUid) {
    const auto query = FirestoreQuery::collection(workspaceDoc(workspaceId) + "/" + name).limitedTo(kDeletePage);
    while (true) {
        const auto page = db_->query(query);
        if (page.empty()) return;
        FirestoreBatch batch;
        for (const auto& d : page) {
            if (!exceptUid || d.id() != *exceptUid) batch.remove(d.path);
        }
        // A page that holds only the spared member leaves nothing to remove. Without this exit a
        // page size of one would repeat for ever.
        if (batch.empty()) return;
        db_->commit(batch);
        // The page is measured, not the batch: a full page containing the spared member removes
        // one document fewer, yet more may follow.
        if (page.size() < static_cast<std::size_t>(kDeletePage)) return;
    }
}

} // namespace tw
