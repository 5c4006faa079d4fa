/*
 * Stores shared workspaces in Firestore: a workspace document with members, bundles, directories,
 * rotations and an audit log beneath it, and a separate invitation document found by the hash of
 * its code. Content is encrypted under a workspace key, which is itself written only in wrapped
 * form: for a member, for an invitation code, or under a neighbouring key version. Revoking a
 * member raises the key version and leaves a rotation record; keyrings are rebuilt by walking
 * those records, and older content is then moved to the active key. Writes that belong together
 * share a batch, often guarded by the update time that was read, so a concurrent change refuses
 * the batch. Audit entries follow the main commit, and a failure to write one is logged instead of
 * undoing the operation.
 */
#include "features/workspace/data/WorkspaceRepository.h"

#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "features/workspace/data/WorkspaceCryptoService.h"
#include "features/workspace/state/WorkspaceState.h"

#include <QUuid>

#include <functional>

namespace tw {

namespace {

void log(const std::string& line) { consoleLine("[WORKSPACE] " + line); }

} // namespace

namespace {
// Keeps the pairs in their order; an empty list gives the translation no arguments.
TranslationArgs toArgs(const std::vector<std::pair<std::string, std::string>>& args) {
    TranslationArgs out;
    for (const auto& [k, v] : args) out.emplace_back(QString::fromStdString(k), QString::fromStdString(v));
    return out;
}
} // namespace

// The text is translated at construction, so what() keeps the wording of that moment while key_
// keeps the key. The base is initialised before key_, so key is still whole when it is translated
// and is moved only afterwards.
WorkspaceOperationError::WorkspaceOperationError(std::string key, std::vector<std::pair<std::string, std::string>> args)
    : std::runtime_error(translate(QString::fromStdString(key), toArgs(args)).toStdString()), key_(std::move(key)) {}

WorkspaceRepository::WorkspaceRepository(std::shared_ptr<FirestoreClient> db,
                                         std::shared_ptr<const WorkspaceCryptoService> crypto, WorkspaceUserSource user,
                                         std::function<std::string()> newId)
    : db_(std::move(db)), crypto_(std::move(crypto)), user_(std::move(user)), newId_(std::move(newId)) {
    // A caller's generator is kept; without one, ids are random UUIDs. The braces are dropped
    // because ids become part of document paths.
    if (!newId_) newId_ = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); };
}

std::string WorkspaceRepository::workspaceDoc(const std::string& workspaceId) { return "workspaces/" + workspaceId; }

std::string WorkspaceRepository::memberDoc(const std::string& workspaceId, const std::string& uid) {
    return "workspaces/" + workspaceId + "/members/" + uid;
}

std::string WorkspaceRepository::inviteDoc(const std::string& inviteHash) { return "workspaceInvites/" + inviteHash; }

// keyVersion must be the version of the key wrapped in transportEncryptedWmk: joinWorkspace copies
// it into the new member's record, and reachKeys later files the member's key under that number.
FirestoreFields WorkspaceRepository::inviteData(const std::string& createdBy, const FirestoreTimestamp& expiry,
                                                const std::string& transportEncryptedWmk, std::int64_t keyVersion,
                                                const std::string& workspaceId) {
    return {{"workspaceId", workspaceId},
            {"transportEncryptedWmk", transportEncryptedWmk},
            {"wmkVersion", keyVersion},
            {"expiry", expiry},
            {"createdBy", createdBy}};
}

// A missing source, a source that gives no user and a user with an empty uid all end in the same
// error. An empty uid must not pass, since it would become the last segment of a member path.
WorkspaceUser WorkspaceRepository::requireUser() const {
    auto user = user_ ? user_() : std::nullopt;
    if (!user || user->uid.empty()) throw WorkspaceOperationError("ui.workspace_repository.workspace_utilisateur_non_connecte");
    return *user;
}

// All encryption comes before the commit, so a failure there leaves nothing stored. The workspace,
// its owner's membership and the invitation then land in one batch, so none of them exists without
// the others.
WorkspaceModel WorkspaceRepository::createWorkspace(const std::string& name, const std::optional<std::string>& description,
                                                    const std::string& inviteCode, const FirestoreTimestamp& expiry,
                                                    const SecretBytes& umk) {
    const auto user = requireUser();
    const std::string id = newId_();
    const auto wmk = crypto_->generateWmk();

    WorkspaceModel model;
    model.id = id;
    model.encryptedName = crypto_->encryptWithWmk(name, wmk);
    // A missing and an empty description are treated alike: the field stays unset instead of
    // holding an encrypted empty text.
    if (description && !description->empty()) model.encryptedDescription = crypto_->encryptWithWmk(*description, wmk);
    const auto ownerCopy = crypto_->encryptWmkWithUmk(wmk, umk);
    // The workspace id goes into the wrapping along with the code, so joinWorkspace has to pass
    // the same id to unwrap the key.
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
    // The first key is version 1, the same number given to the invitation below. No rotation leads
    // to version 1, which is why the walk back in reachKeys stops there.
    owner.wmkVersion = 1;
    owner.joinedAt = model.createdAt;
    owner.isApproved = true;

    auto workspaceFields = model.toMap();
    // Added to the stored map by hand, so the returned model does not carry it.
    workspaceFields["inviteJoinHash"] = WorkspaceCryptoService::inviteJoinHash(inviteCode);
    FirestoreBatch batch;
    // These are creates, not sets: if the id or the invitation hash is already taken, the whole
    // batch is refused and nothing gets overwritten.
    batch.create(workspaceDoc(id), std::move(workspaceFields));
    batch.create(memberDoc(id, user.uid), owner.toMap());
    batch.create(inviteDoc(hash), inviteData(user.uid, expiry, transport, 1, id));
    db_->commit(batch);

    writeAuditLog(user.uid, WorkspaceAuditEvent::workspaceCreated(name), wmk, id);
    log("Workspace " + id + " créé");
    return model;
}

// Checks the invitation, its expiry and any existing membership before touching a key. It then
// unwraps the workspace key with the code and wraps it again under the user's umk, so later
// openings need the umk and not the code.
WorkspaceModel WorkspaceRepository::joinWorkspace(const std::string& inviteCode, const SecretBytes& umk) {
    const auto user = requireUser();
    const auto invite = db_->get(inviteDoc(WorkspaceCryptoService::hashInviteCode(inviteCode)));
    if (!invite.exists || invite.fields.empty()) throw WorkspaceOperationError("ui.workspace_repository.code_d_invitation_invalide_ou");
    const auto workspaceId = invite.field("workspaceId");
    // A missing, wrongly typed or empty id gets the same error as an unknown code.
    if (!workspaceId || workspaceId->type() != FirestoreValue::Type::String || workspaceId->asString().empty()) {
        throw WorkspaceOperationError("ui.workspace_repository.code_d_invitation_invalide_ou");
    }
    const std::string id = workspaceId->asString();
    // an invitation without an expiry is refused: none is ever valid for ever
    const auto expiry = invite.field("expiry");
    // The comparison is strict: a code expiring at 12:00:00 is still accepted at exactly 12:00:00
    // and refused from the next instant.
    if (!expiry || expiry->type() != FirestoreValue::Type::Timestamp || FirestoreTimestamp::now() > expiry->asTimestamp()) {
        throw WorkspaceOperationError("ui.workspace_repository.ce_code_d_invitation_a");
    }
    // This read gives the clear error in the ordinary case. A join that slips in between here and
    // the commit is caught by the create in the batch, and ends in the same message.
    if (getMember(id, user.uid)) throw WorkspaceOperationError("ui.workspace_repository.vous_etes_deja_membre_de");
    const auto transport = invite.field("transportEncryptedWmk");
    if (!transport || transport->type() != FirestoreValue::Type::String) {
        throw WorkspaceOperationError("ui.workspace_repository.aucune_cle_de_transport_disponible");
    }
    const auto wmk = crypto_->decryptWmkWithTransportKey(transport->asString(), inviteCode, id);
    // An invitation without an integer version is taken to wrap the first key.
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
    // Derived from the code and stored beside the member's own fields, while the workspace
    // document holds inviteJoinHash for the same code.
    fields["joinToken"] = WorkspaceCryptoService::joinToken(inviteCode);

    FirestoreBatch batch;
    batch.create(memberDoc(id, user.uid), std::move(fields)); // never over an existing membership
    // The server applies the increment, so two people joining at once are both counted without
    // either reading the old value.
    batch.update(workspaceDoc(id), {{"memberCount", FirestoreValue::increment(std::int64_t{1})}});
    try {
        db_->commit(batch);
    } catch (const FirestoreError& e) {
        if (e.status() == "ALREADY_EXISTS") throw WorkspaceOperationError("ui.workspace_repository.vous_etes_deja_membre_de");
        throw;
    }
    // Read after the commit, so the returned model already shows the raised member count.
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

// Records are named after the version they lead to: rotations/4 holds key 4 wrapped under key 3. A
// missing record and a record without a string key both give nullopt, so the caller can't tell
// them apart.
std::optional<std::string> WorkspaceRepository::getTransitionKey(std::int64_t version, const std::string& workspaceId) {
    const auto doc = db_->get(workspaceDoc(workspaceId) + "/rotations/" + std::to_string(version));
    if (!doc.exists) return std::nullopt;
    const auto wrapped = doc.field("encryptedWmk");
    if (!wrapped || wrapped->type() != FirestoreValue::Type::String) return std::nullopt;
    return wrapped->asString();
}

// Key and version go in one update because reachKeys files the decrypted key under the stored
// number; if only one changed, the keyring would hold a key under the wrong version.
void WorkspaceRepository::updateMemberWmk(const std::string& wrappedWmk, const std::string& uid, std::int64_t version,
                                          const std::string& workspaceId) {
    db_->update(memberDoc(workspaceId, uid), {{"encryptedWmk", wrappedWmk}, {"wmkVersion", version}});
}

// isUpdate decides only whether bundleCount goes up; the bundle document is replaced in both
// cases. Passing false for a bundle that already exists would count it twice.
void WorkspaceRepository::saveBundle(const EncryptedWorkspaceBundle& bundle, const std::string& workspaceId, bool isUpdate,
                                     std::optional<FirestorePrecondition> precondition) {
    FirestoreBatch batch;
    batch.set(workspaceDoc(workspaceId) + "/bundles/" + bundle.bundleId, bundle.toMap());
    // Has to come straight after the set and before the counter update, so that it guards the
    // bundle document and not the workspace document.
    if (precondition) batch.onlyIf(*precondition);
    if (!isUpdate) batch.update(workspaceDoc(workspaceId), {{"bundleCount", FirestoreValue::increment(std::int64_t{1})}});
    db_->commit(batch);
    log("Bundle " + bundle.bundleId + " enregistré dans " + workspaceId + " (isUpdate: " + (isUpdate ? "true" : "false") + ")");
}

// Replaces the whole directory document. Unlike saveBundle it keeps no counter, so new and
// existing directories take the same path.
void WorkspaceRepository::saveDirectory(const TarnwickWorkspaceDirectory& directory, const std::string& workspaceId,
                                        std::optional<FirestorePrecondition> precondition) {
    FirestoreBatch batch;
    batch.set(workspaceDoc(workspaceId) + "/directories/" + directory.id, directory.toMap());
    if (precondition) batch.onlyIf(*precondition);
    db_->commit(batch);
    log("Dossier " + directory.id + " enregistré dans " + workspaceId);
}

// Expects an action that is already encrypted. The entry gets a fresh id and is created, so it
// can't replace an earlier one, and its time comes from the server, not from the device's clock.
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

// Encrypts the event, then hands it to writeAuditLogEntry. The try block here is needed as well as
// the one there: encryption can throw before that method is entered, and an exception leaving a
// noexcept function ends the program.
void WorkspaceRepository::writeAuditLog(const std::string& actorUid, const WorkspaceAuditEvent& event,
                                        const SecretBytes& wmk, const std::string& workspaceId) noexcept {
    try {
        writeAuditLogEntry(actorUid, crypto_->encryptWithWmk(event.encode(), wmk), workspaceId);
    } catch (const std::exception& e) {
        log(std::string("Erreur journal d'audit: ") + e.what());
    } catch (...) {
        log("Erreur journal d'audit: inconnue");
    }
}

// Firestore does not delete subcollections along with their parent, so they are emptied one by
// one. If the workspace document is already gone, the marking step is skipped and the cleanup
// still runs.
void WorkspaceRepository::deleteWorkspace(const std::string& uid, const std::string& workspaceId) {
    // The workspace and the caller's member document go last, together: until
    // then the workspace stays listed and the caller keeps the owner's rights,
    // so a dissolution cut anywhere is finished by starting it again.
    const auto doc = db_->get(workspaceDoc(workspaceId));
    if (doc.exists) {
        FirestoreBatch start;
        // the mark lets the owner delete the other members and refuses new joins and proofs
        const auto mark = doc.field("dissolving");
        // A missing or non-boolean mark counts as not set. When it is already true, as on a
        // restart, it isn't written again.
        if (!mark || mark->type() != FirestoreValue::Type::Boolean || !mark->asBool()) {
            start.update(workspaceDoc(workspaceId), {{"dissolving", true}});
        }
        // Without this document joinWorkspace finds nothing under the code, so the invitation
        // stops working before the content is deleted.
        if (const auto hash = doc.field("inviteCodeHash"); hash && hash->type() == FirestoreValue::Type::String) {
            start.remove(inviteDoc(hash->asString()));
        }
        if (!start.empty()) db_->commit(start);
    }
    deleteSubcollection(workspaceId, "bundles");
    deleteSubcollection(workspaceId, "directories");
    deleteSubcollection(workspaceId, "rotations");
    // The caller's own membership is spared here and removed in the last batch with the workspace.
    deleteSubcollection(workspaceId, "members", uid);
    FirestoreBatch last;
    last.remove(memberDoc(workspaceId, uid));
    last.remove(workspaceDoc(workspaceId));
    db_->commit(last);
    log("Workspace " + workspaceId + " dissous");
}

// Deletes page by page. Each round runs the same query from the start, since the documents of the
// previous page are gone; no cursor is needed. A full page leads to another query, even if that
// one comes back empty, while a shorter page ends the work.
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
        // Reached when the spared member is all that is left, so there is nothing to commit.
        if (batch.empty()) return;
        db_->commit(batch);
        if (page.size() < static_cast<std::size_t>(kDeletePage)) return;
    }
}

// ---- keys and rotations ----

std::optional<WorkspaceRepository::Rotation> WorkspaceRepository::getRotation(std::int64_t version,
                                                                              const std::string& workspaceId) {
    // Reads the same record as getTransitionKey but also brings back the link to the key before
    // it. A missing link is no failure: the field stays empty and the key itself is still
    // returned.
    const auto doc = db_->get(workspaceDoc(workspaceId) + "/rotations/" + std::to_string(version));
    if (!doc.exists) return std::nullopt;
    const auto wrapped = doc.field("encryptedWmk");
    if (!wrapped || wrapped->type() != FirestoreValue::Type::String) return std::nullopt;
    Rotation r{wrapped->asString(), std::nullopt};
    if (const auto prev = doc.field("previousEncryptedWmk"); prev && prev->type() == FirestoreValue::Type::String) {
        r.previousEncryptedWmk = prev->asString();
    }
    return r;
}

// Builds a keyring from the one key the member's record holds. For a member at version 3 and a
// target of 5, key 3 is unwrapped with the umk, rotations 4 and 5 give keys 4 and 5, and then
// rotation 3 gives key 2 and rotation 2 gives key 1. The active version ends at 5.
WorkspaceKeyring WorkspaceRepository::reachKeys(const std::string& workspaceId, const WorkspaceMember& member,
                                                const SecretBytes& umk, std::int64_t targetVersion, bool strict) {
    WorkspaceKeyring ring;
    try {
        ring.keys[member.wmkVersion] = crypto_->decryptWmkWithUmk(member.encryptedWmk, umk);
    } catch (const WorkspaceDecryptionException&) {
        // A strict caller is told that the umk doesn't match this membership; otherwise the
        // decryption error is passed on unchanged.
        if (strict) throw WorkspaceOperationError("ui.workspace_provider.identity_mismatch");
        throw;
    }
    ring.activeVersion = member.wmkVersion;
    for (std::int64_t v = member.wmkVersion + 1; v <= targetVersion; ++v) {
        const auto rotation = getRotation(v, workspaceId);
        if (!rotation) {
            if (strict) throw WorkspaceOperationError("ui.workspace_provider.cle_de_transition_manquante_pour", {{"v", std::to_string(v)}});
            continue; // the list goes on with the key it has
        }
        // Rotation v wraps key v under key v - 1, so keys can only be gained in ascending order.
        ring.keys[v] = crypto_->decryptWmkWithUmk(rotation->encryptedWmk, ring.keys.at(v - 1));
        ring.activeVersion = v;
    }
    // back through the previous keys the records carry (older clients' records lack them)
    for (std::int64_t v = member.wmkVersion; v > 1; --v) {
        // Starts at the member's own version, whose key is known from the first step. It stops at
        // the first gap, because each older key can be unwrapped only with the one after it.
        // Failing here costs access to older content but leaves the newer keys usable, so it is
        // logged and not thrown.
        const auto rotation = getRotation(v, workspaceId);
        if (!rotation || !rotation->previousEncryptedWmk) break;
        try {
            // Must derive the link key exactly as revokeMember does when it writes
            // previousEncryptedWmk.
            ring.keys[v - 1] = crypto_->decryptWmkWithUmk(*rotation->previousEncryptedWmk,
                                                          WorkspaceCryptoService::rotationLinkKey(ring.keys.at(v)));
        } catch (const std::exception& e) {
            log(std::string("Clé précédente illisible (v") + std::to_string(v - 1) + "): " + e.what());
            break;
        }
    }
    return ring;
}

// Extends a copy of the keyring up to the version now stored in the workspace; the caller's
// keyring stays as it was. With active version 4 and a workspace at 6, it reads rotations 5 and 6.
// If the keyring is already current, no rotation is read. Any gap throws, so a returned ring
// reaches the stored version.
WorkspaceKeyring WorkspaceRepository::catchUp(const std::string& workspaceId, const WorkspaceKeyring& keyring) {
    const auto workspace = getWorkspace(workspaceId);
    if (!workspace) throw WorkspaceOperationError("ui.workspace_provider.workspace_introuvable");
    WorkspaceKeyring ring = keyring;
    for (std::int64_t v = ring.activeVersion + 1; v <= workspace->wmkVersion; ++v) {
        const auto rotation = getRotation(v, workspaceId);
        if (!rotation) throw WorkspaceOperationError("ui.workspace_provider.cle_de_transition_manquante_pour", {{"v", std::to_string(v)}});
        ring.keys[v] = crypto_->decryptWmkWithUmk(rotation->encryptedWmk, ring.keys.at(v - 1));
        ring.activeVersion = v;
    }
    return ring;
}

// Removes a member and moves the workspace to a new key in a single batch: the membership, the
// invitation, the workspace fields, the caller's key copy and the rotation record change together
// or not at all. Bundles, directories and audit entries are not touched; reencrypt handles those.
WorkspaceKeyring WorkspaceRepository::revokeMember(const std::string& callerUid, const SecretBytes& umk,
                                                   const std::string& memberUid, const WorkspaceKeyring& keyring,
                                                   const std::string& workspaceId) {
    const auto newWmk = crypto_->generateWmk();
    const auto doc = db_->get(workspaceDoc(workspaceId));
    if (!doc.exists) throw WorkspaceOperationError("ui.workspace_repository.workspace_introuvable");
    const auto workspace = WorkspaceModel::fromMap(workspaceId, doc.fields);
    const std::int64_t v = workspace.wmkVersion;
    // The caller must hold the key of the version stored right now. A keyring that lags behind is
    // refused here, before anything is written, and has to go through catchUp first.
    const auto* current = keyring.find(v);
    if (!current) throw WorkspaceOperationError("ui.workspace_provider.cle_perimee");

    // The forward link: a member who holds key v unwraps key v + 1 from it, so the other members'
    // records need no rewriting here.
    const auto rotationCopy = crypto_->encryptWmkWithUmk(newWmk, *current);
    // The backward link: whoever holds only the new key can still reach the older ones, and with
    // them content not yet re-encrypted.
    const auto previousCopy = crypto_->encryptWmkWithUmk(*current, WorkspaceCryptoService::rotationLinkKey(newWmk));
    // The name and description are encrypted anew at once, so the workspace document's own texts
    // match the version number it will carry.
    const auto newName = crypto_->encryptWithWmk(crypto_->decryptWithWmk(workspace.encryptedName, *current), newWmk);
    std::optional<std::string> newDescription;
    if (workspace.encryptedDescription && !workspace.encryptedDescription->empty()) {
        newDescription = crypto_->encryptWithWmk(crypto_->decryptWithWmk(*workspace.encryptedDescription, *current), newWmk);
    }
    const auto callerCopy = crypto_->encryptWmkWithUmk(newWmk, umk);

    FirestoreBatch batch;
    // Without this condition, removing a member who is already gone would succeed and memberCount
    // would still drop by one.
    batch.remove(memberDoc(workspaceId, memberUid)).onlyIf(FirestorePrecondition::mustExist(true));
    // The invitation wraps the old key under the old version, so it goes with the rotation; the
    // update below also clears the four invitation fields to null.
    if (workspace.inviteCodeHash && !workspace.inviteCodeHash->empty()) batch.remove(inviteDoc(*workspace.inviteCodeHash));
    FirestoreFields update{{"encryptedName", newName},
                           {"wmkVersion", v + 1},
                           {"memberCount", FirestoreValue::increment(std::int64_t{-1})},
                           {"inviteCodeHash", FirestoreValue()},
                           {"inviteJoinHash", FirestoreValue()},
                           {"inviteCodeExpiry", FirestoreValue()},
                           {"transportEncryptedWmk", FirestoreValue()}};
    if (newDescription) update["encryptedDescription"] = *newDescription;
    batch.update(workspaceDoc(workspaceId), std::move(update));
    // two revocations at once: only the one that read this version lands
    if (doc.updateTime) batch.onlyIf(FirestorePrecondition::lastUpdatedAt(*doc.updateTime));
    // The caller's record jumps straight to the new version, wrapped under the umk, so reachKeys
    // needs no rotation to open it.
    batch.update(memberDoc(workspaceId, callerUid), {{"encryptedWmk", callerCopy}, {"wmkVersion", v + 1}});
    // Named after the new version: revoking at version 3 creates rotations/4 with fromVersion 3
    // and toVersion 4. As a create, it can't replace an existing link in the chain.
    batch.create(workspaceDoc(workspaceId) + "/rotations/" + std::to_string(v + 1),
                 {{"fromVersion", v}, {"toVersion", v + 1}, {"encryptedWmk", rotationCopy},
                  {"previousEncryptedWmk", previousCopy}});
    db_->commit(batch);

    // Older keys stay in the returned ring because existing content is still encrypted under them.
    WorkspaceKeyring ring = keyring;
    ring.keys[v + 1] = newWmk;
    ring.activeVersion = v + 1;
    writeAuditLog(callerUid, WorkspaceAuditEvent::memberRevoked(memberUid, v, v + 1), newWmk, workspaceId);
    log("Membre " + memberUid + " révoqué. WMK pivotée de v" + std::to_string(v) + " à v" + std::to_string(v + 1) + ".");
    return ring;
}

namespace {

// A write planned while reading and sent later. updateTime is that of the document as read and
// becomes the precondition, add puts the write into a batch, and bytes is an estimate used to
// group writes.
struct PendingWrite {
    FirestoreTimestamp updateTime;
    std::function<void(FirestoreBatch&)> add;
    std::size_t bytes = 0;
};

// An estimate, not the exact encoded size: each field counts its name plus 16, and strings add
// their length. An encryptedAction of 100 bytes gives 15 + 16 + 100 = 131. Values of other types
// count only the flat 16.
std::size_t fieldsSize(const FirestoreFields& fields) {
    std::size_t n = 0;
    for (const auto& [k, v] : fields) {
        n += k.size() + 16;
        if (v.type() == FirestoreValue::Type::String) n += v.asString().size();
    }
    return n;
}

} // namespace

// Stops at the first sign of an older key. Documents that can't be parsed are passed over and do
// not by themselves ask for a re-encryption.
bool WorkspaceRepository::needsReencryption(const std::string& workspaceId, const WorkspaceKeyring& keyring) {
    // a cheap look: the bundles' labels, then whether a folder or an entry opens only with an older key
    for (const auto& d : db_->list(workspaceDoc(workspaceId) + "/bundles")) {
        try {
            const auto b = EncryptedWorkspaceBundle::fromMap(d.fields);
            if (b.wmkVersion != keyring.activeVersion) return true;
        } catch (const std::exception&) {
        }
    }
    // For directories and audit entries the test is to decrypt with the active key alone; a
    // decryption failure is the answer, not an error.
    const auto& active = keyring.active();
    for (const auto& d : db_->list(workspaceDoc(workspaceId) + "/directories")) {
        try {
            const auto dir = TarnwickWorkspaceDirectory::fromMap(d.fields, d.id());
            if (dir.encryptedMetadata.empty()) continue;
            crypto_->decryptWithWmk(dir.encryptedMetadata, active);
        } catch (const WorkspaceDecryptionException&) {
            return true;
        } catch (const std::exception&) {
        }
    }
    for (const auto& d : db_->list(workspaceDoc(workspaceId) + "/auditLog")) {
        try {
            const auto e = WorkspaceAuditEntry::fromMap(d.id(), d.fields);
            if (e.encryptedAction.empty()) continue;
            crypto_->decryptWithWmk(e.encryptedAction, active);
        } catch (const WorkspaceDecryptionException&) {
            return true;
        } catch (const std::exception&) {
        }
    }
    return false;
}

// Brings bundles, directories and audit entries to the active key. Each collection is read, its
// needed writes are planned, and they are committed in batches bounded by maxWrites and maxBytes.
// It can be run again after an interruption, because documents already on the active key plan no
// write.
WorkspaceRepository::Reencryption WorkspaceRepository::reencrypt(const std::string& workspaceId,
                                                                 const WorkspaceKeyring& keyring,
                                                                 std::size_t maxWrites, std::size_t maxBytes) {
    Reencryption report;
    const auto& active = keyring.active();
    const std::int64_t activeVersion = keyring.activeVersion;

    // One pass over a collection; a refused batch makes the caller read again.
    auto pass = [&](const std::string& name,
                    const std::function<std::optional<PendingWrite>(const FirestoreDocument&)>& plan) -> bool {
        std::vector<PendingWrite> pending;
        for (const auto& d : db_->list(workspaceDoc(workspaceId) + "/" + name)) {
            // Without an update time the write could not be guarded against a concurrent change,
            // so the document is left out.
            if (!d.updateTime) continue;
            try {
                if (auto w = plan(d)) pending.push_back(std::move(*w));
            } catch (const WorkspaceDecryptionException&) {
                log("Élément illisible laissé tel quel: " + d.path);
            } catch (const std::exception& e) {
                log("Élément ignoré " + d.path + ": " + e.what());
            }
        }
        std::size_t i = 0;
        while (i < pending.size()) {
            FirestoreBatch batch;
            std::size_t writes = 0, bytes = 0;
            // The first write is accepted whatever its size, or a document larger than maxBytes
            // would block the loop for good. With a limit of 1000 and sizes 600, 300 and 200, the
            // first batch takes 900 and the third write opens the next one.
            while (i < pending.size() && writes < maxWrites && (writes == 0 || bytes + pending[i].bytes <= maxBytes)) {
                pending[i].add(batch);
                batch.onlyIf(FirestorePrecondition::lastUpdatedAt(pending[i].updateTime));
                bytes += pending[i].bytes;
                ++writes;
                ++i;
            }
            try {
                db_->commit(batch);
            } catch (const FirestoreError& e) {
                // NOT_FOUND covers a document deleted since it was listed. Other errors are not
                // cured by reading again and go to the caller.
                if (e.status() == "FAILED_PRECONDITION" || e.status() == "NOT_FOUND") return false; // changed meanwhile
                throw;
            }
            // Counted only after a successful commit, and kept across repeated passes.
            report.written += writes;
            ++report.batches;
        }
        return true;
    };

    auto bundles = [&](const FirestoreDocument& d) -> std::optional<PendingWrite> {
        auto b = EncryptedWorkspaceBundle::fromMap(d.fields);
        auto [plain, used] = keyring.decryptBundle(*crypto_, b);
        // Both have to match: a bundle already encrypted with the active key but labelled with
        // another version still needs its label written.
        if (used == activeVersion && b.wmkVersion == activeVersion) return std::nullopt;
        // When only the label is wrong, or there is no metadata, the stored ciphertext is kept as
        // it is.
        if (used != activeVersion && !b.encryptedMetadata.empty()) b.encryptedMetadata = crypto_->encryptWithWmk(plain.toJson(), active);
        b.wmkVersion = activeVersion;
        auto fields = b.toMap();
        // Measured before fields is moved into the closure. The closure owns its path and fields
        // because it runs after the loop over the listed documents has ended.
        const auto size = fieldsSize(fields);
        return PendingWrite{*d.updateTime,
                            [path = d.path, fields = std::move(fields)](FirestoreBatch& batch) { batch.set(path, fields); },
                            size};
    };
    // Here the key that opened the metadata decides alone, as no version label is compared.
    auto directories = [&](const FirestoreDocument& d) -> std::optional<PendingWrite> {
        auto dir = TarnwickWorkspaceDirectory::fromMap(d.fields, d.id());
        if (dir.encryptedMetadata.empty()) return std::nullopt;
        auto [plain, used] = keyring.decryptDirectory(*crypto_, dir);
        if (used == activeVersion) return std::nullopt;
        dir.encryptedMetadata = crypto_->encryptWithWmk(plain.toJson(), active);
        auto fields = dir.toMap();
        const auto size = fieldsSize(fields);
        return PendingWrite{*d.updateTime,
                            [path = d.path, fields = std::move(fields)](FirestoreBatch& batch) { batch.set(path, fields); },
                            size};
    };
    auto journal = [&](const FirestoreDocument& d) -> std::optional<PendingWrite> {
        const auto e = WorkspaceAuditEntry::fromMap(d.id(), d.fields);
        if (e.encryptedAction.empty()) return std::nullopt;
        auto [plain, used] = keyring.decryptText(*crypto_, e.encryptedAction);
        if (used == activeVersion) return std::nullopt;
        FirestoreFields fields{{"encryptedAction", crypto_->encryptWithWmk(plain, active)}};
        const auto size = fieldsSize(fields);
        // only the action changes: the actor and the time stay
        return PendingWrite{*d.updateTime,
                            [path = d.path, fields = std::move(fields)](FirestoreBatch& batch) { batch.update(path, fields); },
                            size};
    };

    // The collections are handled one after the other, each repeated until a pass meets no
    // conflict.
    for (const auto& [name, plan] : std::vector<std::pair<std::string, std::function<std::optional<PendingWrite>(const FirestoreDocument&)>>>{
             {"bundles", bundles}, {"directories", directories}, {"auditLog", journal}}) {
        int attempts = 0;
        while (!pass(name, plan)) {
            // The 20th refused pass gives up, so constant changes by others can't hold the loop
            // for ever. What was committed until then remains valid.
            if (++attempts >= 20) throw std::runtime_error("re-encryption of " + name + " kept meeting changes");
            log("Lot refusé (" + name + "), relecture");
        }
    }
    log("Rechiffrement de " + workspaceId + ": " + std::to_string(report.written) + " écriture(s) en " +
        std::to_string(report.batches) + " lot(s)");
    return report;
}

// The audit entry is written only after the update went through; a failed update throws before it.
void WorkspaceRepository::updateMemberRole(const std::string& callerUid, WorkspaceRole role, const std::string& memberUid,
                                           const SecretBytes& wmk, std::int64_t, const std::string& workspaceId) {
    db_->update(memberDoc(workspaceId, memberUid), {{"role", std::string(workspaceRoleName(role))}});
    writeAuditLog(callerUid, WorkspaceAuditEvent::roleChanged(memberUid, role), wmk, workspaceId);
}

// Replaces the workspace's invitation and returns the new code. The code itself is not stored: the
// documents get only its hashes and the key wrapped with it, so the caller has to show or keep it.
std::string WorkspaceRepository::generateNewInviteCode(const FirestoreTimestamp& expiry, const SecretBytes& wmk,
                                                       std::int64_t wmkVersion, const std::string& workspaceId) {
    const auto user = requireUser();
    const auto code = crypto_->generateInviteCode();
    const auto hash = WorkspaceCryptoService::hashInviteCode(code);
    const auto transport = crypto_->encryptWmkWithTransportKey(wmk, code, workspaceId);
    const auto doc = db_->get(workspaceDoc(workspaceId));
    if (!doc.exists) throw WorkspaceOperationError("ui.workspace_repository.workspace_introuvable");
    const auto workspace = WorkspaceModel::fromMap(workspaceId, doc.fields);
    // Refuses to hand out a key that a revocation has already replaced.
    if (workspace.wmkVersion != wmkVersion) throw WorkspaceOperationError("ui.workspace_provider.cle_perimee");

    FirestoreBatch batch;
    batch.update(workspaceDoc(workspaceId), {{"inviteCodeHash", hash},
                                             {"inviteJoinHash", WorkspaceCryptoService::inviteJoinHash(code)},
                                             {"inviteCodeExpiry", expiry},
                                             {"transportEncryptedWmk", transport}});
    // Any change to the workspace since the read refuses the batch, even a join that only raised
    // memberCount. This also covers a revocation landing between the version check and the commit.
    if (doc.updateTime) batch.onlyIf(FirestorePrecondition::lastUpdatedAt(*doc.updateTime));
    // The old code stops working in the same commit that brings the new one. If both hashes were
    // equal, the removal would hit the very document that is set below.
    if (workspace.inviteCodeHash && !workspace.inviteCodeHash->empty() && *workspace.inviteCodeHash != hash) {
        batch.remove(inviteDoc(*workspace.inviteCodeHash));
    }
    // the version of the key it wraps, never a newer number read elsewhere
    batch.set(inviteDoc(hash), inviteData(user.uid, expiry, transport, wmkVersion, workspaceId));
    db_->commit(batch);
    writeAuditLog(user.uid, WorkspaceAuditEvent::inviteCodeGenerated(expiry), wmk, workspaceId);
    log("Nouveau code d'invitation généré pour " + workspaceId);
    return code;
}

// Deletes a folder but not what it contains: its proofs lose their directoryId and its direct
// subfolders their parentId, so both move to the root. Folders deeper down keep their own parent.
// auditName serves only for the audit entry.
WorkspaceRepository::DirectoryDeletion WorkspaceRepository::deleteDirectory(
    const std::string& callerUid, const std::string& directoryId, const std::string& auditName,
    const WorkspaceKeyring& keyring, const std::string& workspaceId, std::size_t maxWrites, std::size_t maxBytes) {
    // With a limit of 0 no batch could take a move or the folder's removal, and the loop would end
    // with the folder still in place.
    if (maxWrites == 0) maxWrites = 1;
    const auto& active = keyring.active();
    const std::int64_t activeVersion = keyring.activeVersion;
    const auto folderPath = workspaceDoc(workspaceId) + "/directories/" + directoryId;

    // A write refused because its document changed since read sends us back
    // to read again; what was already committed stays (proofs at the root).
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Report and moves start afresh on each attempt, since what was read before a refusal may
        // be out of date.
        DirectoryDeletion report;
        std::vector<PendingWrite> moves;
        for (const auto& d : db_->list(workspaceDoc(workspaceId) + "/bundles")) {
            if (!d.updateTime) continue;
            try {
                auto b = EncryptedWorkspaceBundle::fromMap(d.fields);
                if (b.encryptedMetadata.empty()) continue;
                // A proof's folder is known only from its encrypted metadata, so all bundles are
                // listed and decrypted instead of queried. The ring may open it with an older key;
                // the write below always uses the active one.
                auto plain = keyring.decryptBundle(*crypto_, b).first;
                if (plain.directoryId != directoryId) continue;
                plain.directoryId.reset();
                // dates and author kept; labelled with the key that encrypts it
                b.encryptedMetadata = crypto_->encryptWithWmk(plain.toJson(), active);
                b.wmkVersion = activeVersion;
                auto fields = b.toMap();
                const auto size = fieldsSize(fields);
                moves.push_back({*d.updateTime,
                                 [path = d.path, fields = std::move(fields)](FirestoreBatch& batch) { batch.set(path, fields); },
                                 size});
                ++report.proofsMoved;
            } catch (const WorkspaceDecryptionException&) {
                log("Preuve illisible laissée dans son dossier: " + d.path);
            } catch (const std::exception& e) {
                log("Preuve ignorée " + d.path + ": " + e.what());
            }
        }
        // A folder's parent is a plain field, so the children can be found by a query without
        // decrypting anything.
        const auto children = db_->query(FirestoreQuery::collection(workspaceDoc(workspaceId) + "/directories")
                                             .where("parentId", FirestoreValue(directoryId)));
        for (const auto& d : children) {
            // A folder recorded as its own parent is skipped here: it is about to be removed, not
            // moved.
            if (!d.updateTime || d.id() == directoryId) continue;
            // only the parent changes: metadata and updatedAt stay
            moves.push_back({*d.updateTime,
                             [path = d.path](FirestoreBatch& batch) { batch.update(path, {{"parentId", FirestoreValue()}}); },
                             std::size_t{32}});
            ++report.foldersMoved;
        }

        bool refused = false;
        std::size_t i = 0;
        for (;;) {
            FirestoreBatch batch;
            std::size_t writes = 0, bytes = 0;
            while (i < moves.size() && writes < maxWrites && (writes == 0 || bytes + moves[i].bytes <= maxBytes)) {
                moves[i].add(batch);
                batch.onlyIf(FirestorePrecondition::lastUpdatedAt(moves[i].updateTime));
                bytes += moves[i].bytes;
                ++writes;
                ++i;
            }
            // The folder's removal takes one write, so the final batch needs a free place. With
            // maxWrites 10 and ten moves, the first batch holds the moves and a second only the
            // removal; nine moves and the removal fit in one. Going last, the removal leaves the
            // folder in place if the work is cut short, and the deletion can be started again.
            const bool last = i == moves.size() && writes < maxWrites;
            if (last) batch.remove(folderPath);
            if (batch.empty()) break;
            try {
                db_->commit(batch);
            } catch (const FirestoreError& e) {
                // Something moved or vanished since the read. The batch had no effect, and the
                // outer loop reads everything again.
                if (e.status() == "FAILED_PRECONDITION" || e.status() == "NOT_FOUND") {
                    refused = true;
                    break;
                }
                throw;
            }
            ++report.batches;
            if (last) break;
        }
        if (refused) continue;
        // Written only once the folder's removal has been committed, so refused attempts leave no
        // audit entry.
        writeAuditLog(callerUid, WorkspaceAuditEvent::directoryDeleted(auditName), active, workspaceId);
        log("Dossier " + directoryId + " supprimé de " + workspaceId);
        return report;
    }
    // Reached after four refused attempts. This call has not removed the folder, and proofs moved
    // by earlier batches stay at the root.
    throw std::runtime_error("the folder's content kept changing");
}

} // namespace tw
