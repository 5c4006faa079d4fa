#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/state/WorkspaceState.h"
#include "features/workspace/WorkspaceTestSupport.h"


#include "core/async/Background.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <set>

namespace tw {
namespace {

// The database as a client sees it, with one commit that fails on the way.
class CommitFailsAt : public FirestoreClient {
public:
    // The failing commit is counted from 1: with 2, the first commit passes, the second throws and
    // later ones pass again.
    CommitFailsAt(std::shared_ptr<FirestoreClient> inner, int failing) : inner_(std::move(inner)), failing_(failing) {}
    FirestoreDocument get(const std::string& p) override { return inner_->get(p); }
    std::vector<FirestoreDocument> list(const std::string& p) override { return inner_->list(p); }
    std::vector<FirestoreDocument> query(const FirestoreQuery& q) override { return inner_->query(q); }
    std::int64_t count(const FirestoreQuery& q) override { return inner_->count(q); }
    void commit(const FirestoreBatch& batch) override {
        // Thrown before the inner client is called, so nothing of the failing batch is written.
        // Reads do not count and still show the real data.
        if (++commits_ == failing_) throw FirestoreError(503, "UNAVAILABLE", "the connection dropped");
        inner_->commit(batch);
    }
    int commits() const { return commits_; }

private:
    std::shared_ptr<FirestoreClient> inner_;
    int failing_;
    int commits_ = 0;
};

class WorkspaceFolderDeletionTest : public test::WorkspaceSuite {
protected:
    struct Workspace {
        std::string id;
        std::string uid;
        SecretBytes umk;
        std::shared_ptr<WorkspaceRepository> repo;
        WorkspaceKeyring ring; // v1 the workspace's key, v2 a newer one the session reached
    };

    // Creates the workspace as its owner and fills the ring by hand. Folders are then written
    // under v2 by default and proofs under v1, so a proof that gets rewritten can be recognised by
    // its new key version.
    Workspace make() {
        Workspace w;
        w.uid = uidOf("owner");
        w.umk = randomKey();
        w.repo = repo(w.uid, "owner@example.org");
        const auto model = w.repo->createWorkspace("Équipe", std::nullopt, crypto.generateInviteCode(), inSeconds(3600), w.umk);
        w.id = model.id;
        const auto member = w.repo->getMember(w.id, w.uid);
        // The workspace key is stored encrypted in the owner's member record; the owner's umk
        // opens it.
        w.ring.keys.emplace(1, crypto.decryptWmkWithUmk(member->encryptedWmk, w.umk));
        // This second key lives in the test's ring alone and is not stored in the workspace. A
        // session started through a notifier therefore cannot open what is written under it.
        w.ring.keys.emplace(2, crypto.generateWmk());
        w.ring.activeVersion = 2;
        return w;
    }
    // Tests that go through a notifier pass version 1, since their session has to read the folder.
    // The version must be one the ring holds, because the result of find() is dereferenced.
    void folder(Workspace& w, const std::string& id, const std::optional<std::string>& parent, const std::string& name,
                std::int64_t version = 2) {
        const auto d = TarnwickWorkspaceDirectory::createEncrypted({}, "#557A61", crypto, id, name, parent,
                                                                   *w.ring.find(version));
        w.repo->saveDirectory(d, w.id);
    }
    // A proof filed in `folder`, encrypted under key v1 with fixed dates.
    void proof(Workspace& w, const std::string& id, const std::optional<std::string>& folder,
               const SecretBytes* key = nullptr) {
        EncryptedWorkspaceBundle::Plain p;
        p.authorUid = w.uid;
        p.bundleId = id;
        p.title = "Preuve " + id;
        p.directoryId = folder;
        p.tags = {"t"};
        p.filePassword = "secret";
        auto b = EncryptedWorkspaceBundle::createEncrypted(p, crypto, key ? *key : *w.ring.find(1), 1);
        // Set after encryption, with uneven last digits, so that a refreshed or rounded date would
        // be noticed.
        b.createdAt = 1700000000123;
        b.updatedAt = 1700000500456;
        w.repo->saveBundle(b, w.id);
    }
    // Reads the stored document itself, without the repository. The proof must exist, since the
    // result is dereferenced.
    EncryptedWorkspaceBundle storedProof(const Workspace& w, const std::string& id) {
        return EncryptedWorkspaceBundle::fromMap(*raw("workspaces/" + w.id + "/bundles/" + id));
    }
    // The folder is read from the decrypted content, so this throws for a proof that no key in the
    // ring opens. Nothing in the result means the root.
    std::optional<std::string> folderOf(const Workspace& w, const std::string& id) {
        return w.ring.decryptBundle(crypto, storedProof(w, id)).first.directoryId;
    }
    bool exists(const Workspace& w, const std::string& folderId) {
        return raw("workspaces/" + w.id + "/directories/" + folderId).has_value();
    }
    // No decryptable proof names a folder that is gone.
    void expectNoProofInADeletedFolder(const Workspace& w) {
        // Goes through every stored proof. One at the root has nothing to check, and one that does
        // not open is passed over because its folder cannot be known. The expectation is not
        // fatal, so each offending proof gets reported.
        for (const auto& d : w.repo->database()->list("workspaces/" + w.id + "/bundles")) {
            const auto b = EncryptedWorkspaceBundle::fromMap(d.fields);
            try {
                const auto folder = w.ring.decryptBundle(crypto, b).first.directoryId;
                if (folder) {
                    EXPECT_TRUE(exists(w, *folder)) << b.bundleId << " points at the deleted " << *folder;
                }
            } catch (const WorkspaceDecryptionException&) {
            }
        }
    }
    // Decrypts the audit entries with the test's ring. Entries that do not open or do not decode
    // are left out, so an event missing from the result may also be one that could not be read.
    std::vector<WorkspaceAuditEvent> journal(const Workspace& w) {
        std::vector<WorkspaceAuditEvent> out;
        for (const auto& d : w.repo->database()->list("workspaces/" + w.id + "/auditLog")) {
            const auto e = WorkspaceAuditEntry::fromMap(d.id(), d.fields);
            try {
                if (auto event = WorkspaceAuditEvent::decode(w.ring.decryptText(crypto, e.encryptedAction).first)) {
                    out.push_back(*event);
                }
            } catch (const WorkspaceDecryptionException&) {
            }
        }
        return out;
    }
    // Compares with a whole event built from the name, so both the kind of event and the folder's
    // name have to match.
    static bool hasDeletion(const std::vector<WorkspaceAuditEvent>& events, const std::string& named) {
        return std::any_of(events.begin(), events.end(), [&](const WorkspaceAuditEvent& e) {
            return e == WorkspaceAuditEvent::directoryDeleted(named);
        });
    }

    WorkspaceCryptoService crypto;
};

// B inside A holds sub-folder C and proof P1; C holds P2.
TEST_F(WorkspaceFolderDeletionTest, DeletingBMovesP1AndCToTheRootInOneBatchAndLeavesP2InC) {
    // The folders form the chain A, B, C, D, with P1 and PX in B, P2 in C and P0 at the root. Only
    // P1 and C hang directly from B and can be moved.
    auto w = make();
    folder(w, "A", std::nullopt, "Alpha");
    folder(w, "B", std::string("A"), "Bravo");
    folder(w, "C", std::string("B"), "Charlie");
    folder(w, "D", std::string("C"), "Delta");
    proof(w, "P1", std::string("B"));
    proof(w, "P2", std::string("C"));
    proof(w, "P0", std::nullopt);
    const SecretBytes stranger = crypto.generateWmk();
    proof(w, "PX", std::string("B"), &stranger); // no key of ours opens it
    // Taken before the deletion, to prove afterwards that only the parent of C changed.
    const auto cBefore = *raw("workspaces/" + w.id + "/directories/C");
    const auto countBefore = w.repo->getWorkspace(w.id)->bundleCount;
    // Forgets the requests made by the setup, so that commits() below sees the deletion's own.
    standin_->clearRequests();

    // B sits inside A, yet its contents go to the root and not up into A.
    const auto report = w.repo->deleteDirectory(w.uid, "B", "Bravo", w.ring, w.id);
    // P1 alone: P2 is in C, P0 is already at the root and PX cannot be opened.
    EXPECT_EQ(report.proofsMoved, 1u);
    EXPECT_EQ(report.foldersMoved, 1u);
    EXPECT_EQ(report.batches, 1u) << "everything fits one batch: moves and deletion together";
    const auto batches = commits();
    // The report counts one batch while two commits are seen, since the journal entry is written
    // separately and is not part of that figure.
    ASSERT_EQ(batches.size(), 2u) << "the batch, then the journal entry";

    EXPECT_FALSE(exists(w, "B"));
    const auto c = *raw("workspaces/" + w.id + "/directories/C");
    EXPECT_TRUE(c.at("parentId").isNull()) << "C now stands at the root";
    // The parent is stored outside the encrypted part, so a folder moves without being encrypted
    // again.
    EXPECT_EQ(c.at("encryptedMetadata"), cBefore.at("encryptedMetadata"));
    EXPECT_EQ(c.at("updatedAt"), cBefore.at("updatedAt"));
    EXPECT_EQ(raw("workspaces/" + w.id + "/directories/D")->at("parentId").asString(), "C") << "deeper folders stay";

    const auto p1 = storedProof(w, "P1");
    EXPECT_EQ(folderOf(w, "P1"), std::nullopt);
    EXPECT_EQ(p1.createdAt, 1700000000123) << "a moved proof keeps its dates";
    EXPECT_EQ(p1.updatedAt, 1700000500456);
    // P1 was written under v1. Its folder is part of the encrypted content, so moving it means
    // encrypting it anew, which is done with the active key, v2.
    EXPECT_EQ(p1.wmkVersion, 2) << "labelled with the key that encrypted it";
    EXPECT_NO_THROW(p1.decrypt(crypto, *w.ring.find(2)));
    const auto plain = p1.decrypt(crypto, *w.ring.find(2));
    EXPECT_EQ(plain.title, "Preuve P1");
    EXPECT_EQ(plain.filePassword, "secret");
    EXPECT_EQ(plain.authorUid, w.uid);
    EXPECT_EQ(folderOf(w, "P2"), "C");
    EXPECT_EQ(folderOf(w, "P0"), std::nullopt);
    EXPECT_EQ(storedProof(w, "PX").wmkVersion, 1) << "a proof we cannot open is never rewritten";
    // Moving a proof neither adds nor removes one.
    EXPECT_EQ(w.repo->getWorkspace(w.id)->bundleCount, countBefore);

    EXPECT_TRUE(hasDeletion(journal(w), "Bravo")) << "the journal names the folder";
}

TEST_F(WorkspaceFolderDeletionTest, AFailureMidwayLeavesEveryProofInAFolderThatStillExists) {
    auto w = make();
    folder(w, "B", std::nullopt, "Bravo");
    folder(w, "C", std::string("B"), "Charlie");
    for (const char* p : {"P1", "P2", "P3"}) proof(w, p, std::string("B"));

    // two writes per batch: [P, P], [P, C], [deletion]; the second batch fails
    auto failing = std::make_shared<CommitFailsAt>(client(w.uid), 2);
    WorkspaceRepository flaky(failing, std::make_shared<WorkspaceCryptoService>(),
                              [uid = w.uid] { return WorkspaceUser{uid, "", std::nullopt}; });
    // The last argument limits a batch to two writes. Three proofs, one folder and the deletion
    // are five writes, hence three batches.
    EXPECT_THROW(flaky.deleteDirectory(w.uid, "B", "Bravo", w.ring, w.id, 2), FirestoreError);
    EXPECT_TRUE(exists(w, "B")) << "the deletion rides in the last batch";
    // One proof is still in B at this point, which holds only because B has not been deleted yet.
    expectNoProofInADeletedFolder(w);
    int atRoot = 0;
    // Adds one for each proof without a folder. Which two were moved first is left open.
    for (const char* p : {"P1", "P2", "P3"}) atRoot += folderOf(w, p) ? 0 : 1;
    EXPECT_EQ(atRoot, 2) << "the first batch went through";
    EXPECT_FALSE(hasDeletion(journal(w), "Bravo")) << "nothing is recorded for a deletion that did not happen";

    // trying again finishes the job
    const auto report = w.repo->deleteDirectory(w.uid, "B", "Bravo", w.ring, w.id, 2);
    // Two of the three proofs were moved by the failed attempt, so the second one finds a single
    // proof left and does not count the others again.
    EXPECT_EQ(report.proofsMoved, 1u);
    EXPECT_FALSE(exists(w, "B"));
    for (const char* p : {"P1", "P2", "P3"}) EXPECT_EQ(folderOf(w, p), std::nullopt) << p;
    // The move of C was in the batch that failed, so it is this second attempt that brings C to
    // the root.
    EXPECT_TRUE(raw("workspaces/" + w.id + "/directories/C")->at("parentId").isNull());
    expectNoProofInADeletedFolder(w);
    EXPECT_TRUE(hasDeletion(journal(w), "Bravo"));
}

TEST_F(WorkspaceFolderDeletionTest, AnEmptyFolderIsOneBatchWithTheDeletionAlone) {
    auto w = make();
    folder(w, "E", std::nullopt, "Vide");
    standin_->clearRequests();
    const auto report = w.repo->deleteDirectory(w.uid, "E", "Vide", w.ring, w.id);
    EXPECT_EQ(report.batches, 1u);
    EXPECT_EQ(report.proofsMoved + report.foldersMoved, 0u);
    const auto batches = commits();
    ASSERT_GE(batches.size(), 1u);
    // The first commit is the deletion's batch. A journal commit may follow it, which is why only
    // a minimum number is required above.
    EXPECT_EQ(batches[0]["body"]["writes"].size(), 1u);
    EXPECT_FALSE(exists(w, "E"));
}

// ---- through the notifier: roles and the journal's name ----

class WorkspaceFolderOperationsTest : public WorkspaceFolderDeletionTest {
protected:
    // The umk must be the one that the member record was encrypted with, otherwise the session
    // cannot get at the workspace key. The repository is shared with the caller.
    std::shared_ptr<WorkspaceNotifier> notifierOf(const std::string& uid, std::shared_ptr<WorkspaceRepository> repo,
                                                  const SecretBytes& umk) {
        return startSession(sessionDeps(std::move(repo), uid, uid + "@example.org", umk));
    }
    // Listener results reach the state through the event loop, so a poll without these rounds
    // could leave the old state in place.
    static void poll(WorkspaceNotifier& n) {
        n.pollListeners();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(WorkspaceFolderOperationsTest, AViewerCannotCreateRenameRecolourOrDeleteFolders) {
    auto w = make();
    const auto viewerUid = uidOf("viewer");
    const auto viewerUmk = randomKey();
    auto viewerRepo = repo(viewerUid, "viewer@example.org");
    // The invitation carries key v1 and its number, so v1 is the key the viewer ends up with.
    const auto code = w.repo->generateNewInviteCode(inSeconds(3600), *w.ring.find(1), 1, w.id);
    viewerRepo->joinWorkspace(code, viewerUmk);
    // Joining does not give the role wanted here, so the stored member record is rewritten with
    // it. This comes before the session starts, so that the session loads the viewer's role from
    // the outset.
    auto member = *raw("workspaces/" + w.id + "/members/" + viewerUid);
    member["role"] = std::string("VIEWER");
    seed("workspaces/" + w.id + "/members/" + viewerUid, member);
    folder(w, "F", std::nullopt, "Factures", 1);
    proof(w, "P1", std::string("F"));

    auto viewer = notifierOf(viewerUid, viewerRepo, viewerUmk);
    awaitWithEvents(viewer->selectWorkspace(w.id));
    poll(*viewer);
    // The viewer must know and read the folder first; otherwise the refusals below could simply
    // mean that it was not found.
    ASSERT_EQ(viewer->state().decryptedDirectories.count("F"), 1u);

    EXPECT_FALSE(awaitWithEvents(viewer->createWorkspaceDirectory("Nouveau", "#112233", std::nullopt)));
    EXPECT_FALSE(awaitWithEvents(viewer->updateWorkspaceDirectory("F", "#112233", "Renommé")));
    // Same name, other colour: recolouring alone is refused too.
    EXPECT_FALSE(awaitWithEvents(viewer->updateWorkspaceDirectory("F", "#aa0000", "Factures")));
    EXPECT_FALSE(awaitWithEvents(viewer->deleteWorkspaceDirectory("F")));
    EXPECT_FALSE(awaitWithEvents(viewer->moveWorkspaceBundle("P1", std::nullopt)));
    // Fatal, because the following line dereferences the folder's document.
    ASSERT_TRUE(exists(w, "F"));
    const auto f = TarnwickWorkspaceDirectory::fromMap(*raw("workspaces/" + w.id + "/directories/F"), "F");
    EXPECT_EQ(f.decrypt(crypto, *w.ring.find(1)).name, "Factures");
    EXPECT_EQ(folderOf(w, "P1"), "F");
    // Still the one folder from the setup, so the refused creation left nothing behind.
    EXPECT_EQ(w.repo->database()->list("workspaces/" + w.id + "/directories").size(), 1u);
}

TEST_F(WorkspaceFolderOperationsTest, TheJournalNamesTheFolderOrItsIdAndAnActiveDeletedFolderLeavesTheRoot) {
    auto w = make();
    folder(w, "N", std::nullopt, "Nommé", 1);
    // X is encrypted with a key that the session does not hold, so its name stays unreadable.
    const SecretBytes stranger = crypto.generateWmk();
    w.repo->saveDirectory(TarnwickWorkspaceDirectory::createEncrypted({}, "#557A61", crypto, "X", "Secret", std::nullopt,
                                                                      stranger),
                          w.id);
    proof(w, "P1", std::string("N"));
    auto owner = notifierOf(w.uid, w.repo, w.umk);
    awaitWithEvents(owner->selectWorkspace(w.id));
    poll(*owner);
    // Confirms that X is missing from the readable folders, which is the case the fallback to the
    // id depends on.
    ASSERT_EQ(owner->state().decryptedDirectories.count("X"), 0u);
    const auto p1Before = storedProof(w, "P1");

    // N is opened first, so that its deletion has an active folder to clear.
    owner->navigateToDirectory(std::string("N"));
    EXPECT_TRUE(awaitWithEvents(owner->deleteWorkspaceDirectory("N")));
    EXPECT_EQ(owner->state().activeDirectoryId, std::nullopt) << "the deleted active folder gives way to the root";
    EXPECT_TRUE(awaitWithEvents(owner->deleteWorkspaceDirectory("X")));
    EXPECT_FALSE(exists(w, "N"));
    EXPECT_FALSE(exists(w, "X"));
    const auto events = journal(w);
    EXPECT_TRUE(hasDeletion(events, "Nommé"));
    EXPECT_TRUE(hasDeletion(events, "X")) << "a folder we cannot read is named by its id";
    const auto p1 = storedProof(w, "P1");
    EXPECT_EQ(folderOf(w, "P1"), std::nullopt);
    EXPECT_EQ(p1.createdAt, p1Before.createdAt);
    EXPECT_EQ(p1.updatedAt, p1Before.updatedAt);
    // The session works with v1 alone, so the moved proof is encrypted under v1 again, unlike in
    // the repository test, where the ring's active key is v2.
    EXPECT_EQ(p1.wmkVersion, 1);
}

} // namespace
} // namespace tw
