/*
 * Runs two repositories, an owner's and a joiner's, against one shared test store and checks both
 * the results and the raw documents they leave. A test first creates a workspace, which yields the
 * invitation code's documents and a workspace key wrapped for the owner; joining then uses that
 * code to wrap the same key for the second account. Seeding writes documents directly, past the
 * repository, to set up states that its calls would not produce. Where batching or order matters,
 * the recorded requests are cleared just before the call and its commits are read afterwards.
 */
#include "features/workspace/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using nlohmann::json;

class WorkspaceRepositoryTest : public test::WorkspaceSuite {
protected:
    // The base set-up runs first, then each account gets its own uid and a repository acting under
    // it. The two repositories share no object here, so what one sees of the other's work comes
    // through the store.
    void SetUp() override {
        WorkspaceSuite::SetUp();
        ownerUid = uidOf("owner");
        joinerUid = uidOf("joiner");
        owner = repo(ownerUid, "owner@example.org");
        joiner = repo(joinerUid, "joiner@example.org");
    }

    // The workspace key as the owner's member document holds it.
    SecretBytes wmkOf(const std::string& id) {
        // The result of getMember is used unchecked, so the workspace must exist and the owner
        // must still be a member. Only ownerUmk opens this copy; the joiner's copy of the same key
        // is wrapped under joinerUmk.
        return crypto.decryptWmkWithUmk(owner->getMember(id, ownerUid)->encryptedWmk, ownerUmk);
    }

    // Passes only if the call throws WorkspaceOperationError with exactly this key. The key
    // separates one refusal from another, so a call refused for the wrong reason fails too. A call
    // that returns is reported by ADD_FAILURE, and an exception of another type escapes to the
    // test framework.
    void expectRefused(const std::function<void()>& call, const std::string& key) {
        try {
            call();
            ADD_FAILURE() << "expected " << key;
        } catch (const WorkspaceOperationError& e) {
            EXPECT_EQ(e.key(), key);
        }
    }

    // Must stay declared before code, whose initialiser calls it: members are built in the order
    // of their declaration.
    WorkspaceCryptoService crypto;
    std::string ownerUid, joinerUid;
    std::shared_ptr<WorkspaceRepository> owner, joiner;
    // The framework builds a new fixture for each test, so these keys are new each time and no
    // test can open another's data.
    SecretBytes ownerUmk = randomKey(), joinerUmk = randomKey();
    const std::string code = crypto.generateInviteCode(); // one per test: the stand-in is shared
};

TEST_F(WorkspaceRepositoryTest, CreationWritesItsThreeDocumentsInTheStoredShapes) {
    const auto expiry = inSeconds(3600);
    // An empty description is treated like none, which the missing key below confirms.
    const auto model = owner->createWorkspace("Équipe", std::string(), code, expiry, ownerUmk);
    const auto stored = *raw("workspaces/" + model.id);
    EXPECT_EQ(stored.count("encryptedDescription"), 0u) << "no description, no key";
    EXPECT_EQ(stored.at("ownerId"), FirestoreValue(ownerUid));
    // Two different hashes of one code are stored. The one in inviteCodeHash is also the id of the
    // invitation document.
    EXPECT_EQ(stored.at("inviteJoinHash"), FirestoreValue(WorkspaceCryptoService::inviteJoinHash(code)));
    EXPECT_EQ(stored.at("inviteCodeHash"), FirestoreValue(WorkspaceCryptoService::hashInviteCode(code)));
    EXPECT_EQ(stored.at("wmkVersion"), FirestoreValue(1));
    EXPECT_EQ(stored.at("bundleCount"), FirestoreValue(0));
    EXPECT_EQ(stored.at("createdAt").asTimestamp().nanos % 1'000'000, 0) << "whole milliseconds";
    // Reading the stored fields back must give the returned model exactly, so the caller never
    // holds values that differ from the store. The extra inviteJoinHash key is ignored by fromMap.
    EXPECT_EQ(WorkspaceModel::fromMap(model.id, stored), model);

    const auto member = *raw("workspaces/" + model.id + "/members/" + ownerUid);
    EXPECT_EQ(member.at("role"), FirestoreValue("OWNER"));
    EXPECT_EQ(member.count("displayName"), 0u);
    EXPECT_EQ(member.count("lastActiveAt"), 0u);
    // The chain of keys is tested here: the owner's key opens the workspace key in the member
    // document, and that key opens the name.
    const auto wmk = wmkOf(model.id);
    EXPECT_EQ(crypto.decryptWithWmk(model.encryptedName, wmk), "Équipe");

    const auto invite = *raw("workspaceInvites/" + WorkspaceCryptoService::hashInviteCode(code));
    EXPECT_EQ(invite.at("workspaceId"), FirestoreValue(model.id));
    EXPECT_EQ(invite.at("expiry"), FirestoreValue(expiry));
    EXPECT_EQ(invite.at("createdBy"), FirestoreValue(ownerUid));
    // The invitation carries its own copy of the workspace key, opened with the code and the
    // workspace id together. It must be the same key as the owner's, or a joiner could read
    // nothing.
    EXPECT_EQ(crypto.decryptWmkWithTransportKey(invite.at("transportEncryptedWmk").asString(), code, model.id).bytes(),
              wmk.bytes());

    // the journal entry takes the server's time
    const auto entries = client(ownerUid)->list("workspaces/" + model.id + "/auditLog");
    ASSERT_EQ(entries.size(), 1u);
    const auto entry = WorkspaceAuditEntry::fromMap(entries[0].id(), entries[0].fields);
    EXPECT_EQ(entry.actorUid, ownerUid);
    // Equality with the document's creation time shows that the store set this value; a time taken
    // from the client's clock would not match.
    EXPECT_EQ(entries[0].fields.at("timestamp").asTimestamp(), *entries[0].createTime);
    EXPECT_EQ(WorkspaceAuditEvent::decode(crypto.decryptWithWmk(entry.encryptedAction, wmk)),
              WorkspaceAuditEvent::workspaceCreated("Équipe"));

    // A fresh code is needed because the invitation's id is the hash of its code; the first code
    // would point to the invitation written above.
    const auto described = owner->createWorkspace("B", std::string("desc"), crypto.generateInviteCode(), expiry, ownerUmk);
    EXPECT_TRUE(raw("workspaces/" + described.id)->count("encryptedDescription"));
}

TEST_F(WorkspaceRepositoryTest, JoiningGivesTheKeyAndCountsTheMemberOnce) {
    const auto created = owner->createWorkspace("W", std::nullopt, code, inSeconds(3600), ownerUmk);
    standin_->clearRequests();
    // The code is given without dashes and in lower case, as a user might type it. It must still
    // lead to the same invitation hash and open the same transport copy.
    const auto joined = joiner->joinWorkspace(QString::fromStdString(code).remove('-').toLower().toStdString(), joinerUmk);
    EXPECT_EQ(joined.id, created.id);
    // The returned model already includes the new member, 1 + 1 = 2, although the stored workspace
    // was read with 1.
    EXPECT_EQ(joined.memberCount, 2);
    // one batch: the member document only if absent (a join never overwrites), the count with it
    const auto joinCommit = commits().at(0)["body"]["writes"];
    ASSERT_EQ(joinCommit.size(), 2u);
    // If the member document already exists, this condition fails the commit, and the increment
    // beside it is dropped too. Split into two commits, a repeated join could raise the count
    // without adding anyone.
    EXPECT_EQ(joinCommit[0]["currentDocument"], json({{"exists", false}}));
    EXPECT_EQ(joinCommit[1]["updateTransforms"][0]["fieldPath"], "memberCount");
    const auto member = *joiner->getMember(created.id, joinerUid);
    EXPECT_EQ(member.role, WorkspaceRole::member);
    EXPECT_EQ(member.wmkVersion, 1);
    EXPECT_EQ(member.email, "joiner@example.org");
    // Each member holds the same workspace key, wrapped under a different personal key.
    EXPECT_EQ(crypto.decryptWmkWithUmk(member.encryptedWmk, joinerUmk).bytes(), wmkOf(created.id).bytes());
    EXPECT_EQ(raw("workspaces/" + created.id + "/members/" + joinerUid)->at("joinToken"),
              FirestoreValue(WorkspaceCryptoService::joinToken(code)));

    // a second join is refused and counts nothing
    expectRefused([&] { joiner->joinWorkspace(code, joinerUmk); }, "ui.workspace_repository.vous_etes_deja_membre_de");
    // The code is still valid, so membership is the only ground for the refusal, and the count
    // stays at 2.
    EXPECT_EQ(owner->getWorkspace(created.id)->memberCount, 2);
    // the owner is a member already
    expectRefused([&] { owner->joinWorkspace(code, ownerUmk); }, "ui.workspace_repository.vous_etes_deja_membre_de");
    // two entries: created, joined
    EXPECT_EQ(client(ownerUid)->list("workspaces/" + created.id + "/auditLog").size(), 2u);
}

TEST_F(WorkspaceRepositoryTest, JoinRefusalsInTheirOrder) {
    const auto created = owner->createWorkspace("W", std::nullopt, code, inSeconds(3600), ownerUmk);
    const std::string invitePath = "workspaceInvites/" + WorkspaceCryptoService::hashInviteCode(code);
    // Kept as the intact copy, from which every altered invitation is built and which is put back
    // before each case.
    const auto invite = *raw(invitePath);
    // Writes the invitation with some fields changed: a value replaces the field and an empty
    // optional removes its key. It always starts from the intact copy, so changes never add up
    // from one call to the next.
    const auto variant = [&](std::initializer_list<std::pair<const char*, std::optional<FirestoreValue>>> changes) {
        auto fields = invite;
        for (const auto& [k, v] : changes) {
            if (v) {
                fields[k] = *v;
            } else {
                fields.erase(k);
            }
        }
        seed(invitePath, fields);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string code;
        std::shared_ptr<WorkspaceRepository> who;
        const char* key;
    };
    // Each change sits in a function because it must run inside the loop, after the reset, and not
    // while the table is built. The owner's row proves an order: the owner is a member already,
    // yet the expiry is reported, so that check comes before the membership check. A missing or
    // malformed expiry counts as expired, never as unlimited.
    const Case cases[] = {
        {"wrong code", [] {}, "ZZZZ-ZZZZ-ZZZZ-ZZZZ", joiner, "ui.workspace_repository.code_d_invitation_invalide_ou"},
        {"no workspace id", [&] { variant({{"workspaceId", std::nullopt}}); }, code, joiner,
         "ui.workspace_repository.code_d_invitation_invalide_ou"},
        {"expired", [&] { variant({{"expiry", FirestoreValue(inSeconds(-60))}}); }, code, joiner,
         "ui.workspace_repository.ce_code_d_invitation_a"},
        {"expired, already a member: the expiry first", [&] { variant({{"expiry", FirestoreValue(inSeconds(-60))}}); },
         code, owner, "ui.workspace_repository.ce_code_d_invitation_a"},
        {"no expiry is never valid for ever", [&] { variant({{"expiry", std::nullopt}}); }, code, joiner,
         "ui.workspace_repository.ce_code_d_invitation_a"},
        {"expiry not a time-stamp", [&] { variant({{"expiry", FirestoreValue("2999-01-01")}}); }, code, joiner,
         "ui.workspace_repository.ce_code_d_invitation_a"},
        {"no transport copy", [&] { variant({{"transportEncryptedWmk", std::nullopt}}); }, code, joiner,
         "ui.workspace_repository.aucune_cle_de_transport_disponible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its altered invitation in the store. Without this reset the next
        // case could be refused for an old reason.
        seed(invitePath, invite);
        c.arrange();
        expectRefused([&] { c.who->joinWorkspace(c.code, joinerUmk); }, c.key);
        // A refused join must leave neither a member document nor a raised count; both are
        // checked, as either could be left behind alone.
        EXPECT_FALSE(raw("workspaces/" + created.id + "/members/" + joinerUid)) << "nothing written";
        EXPECT_EQ(raw("workspaces/" + created.id)->at("memberCount"), FirestoreValue(1));
    }
    seed(invitePath, invite);
    // an invitation without a key version gives version 1
    variant({{"wmkVersion", std::nullopt}});
    // This join succeeds after all the refusals, which also shows that none of them left a trace
    // that blocks a later one.
    EXPECT_EQ(joiner->joinWorkspace(code, joinerUmk).memberCount, 2);
    EXPECT_EQ(joiner->getMember(created.id, joinerUid)->wmkVersion, 1);
}

TEST_F(WorkspaceRepositoryTest, BundlesCountWhenSharedAndReadsAndUpdatesGoToTheirDocuments) {
    const auto created = owner->createWorkspace("W", std::nullopt, code, inSeconds(3600), ownerUmk);
    const auto wmk = wmkOf(created.id);
    // The joiner has to be a member before it can share, since the saves below run under its
    // account.
    joiner->joinWorkspace(code, joinerUmk);
    EncryptedWorkspaceBundle::Plain plain;
    plain.authorUid = joinerUid;
    plain.bundleId = "h1";
    plain.title = "T";
    const auto bundle = EncryptedWorkspaceBundle::createEncrypted(plain, crypto, wmk, 1);
    // The count follows share calls and not distinct documents: the first share gives 1, the
    // update leaves it at 1, and the same share again gives 2, although only one document, h1,
    // exists.
    joiner->saveBundle(bundle, created.id);
    EXPECT_EQ(owner->getWorkspace(created.id)->bundleCount, 1);
    joiner->saveBundle(bundle, created.id, true);
    EXPECT_EQ(owner->getWorkspace(created.id)->bundleCount, 1) << "an update counts nothing";
    joiner->saveBundle(bundle, created.id);
    EXPECT_EQ(owner->getWorkspace(created.id)->bundleCount, 2) << "the same bundle shared again counts again";
    EXPECT_EQ(EncryptedWorkspaceBundle::fromMap(*raw("workspaces/" + created.id + "/bundles/h1")), bundle);

    // created only if absent: a second first share is refused and counts nothing
    EncryptedWorkspaceBundle other = bundle;
    // Only the id changes and the ciphertext is kept, which is enough here because h2 is never
    // decrypted.
    other.bundleId = "h2";
    joiner->saveBundle(other, created.id, false, FirestorePrecondition::mustExist(false));
    EXPECT_THROW(joiner->saveBundle(other, created.id, false, FirestorePrecondition::mustExist(false)), FirestoreError);
    // From 2, the first share of h2 gives 3, and the refused one must not bring it to 4.
    EXPECT_EQ(owner->getWorkspace(created.id)->bundleCount, 3);

    const auto folder = TarnwickWorkspaceDirectory::createEncrypted({}, "#557A61", crypto, "f1", "Dossier", std::nullopt, wmk);
    joiner->saveDirectory(folder, created.id);
    EXPECT_EQ(raw("workspaces/" + created.id + "/directories/f1")->at("parentId"), FirestoreValue(nullptr));

    // No rotation has taken place, so there is no transition record for version 2, and the answer
    // is empty and not an error.
    EXPECT_FALSE(owner->getTransitionKey(2, created.id));
    // Stores the same key again in a newly wrapped copy. The version stays 1 and the joiner's own
    // key must still open it.
    joiner->updateMemberWmk(crypto.encryptWmkWithUmk(wmk, joinerUmk), joinerUid, 1, created.id);
    EXPECT_EQ(crypto.decryptWmkWithUmk(joiner->getMember(created.id, joinerUid)->encryptedWmk, joinerUmk).bytes(),
              wmk.bytes());
    // An unknown member also reads as empty, so callers must test the result before using it.
    EXPECT_FALSE(owner->getMember(created.id, "nobody"));
}

TEST_F(WorkspaceRepositoryTest, DissolutionDeletesInPagesOfAHundredAndKeepsTheJournal) {
    const auto created = owner->createWorkspace("W", std::nullopt, code, inSeconds(3600), ownerUmk);
    const std::string base = "workspaces/" + created.id;
    // The documents are gathered first and seeded together. They bypass the repository, so they
    // produce no commits of its own and no journal entries.
    json docs = json::object();
    for (int i = 0; i < 250; ++i) {
        // Starting at 1000 keeps the ids the same length, b1000 to b1249, so their text order is
        // also their number order.
        const std::string id = "b" + std::to_string(1000 + i);
        docs[base + "/bundles/" + id] = toRestFields(EncryptedWorkspaceBundle{id, "", joinerUid, 1, 1, 1}.toMap());
    }
    // Exactly one full page, the edge case for paging: a full page cannot show whether more
    // documents follow.
    for (int i = 0; i < 100; ++i) {
        docs[base + "/directories/d" + std::to_string(100 + i)] =
            toRestFields(TarnwickWorkspaceDirectory{"d" + std::to_string(100 + i), std::nullopt, "", 1}.toMap());
    }
    docs[base + "/rotations/2"] = toRestFields({{"fromVersion", 1}, {"toVersion", 2}, {"encryptedWmk", "x"}});
    for (const char* m : {"m1", "m2", "m3"}) {
        docs[base + "/members/" + m] = toRestFields({{"uid", m}, {"role", "MEMBER"}, {"isApproved", true}});
    }
    seedMany(docs);
    // Read before the deletion, because the entry's path is needed at the end to look it up again.
    const auto journal = client(ownerUid)->list(base + "/auditLog");
    ASSERT_EQ(journal.size(), 1u);
    // Leaves out the commits made while creating the workspace, so those read below belong to the
    // dissolution alone.
    standin_->clearRequests();

    owner->deleteWorkspace(ownerUid, created.id);

    std::vector<std::size_t> sizes;
    std::vector<std::vector<std::string>> targets;
    for (const auto& c : commits()) {
        const auto& writes = c["body"]["writes"];
        sizes.push_back(writes.size());
        targets.emplace_back();
        // Updates get a prefix so that a changed document cannot be mistaken for a deleted one in
        // the checks below.
        for (const auto& w : writes) {
            targets.back().push_back(w.contains("delete") ? w["delete"].get<std::string>()
                                                          : "update " + w["update"]["name"].get<std::string>());
        }
    }
    // mark and invitation; bundles 100/100/50; folders 100 (then one empty fetch); rotation; members;
    // the caller's own document with the workspace's
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 100, 100, 50, 100, 1, 3, 2}));
    // Stops the test here if a batch is missing, since the lines below index up to targets[7].
    ASSERT_EQ(targets.size(), 8u);
    EXPECT_TRUE(targets[0][0].starts_with("update ") && targets[0][0].ends_with(base));
    EXPECT_NE(targets[0][1].find("workspaceInvites/"), std::string::npos);
    // The owner must not be in this batch: the three other members go first, and the caller's
    // document waits for the final one.
    for (const auto& t : targets[6]) EXPECT_NE(t.find(base + "/members/m"), std::string::npos) << t;
    ASSERT_EQ(targets[7].size(), 2u);
    EXPECT_TRUE(targets[7][0].ends_with(base + "/members/" + ownerUid)) << "the caller's own document last";
    EXPECT_TRUE(targets[7][1].ends_with(base)) << "with the workspace document";
    // Bundles end on a page of 50, which is visibly the last. Folders fill their page of 100, so
    // only a second query can show that nothing is left.
    int directoryFetches = 0;
    for (const auto& r : standin_->requests()) {
        if (r.value("path", "").ends_with(":runQuery") &&
            r["body"]["structuredQuery"]["from"][0]["collectionId"] == "directories") {
            ++directoryFetches;
        }
    }
    EXPECT_EQ(directoryFetches, 2) << "exactly 100: one batch and one more, empty, fetch";

    EXPECT_FALSE(raw(base));
    EXPECT_FALSE(raw(base + "/bundles/b1000"));
    EXPECT_FALSE(raw(base + "/members/m1"));
    // Deleting a Firestore document does not delete its subcollections, so the entry can still be
    // read at its path although its workspace is gone.
    EXPECT_TRUE(raw(journal[0].path)) << "the journal stays in the store";
}

} // namespace
} // namespace tw
