/*
 * Drives whole sessions through revocation, which changes the workspace key, and through the
 * re-encryption of older records that follows. The fixture opens accounts as repository and
 * notifier pairs, fills a workspace under key version 1 and scripts the server to fail or hold
 * chosen requests. Revoking and re-encrypting finish separately: revokeMember reports the first,
 * and reencryption must be awaited for the second. Later sessions pick up work that was cut, so
 * the tests often open a new notifier on the same account. The checks look from both sides:
 * current members can read everything, and the former key opens nothing.
 */
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/WorkspaceTestSupport.h"

#include "core/async/Background.h"
#include "core/i18n/Translator.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Revocation against the stand-in, with the re-encryption cut by scripted
// commit failures.
class WorkspaceRotationTest : public test::WorkspaceSuite {
protected:
    // One signed-in user. Several notifiers can be opened on the same account; they share this
    // repository and personal key but each has its own state.
    struct Account {
        std::string uid;
        SecretBytes umk;
        std::shared_ptr<WorkspaceRepository> repo;
        std::shared_ptr<WorkspaceNotifier> notifier;
    };

    // The repository must be set before session is called, because the session is built from it.
    // The two null members are only placeholders until then.
    Account account(const std::string& name) {
        Account a{uidOf(name), randomKey(), nullptr, nullptr};
        a.repo = repo(a.uid, name + "@example.org");
        a.notifier = session(a);
        return a;
    }
    // A new session of the account (a new notifier, as after a sign-in).
    std::shared_ptr<WorkspaceNotifier> session(const Account& a) {
        // The address is built from the uid here, while the repository's is built from the name.
        // The author check on the shared bundle relies on the uid form.
        return startSession(sessionDeps(a.repo, a.uid, a.uid + "@example.org", a.umk));
    }
    template <typename T>
    static T wait(QFuture<T> f) {
        return awaitWithEvents(std::move(f));
    }
    // Handling one event can queue another, so one round may not be enough; five rounds let short
    // chains finish before the state is read.
    static void poll(WorkspaceNotifier& n) {
        n.pollListeners();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Lets the given number of matching POST requests through, answers the next one with 503 and
    // then stops interfering. With 2, the first and second pass and the third fails. The match is
    // on method and path prefix, so a request added to the tested sequence shifts the point of the
    // cut.
    static void failCommitAfter(int passing) {
        standin_->script({{"method", "POST"}, {"pathPrefix", "/v1/projects/"}, {"skip", passing}, {"status", 503},
                          {"body", {{"error", {{"code", 503}, {"status", "UNAVAILABLE"}, {"message", "cut"}}}}},
                          {"times", 1}});
    }

    // A workspace of `owner` joined by the others, with `proofs` proofs and
    // `folders` folders of the owner's under the first key.
    std::string bigWorkspace(Account& owner, std::vector<Account*> joiners, int proofs, int folders) {
        const auto code = crypto.generateInviteCode();
        const auto model = owner.repo->createWorkspace("Équipe", std::string("Desc"), code, inSeconds(3600), owner.umk);
        // Everyone joins with the one code before any revocation, so all members start with key
        // version 1.
        for (auto* j : joiners) j->repo->joinWorkspace(code, j->umk);
        const auto wmk = crypto.decryptWmkWithUmk(owner.repo->getMember(model.id, owner.uid)->encryptedWmk, owner.umk);
        // A list of pairs can be cut by index into parts, which a JSON object does not offer as
        // easily.
        std::vector<std::pair<std::string, nlohmann::json>> docs;
        for (int i = 0; i < proofs; ++i) {
            EncryptedWorkspaceBundle::Plain plain;
            plain.authorUid = owner.uid;
            plain.bundleId = "p" + std::to_string(i);
            plain.title = "Preuve " + std::to_string(i);
            // The records are encrypted directly under the first key and marked version 1, as if
            // shared before the rotation.
            const auto b = EncryptedWorkspaceBundle::createEncrypted(plain, crypto, wmk, 1);
            docs.emplace_back("workspaces/" + model.id + "/bundles/" + b.bundleId, toRestFields(b.toMap()));
        }
        for (int i = 0; i < folders; ++i) {
            const auto d = TarnwickWorkspaceDirectory::createEncrypted({}, "#557A61", crypto, "d" + std::to_string(i),
                                                                       "Dossier " + std::to_string(i), std::nullopt, wmk);
            docs.emplace_back("workspaces/" + model.id + "/directories/" + d.id, toRestFields(d.toMap()));
        }
        // Seeds at most 400 documents per call: 1000 proofs and 200 folders make three calls of
        // 400, while 150 documents make one. The min keeps the last part inside the list.
        for (std::size_t i = 0; i < docs.size(); i += 400) {
            nlohmann::json part = nlohmann::json::object();
            for (std::size_t j = i; j < std::min(docs.size(), i + 400); ++j) part[docs[j].first] = docs[j].second;
            seedMany(part);
        }
        // Seeding does not touch the counter, so the proof count is written by hand to agree with
        // the documents.
        auto ws = *raw("workspaces/" + model.id);
        ws["bundleCount"] = std::int64_t(proofs);
        seed("workspaces/" + model.id, ws);
        return model.id;
    }

    // What a current member's fresh session reads of the workspace.
    void expectEverythingReadable(const Account& who, const std::string& id, std::size_t proofs, std::size_t folders) {
        // A new session starts without cached keys or records, so it shows what the store alone
        // allows the member to read.
        auto n = session(who);
        wait(n->selectWorkspace(id));
        // A failed assertion leaves only this helper, and the calling test goes on. The message is
        // read only on failure, when it is known to be there.
        ASSERT_FALSE(n->state().errorMessage) << *n->state().errorMessage;
        poll(*n);
        // Equal decrypted and encrypted counts mean that no proof was received but left unopened,
        // whichever key version it is under.
        EXPECT_EQ(n->state().decryptedBundles.size(), proofs);
        EXPECT_EQ(n->state().encryptedBundles.size(), proofs);
        EXPECT_EQ(n->state().decryptedDirectories.size(), folders);
        for (const auto& row : n->state().auditLogs) EXPECT_TRUE(row.isDecrypted) << "never undecryptable mid-way";
    }

    // Tells from the recorded requests whether the proofs have been fetched. Clear the requests
    // first, or an earlier read answers true at once.
    static bool readTheProofs() {
        for (const auto& r : standin_->requests()) {
            if (r.value("method", "") == "GET" && r.value("path", "").ends_with("/bundles")) return true;
        }
        return false;
    }

    WorkspaceCryptoService crypto;
};

TEST_F(WorkspaceRotationTest, ARevocationCutAfterEachBatchLosesNothingAndKeepsTheRevokedOut) {
    auto owner = account("owner"), stay = account("stay"), gone = account("gone");
    const int proofs = 1000, folders = 200;
    const auto id = bigWorkspace(owner, {&stay, &gone}, proofs, folders);
    // Taken while the member still has a document to read; it is the version 1 key that must open
    // nothing at the end.
    const auto goneKey = crypto.decryptWmkWithUmk(gone.repo->getMember(id, gone.uid)->encryptedWmk, gone.umk);
    wait(gone.notifier->selectWorkspace(id));
    wait(stay.notifier->selectWorkspace(id));
    wait(owner.notifier->selectWorkspace(id));
    ASSERT_TRUE(owner.notifier->state().activeWmk);

    // the first batch and the journal entry pass, the first re-encryption batch is cut
    failCommitAfter(2);
    // The revocation succeeds although its re-encryption is about to be cut: the member is out and
    // the version is 2, with old records still to be converted.
    ASSERT_TRUE(wait(owner.notifier->revokeMember(gone.uid)));
    wait(owner.notifier->reencryption());
    EXPECT_EQ(raw("workspaces/" + id)->at("wmkVersion"), FirestoreValue(std::int64_t(2)));
    ASSERT_TRUE(owner.repo->needsReencryption(id, *owner.notifier->state().keyring)) << "the cut left work";

    // each next owner session finishes one more batch before the next cut
    for (int round = 0; round < 10 && owner.repo->needsReencryption(id, *owner.notifier->state().keyring); ++round) {
        SCOPED_TRACE(round);
        // Checked between two cuts, when some records are under version 1 and others under version
        // 2, so the member needs both keys at once. It runs before the next failure is scripted so
        // that the cut hits the owner's session.
        expectEverythingReadable(stay, id, proofs, folders);
        // One batch passes and the next is cut, so each round makes progress. The limit of ten
        // rounds ends the loop even if the work never finishes.
        failCommitAfter(1);
        auto next = session(owner);
        wait(next->selectWorkspace(id));
        wait(next->reencryption());
        // Towards the end there may be too little work left to reach the cut. An unused failure
        // would otherwise hit an unrelated later request.
        standin_->clearScripts();
    }
    // and an uncut session completes it
    {
        // No failure is scripted now, so this session must finish whatever the rounds have left,
        // even if they ran to their limit.
        auto last = session(owner);
        wait(last->selectWorkspace(id));
        wait(last->reencryption());
    }
    EXPECT_FALSE(owner.repo->needsReencryption(id, *owner.notifier->state().keyring));
    expectEverythingReadable(stay, id, proofs, folders);

    // a later share, and the revoked member's last key opens nothing
    ASSERT_TRUE(wait(owner.notifier->shareBundleToWorkspace({"after", "", std::nullopt, std::nullopt, {}, "Après", id})));
    // Covers the converted proofs and the new one alike. One record still under version 1 would
    // open with the old key and fail the check.
    for (const auto& d : owner.repo->database()->list("workspaces/" + id + "/bundles")) {
        const auto b = EncryptedWorkspaceBundle::fromMap(d.fields);
        EXPECT_THROW(b.decrypt(crypto, goneKey), WorkspaceDecryptionException) << b.bundleId;
    }
    for (const auto& d : owner.repo->database()->list("workspaces/" + id + "/directories")) {
        EXPECT_THROW(TarnwickWorkspaceDirectory::fromMap(d.fields, d.id()).decrypt(crypto, goneKey),
                     WorkspaceDecryptionException);
    }
    // The journal is held to the same rule, so entries written before the revocation must have
    // been converted too.
    for (const auto& d : owner.repo->database()->list("workspaces/" + id + "/auditLog")) {
        EXPECT_THROW(crypto.decryptWithWmk(WorkspaceAuditEntry::fromMap(d.id(), d.fields).encryptedAction, goneKey),
                     WorkspaceDecryptionException);
    }
    // the access rules keep the former member out of everything, rotations included
    for (const auto& path : {"workspaces/" + id, "workspaces/" + id + "/rotations/2", "workspaces/" + id + "/bundles/p1"}) {
        EXPECT_THROW(gone.repo->database()->get(path), FirestoreError) << path;
    }
    EXPECT_THROW(gone.repo->database()->list("workspaces/" + id + "/bundles"), FirestoreError);
    // and their open vault closes to the denied page
    poll(*gone.notifier);
    // The open session has to drop the selection and the key itself, not just show the denied
    // page, or the key would stay in its state.
    EXPECT_TRUE(gone.notifier->state().accessDenied);
    EXPECT_FALSE(gone.notifier->state().selectedWorkspaceId);
    EXPECT_FALSE(gone.notifier->state().activeWmk);
}

TEST_F(WorkspaceRotationTest, TwoRevocationsAtOnceAndAMoveDuringTheReencryptionLoseNothing) {
    auto owner = account("owner"), stay = account("stay"), a = account("a"), b = account("b"), c = account("c");
    const int proofs = 120, folders = 30;
    const auto id = bigWorkspace(owner, {&stay, &a, &b, &c}, proofs, folders);
    // A second session of the same owner, with its own state, so it can start a revocation without
    // knowing of the first.
    auto device2 = session(owner);
    wait(owner.notifier->selectWorkspace(id));
    wait(device2->selectWorkspace(id));
    wait(stay.notifier->selectWorkspace(id));
    poll(*stay.notifier);

    // two devices of the owner revoke at once, both from version 1
    auto first = owner.notifier->revokeMember(a.uid);
    // Started before the first is awaited, so the two can overlap and compete for version 2.
    auto second = device2->revokeMember(b.uid);
    const bool r1 = wait(first), r2 = wait(second);
    // One of them may lose the race and report false, but both failing would mean that neither
    // revocation went through.
    EXPECT_TRUE(r1 || r2);
    wait(owner.notifier->reencryption());
    wait(device2->reencryption());

    // a third revocation whose first re-encryption batch is held while a member moves a proof
    standin_->script({{"method", "POST"}, {"pathPrefix", "/v1/projects/"}, {"skip", 2}, {"hang", true}, {"times", 1}});
    // Drops earlier reads of the proofs, so that the wait below reacts only to this re-encryption.
    standin_->clearRequests();
    ASSERT_TRUE(wait(owner.notifier->revokeMember(c.uid)));
    // the re-encryption has read the proofs and is committing its first batch
    for (int i = 0; i < 200 && !readTheProofs(); ++i) QThread::msleep(20);
    // Seeing the read does not prove that the commit has been sent, so this pause gives it time to
    // reach the hold. The wait before it is limited to 200 * 20 ms = 4 seconds.
    QThread::msleep(300);
    // The held work was read before this move, so its copy of p7 may be out of date. Writing it
    // back blindly would undo the new folder.
    ASSERT_TRUE(wait(stay.notifier->moveWorkspaceBundle("p7", std::string("d3"))));
    standin_->release();
    wait(owner.notifier->reencryption());
    standin_->clearScripts();
    {
        // A clash with the move may leave records unconverted, and a new session completes them
        // before the final checks.
        auto finisher = session(owner);
        wait(finisher->selectWorkspace(id));
        wait(finisher->reencryption());
    }

    const auto version = raw("workspaces/" + id)->at("wmkVersion").asInteger();
    // Each successful revocation adds exactly one version. From 1, the third revocation gives 2,
    // and the first two add one each if they succeeded: 3 with one success, 4 with both.
    EXPECT_EQ(version, 2 + int(r1) + int(r2));
    // one key per version: each record opens with the key before it
    auto ring = session(stay);
    wait(ring->selectWorkspace(id));
    ASSERT_FALSE(ring->state().errorMessage) << *ring->state().errorMessage;
    // The member was present through every rotation, so a new session must reach the latest key by
    // following the records step by step.
    EXPECT_EQ(ring->state().activeWmkVersion(), version);
    expectEverythingReadable(stay, id, proofs, folders);
    poll(*ring);
    ASSERT_TRUE(ring->state().decryptedBundles.count("p7"));
    EXPECT_EQ(ring->state().decryptedBundles.at("p7").directoryId, std::string("d3")) << "the move is kept";
}

TEST_F(WorkspaceRotationTest, TwoAccountsFromCodeToRevocation) {
    auto owner = account("owner"), member = account("member");
    // The code is the result of the creation, and the joiner needs nothing else to get in. No
    // expiry is given here.
    const auto code = wait(owner.notifier->createWorkspace("Équipe", std::string("Dossiers"), std::nullopt));
    ASSERT_TRUE(code);
    const auto id = wait(member.notifier->joinWorkspace(*code));
    ASSERT_TRUE(id) << member.notifier->state().errorMessage.value_or("");
    ASSERT_FALSE(member.notifier->state().workspaces.empty());
    // The name is stored encrypted, so reading it here proves that joining has already given the
    // member the key.
    EXPECT_EQ(member.notifier->state().workspaces.back().decryptedName, std::string("Équipe"));
    wait(member.notifier->selectWorkspace(*id));
    ASSERT_TRUE(wait(member.notifier->shareBundleToWorkspace({"shared", "", std::nullopt, std::nullopt, {}, "Constat", *id})));
    // A copy, because the session clears its key once access is withdrawn, and the old key is
    // still needed for the last check.
    const auto memberKey = *member.notifier->state().activeWmk;

    wait(owner.notifier->selectWorkspace(*id));
    poll(*owner.notifier);
    ASSERT_EQ(owner.notifier->state().decryptedBundles.count("shared"), 1u);
    EXPECT_EQ(owner.notifier->state().decryptedBundles.at("shared").authorEmail, std::optional<std::string>(member.uid + "@example.org"));
    bool line = false;
    // Decoding gives an empty result for a row that is not an event, so it is tested before the
    // type is read. The actor is compared too, which rules out a similar entry by the owner.
    for (const auto& row : owner.notifier->state().auditLogs) {
        const auto e = WorkspaceAuditEvent::decode(row.plaintext);
        line = line || (e && e->type == WorkspaceAuditEventType::bundleAdded && row.actorUid == member.uid);
    }
    EXPECT_TRUE(line) << "the owner sees the member's journal line";

    // Brings the member's session up to date first, so that what changes at the next poll comes
    // from the revocation.
    poll(*member.notifier);
    ASSERT_TRUE(wait(owner.notifier->revokeMember(member.uid)));
    wait(owner.notifier->reencryption());
    poll(*member.notifier);
    EXPECT_TRUE(member.notifier->state().accessDenied);
    // The state holds translated text and not the key, so the expected value goes through the same
    // translation.
    EXPECT_EQ(member.notifier->state().errorMessage, translate("ui.workspace_provider.acces_retire").toStdString());

    ASSERT_TRUE(wait(owner.notifier->shareBundleToWorkspace({"later", "", std::nullopt, std::nullopt, {}, "Après", *id})));
    const auto later = EncryptedWorkspaceBundle::fromMap(*raw("workspaces/" + *id + "/bundles/later"));
    // One revocation takes the version from 1 to 2, and a later share must use the new key even
    // though the owner's session was opened under the old one.
    EXPECT_EQ(later.wmkVersion, 2);
    EXPECT_THROW(later.decrypt(crypto, memberKey), WorkspaceDecryptionException);
}

TEST_F(WorkspaceRotationTest, ASessionOpenDuringAnotherDevicesRotationWritesUnderTheNewKey) {
    auto owner = account("owner"), admin = account("admin"), gone = account("gone");
    const auto id = bigWorkspace(owner, {&admin, &gone}, 3, 1);
    // The role is raised in the stored document, and this must happen before the admin's session
    // selects the workspace and reads it.
    auto fields = *raw("workspaces/" + id + "/members/" + admin.uid);
    fields["role"] = std::string("ADMIN");
    seed("workspaces/" + id + "/members/" + admin.uid, fields);
    wait(admin.notifier->selectWorkspace(id));
    // Copied before the rotation, since the session replaces its active key when it catches up.
    const auto oldKey = *admin.notifier->state().activeWmk;
    wait(owner.notifier->selectWorkspace(id));
    ASSERT_TRUE(wait(owner.notifier->revokeMember(gone.uid)));
    wait(owner.notifier->reencryption());

    // the admin's session still holds version 1 when it writes
    EXPECT_EQ(admin.notifier->state().activeWmkVersion(), 1);
    // The admin's session is deliberately not polled after the revocation, so the write itself has
    // to notice that the key is out of date.
    ASSERT_TRUE(wait(admin.notifier->createWorkspaceDirectory("Nouveau", "#557A61", std::nullopt)));
    EXPECT_EQ(admin.notifier->state().activeWmkVersion(), 2) << "caught up before writing";
    const auto code = wait(admin.notifier->generateNewInviteCode(QDateTime::currentDateTimeUtc().addDays(1)));
    ASSERT_TRUE(code);
    // The invitation must name version 2. With the old version it would hand a new member a key
    // that does not open the current records.
    EXPECT_EQ(raw("workspaceInvites/" + WorkspaceCryptoService::hashInviteCode(*code))->at("wmkVersion"),
              FirestoreValue(std::int64_t(2)));
    // Covers the seeded folder, converted by the re-encryption, and the one the admin has just
    // created; neither may open with the version 1 key.
    for (const auto& d : owner.repo->database()->list("workspaces/" + id + "/directories")) {
        EXPECT_THROW(TarnwickWorkspaceDirectory::fromMap(d.fields, d.id()).decrypt(crypto, oldKey), WorkspaceDecryptionException);
    }
}

} // namespace
} // namespace tw
