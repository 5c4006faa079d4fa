/*
 * Drives WorkspaceNotifier through whole user actions, from opening and sharing to moving,
 * changing roles and dissolving, and checks both its state and the documents left on a test
 * Firestore server. Several accounts, each with its own repository, user key and notifier, work on
 * one workspace as separate clients would. An operation returns a future that wait() completes,
 * while changes made by other clients are brought in by poll(), so a test polls before it reads
 * lists. Some set-ups write documents directly with seed(), past the notifier and its role checks.
 * The last two tests need no workspace: they pin the journal wording and one key derivation.
 */
#include "features/workspace/state/WorkspaceAuditText.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/WorkspaceTestSupport.h"

#include "core/async/Background.h"
#include "core/i18n/Translator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace tw {
namespace {

using nlohmann::json;

// One account: its repository, its user key and its notifier, polling by hand.
struct Account {
    std::string uid;
    SecretBytes umk;
    std::shared_ptr<WorkspaceRepository> repo;
    std::shared_ptr<WorkspaceNotifier> notifier;
    // Shared, because the notifier's derivation callback and the test must see the same number. A
    // plain counter would be copied into the callback and stay at 0 here.
    std::shared_ptr<std::atomic<int>> derivations = std::make_shared<std::atomic<int>>(0);
};

class WorkspaceStateTest : public test::WorkspaceSuite {
protected:
    // By default the notifier derives the very key that the tests wrap with, so everything opens.
    // With derivedUmk the two differ, as if the user had typed another phrase. The repository and
    // uid are set first because notifierFor() reads them.
    Account account(const std::string& name, std::optional<SecretBytes> derivedUmk = std::nullopt) {
        Account a;
        a.uid = uidOf(name);
        a.umk = randomKey();
        a.repo = repo(a.uid, name + "@example.org");
        a.notifier = notifierFor(a, derivedUmk ? *derivedUmk : a.umk);
        return a;
    }
    // Swaps the derivation of the user key for one that ignores the phrase, returns a fixed key
    // and counts its calls. The result is only returned, so a caller that wants to replace the
    // account's notifier assigns it.
    std::shared_ptr<WorkspaceNotifier> notifierFor(Account& a, const SecretBytes& derived) {
        WorkspaceNotifier::Deps deps = sessionDeps(a.repo, a.uid, a.uid + "@example.org", derived);
        deps.deriveUmk = [derived, count = a.derivations](const std::string&) {
            ++*count;
            return derived;
        };
        return startSession(std::move(deps));
    }

    // Events keep running during the wait. Blocking on the future alone would also hold up
    // whatever is queued for this thread.
    template <typename T>
    static T wait(QFuture<T> f) {
        return awaitWithEvents(std::move(f));
    }
    static void settle() {
        // Handling one event can post another, hence several passes. This does not wait for work
        // still running on another thread.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // One pass of every listener, delivered.
    static void poll(WorkspaceNotifier& n) {
        // The order matters: polling queues the listeners' results and settling delivers them. A
        // test that needs results caught in between calls pollListeners() alone.
        n.pollListeners();
        settle();
    }
    // Expected messages are looked up by key, so the tests do not depend on the wording.
    static std::string text(const char* key, const TranslationArgs& args = {}) { return translate(key, args).toStdString(); }

    // A workspace of `owner` that each of `joiners` joined.
    std::string workspaceWith(Account& owner, std::vector<Account*> joiners) {
        const auto code = crypto.generateInviteCode();
        const auto model = owner.repo->createWorkspace("Équipe", std::string("Desc"), code, inSeconds(3600), owner.umk);
        // Joining goes through the repository, so no notifier has opened the workspace yet and
        // each test chooses when that happens. One code, valid for an hour, serves all the
        // joiners.
        for (auto* j : joiners) j->repo->joinWorkspace(code, j->umk);
        return model.id;
    }
    // Opens the member's own wrapped copy, so the key has the version of that member document,
    // which may lag behind the workspace. The member must exist: the lookup is dereferenced
    // unchecked.
    SecretBytes keyOf(Account& a, const std::string& id) {
        const auto m = a.repo->getMember(id, a.uid);
        return crypto.decryptWmkWithUmk(m->encryptedWmk, a.umk);
    }
    void setRole(const std::string& id, const std::string& uid, const char* role) {
        // Reads the whole document and changes one field, so that the wrapped key and the rest are
        // written back as they were. The document must already exist.
        auto fields = *raw("workspaces/" + id + "/members/" + uid);
        fields["role"] = std::string(role);
        seed("workspaces/" + id + "/members/" + uid, fields);
    }
    // Rotations written by another client: versions 2..to, each wrapped under the one before.
    std::vector<SecretBytes> rotateBehindTheirBacks(const std::string& id, const SecretBytes& v1, int to,
                                                    std::optional<int> skip = std::nullopt) {
        // keys[v - 1] is the key of version v: for to = 3 the result holds versions 1, 2 and 3 at
        // indexes 0, 1 and 2.
        std::vector<SecretBytes> keys{v1};
        for (int v = 2; v <= to; ++v) {
            keys.push_back(crypto.generateWmk());
            // The key is added before the skip, so the indexes stay right and later versions still
            // build on it. Only its record is missing from the server.
            if (skip && *skip == v) continue;
            // The wrapping key is the last but one in the list. A client holding version 1 must
            // therefore open record 2 first, and only the key it finds there opens record 3.
            seed("workspaces/" + id + "/rotations/" + std::to_string(v),
                 {{"fromVersion", std::int64_t(v - 1)}, {"toVersion", std::int64_t(v)},
                  {"encryptedWmk", crypto.encryptWmkWithUmk(keys.back(), keys[keys.size() - 2])}});
        }
        auto ws = *raw("workspaces/" + id);
        // The workspace moves to the new version while the member documents keep their old one,
        // and that gap is what an opening has to close. The name is sealed again under the newest
        // key, and the description, still sealed under the first, is removed.
        ws["wmkVersion"] = std::int64_t(to);
        ws["encryptedName"] = crypto.encryptWithWmk("Équipe", keys.back());
        ws.erase("encryptedDescription");
        seed("workspaces/" + id, ws);
        return keys;
    }
    // Gives the versions asked for, in request order, since the last clearRequests(). A path
    // ending in "/rotations/2" yields "2".
    std::vector<std::string> rotationReads() {
        std::vector<std::string> out;
        for (const auto& r : standin_->requests()) {
            const auto path = r.value("path", "");
            if (r.value("method", "") == "GET" && path.find("/rotations/") != std::string::npos) {
                out.push_back(path.substr(path.rfind('/') + 1));
            }
        }
        return out;
    }

    WorkspaceCryptoService crypto;
};

// The workspace stands at version 3 and the member's copy at version 1. Opening has to walk both
// records, end with the third key and write that key back, wrapped under the member's user key.
TEST_F(WorkspaceStateTest, OpeningCatchesUpOneToThreeAlongTheRotationsAndStoresTheNewestCopy) {
    auto owner = account("owner"), member = account("member");
    const auto id = workspaceWith(owner, {&member});
    const auto keys = rotateBehindTheirBacks(id, keyOf(owner, id), 3);
    // The set-up made requests of its own; without this, the first entries checked below might not
    // belong to the opening.
    standin_->clearRequests();

    wait(member.notifier->selectWorkspace(id));
    const auto& s = member.notifier->state();
    ASSERT_FALSE(s.errorMessage) << *s.errorMessage;
    ASSERT_TRUE(s.activeWmk);
    EXPECT_EQ(s.activeWmk->bytes(), keys[2].bytes());
    EXPECT_EQ(s.activeWmkVersion(), 3);
    EXPECT_EQ(s.keyring->keys.size(), 3u) << "every reachable version is kept";
    EXPECT_FALSE(s.isLoading);
    const auto reads = rotationReads();
    // A minimum and not an exact count: further reads may follow, but the first two must come in
    // this order, since record 3 opens only with the key from record 2.
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[0], "2");
    EXPECT_EQ(reads[1], "3");
    const auto stored = member.repo->getMember(id, member.uid);
    EXPECT_EQ(stored->wmkVersion, 3);
    EXPECT_EQ(crypto.decryptWmkWithUmk(stored->encryptedWmk, member.umk).bytes(), keys[2].bytes());

    // opening again brings nothing forward
    standin_->clearRequests();
    wait(member.notifier->selectWorkspace(id));
    // The stored copy is at version 3 now, so there is no reason to fetch record 2 again. Other
    // reads are tolerated.
    for (const auto& v : rotationReads()) EXPECT_NE(v, "2");
    EXPECT_EQ(member.notifier->state().activeWmkVersion(), 3);
    EXPECT_EQ(*member.derivations, 1) << "the user key is derived once per notifier";
}

TEST_F(WorkspaceStateTest, AMissingRotationRecordOrAnotherPhraseEndsTheOpeningInTheMessage) {
    auto owner = account("owner"), member = account("member");
    const auto id = workspaceWith(owner, {&member});
    // The workspace claims version 3 but record 3 is absent, so the member can reach version 2 and
    // no further. The message must name the version that is missing.
    rotateBehindTheirBacks(id, keyOf(owner, id), 3, 3);

    wait(member.notifier->selectWorkspace(id));
    EXPECT_EQ(member.notifier->state().errorMessage,
              text("ui.workspace_provider.cle_de_transition_manquante_pour", {{"v", "3"}}));
    EXPECT_FALSE(member.notifier->state().activeWmk);
    EXPECT_FALSE(member.notifier->state().isLoading);
    // Record 2 was there to be used, yet the step it allows is not stored: a catch-up that fails
    // halfway leaves the copy at version 1.
    EXPECT_EQ(member.repo->getMember(id, member.uid)->wmkVersion, 1) << "the member document is unchanged";

    auto stranger = account("owner2");
    const auto other = workspaceWith(stranger, {});
    // The member document is wrapped under stranger.umk while this notifier derives a random key,
    // so the copy cannot be opened.
    stranger.notifier = notifierFor(stranger, randomKey()); // another phrase
    wait(stranger.notifier->selectWorkspace(other));
    EXPECT_EQ(stranger.notifier->state().errorMessage, text("ui.workspace_provider.identity_mismatch"));
    // and the list shows it under its placeholder
    poll(*stranger.notifier);
    ASSERT_EQ(stranger.notifier->state().workspaces.size(), 1u);
    EXPECT_FALSE(stranger.notifier->state().workspaces[0].decryptedName);
}

TEST_F(WorkspaceStateTest, OpeningBAfterAClearsAAtOnceAndDropsEverythingOfAnEarlierOpening) {
    auto owner = account("owner");
    const auto a = workspaceWith(owner, {});
    const auto b = workspaceWith(owner, {});
    // The request names its workspace in the last field, so sharing works before any workspace is
    // opened.
    wait(owner.notifier->shareBundleToWorkspace({"hash-a", "", std::nullopt, std::nullopt, {}, "Preuve A", a}));
    wait(owner.notifier->selectWorkspace(a));
    poll(*owner.notifier);
    ASSERT_EQ(owner.notifier->state().decryptedBundles.count("hash-a"), 1u);
    ASSERT_FALSE(owner.notifier->state().members.empty());

    // A's listeners deliver, but their results are still queued when B opens
    owner.notifier->pollListeners();
    // The future is deliberately not awaited yet. The checks that follow run before any event is
    // processed, so they prove that A is cleared within the call itself and not when B has loaded.
    auto opening = owner.notifier->selectWorkspace(b);
    const auto& s = owner.notifier->state();
    EXPECT_EQ(s.selectedWorkspaceId, b);
    EXPECT_TRUE(s.isLoading);
    EXPECT_FALSE(s.activeWmk);
    EXPECT_TRUE(s.members.empty());
    EXPECT_TRUE(s.encryptedBundles.empty());
    EXPECT_TRUE(s.decryptedBundles.empty());
    EXPECT_TRUE(s.auditLogs.empty());
    wait(opening);
    // This delivers what A's listeners had queued. Those results belong to an earlier opening and
    // must be dropped, not merged into B.
    poll(*owner.notifier);
    EXPECT_EQ(owner.notifier->state().selectedWorkspaceId, b);
    EXPECT_TRUE(owner.notifier->state().decryptedBundles.empty()) << "A's proofs never reach B";

    // two openings in a row: the last one wins, whatever finishes first
    auto first = owner.notifier->selectWorkspace(a);
    auto second = owner.notifier->selectWorkspace(b);
    // The superseded opening must still complete its future, or this wait would not end normally.
    wait(first);
    wait(second);
    poll(*owner.notifier);
    EXPECT_EQ(owner.notifier->state().selectedWorkspaceId, b);
    EXPECT_TRUE(owner.notifier->state().decryptedBundles.empty());
    EXPECT_FALSE(owner.notifier->state().isLoading);
}

TEST_F(WorkspaceStateTest, TheRoleTableHoldsWhenTheOperationsAreCalledDirectly) {
    auto owner = account("owner"), admin = account("admin"), member = account("member"), viewer = account("viewer"),
         target = account("target");
    const auto id = workspaceWith(owner, {&admin, &member, &viewer, &target});
    // Roles are written before the sessions open the workspace, so each starts with its final
    // role. The target never opens it and only serves as the one acted upon.
    setRole(id, admin.uid, "ADMIN");
    setRole(id, viewer.uid, "VIEWER");
    for (auto* a : {&owner, &admin, &member, &viewer}) {
        wait(a->notifier->selectWorkspace(id));
        ASSERT_TRUE(a->notifier->state().activeWmk) << a->uid;
        poll(*a->notifier);
    }

    // One caller and the expected outcome of four operations. The member row, for instance, allows
    // sharing and folders but neither invite codes nor role changes.
    struct Row {
        Account* who;
        bool share, folder, code, role;
    };
    const std::vector<Row> table = {
        {&owner, true, true, true, true},
        {&admin, true, true, true, false},
        {&member, true, true, false, false},
        {&viewer, false, false, false, false},
    };
    for (const auto& r : table) {
        auto& n = *r.who->notifier;
        SCOPED_TRACE(r.who->uid);
        // The proof's id contains the caller's uid. With one common id, a later row would be
        // refused for touching another author's proof and say nothing about its role.
        EXPECT_EQ(wait(n.shareBundleToWorkspace({"h-" + r.who->uid, "", std::nullopt, std::nullopt, {}, "T", id})), r.share);
        EXPECT_EQ(wait(n.createWorkspaceDirectory("Dossier", "#557A61", std::nullopt)), r.folder);
        EXPECT_EQ(wait(n.generateNewInviteCode(QDateTime::currentDateTimeUtc().addDays(1))).has_value(), r.code);
        // The other three operations report a refusal in their result, this one by an exception,
        // so it is turned into a bool to fit the table.
        bool roleChanged = true;
        try {
            wait(n.updateMemberRole(target.uid, WorkspaceRole::viewer));
        } catch (const std::exception&) {
            roleChanged = false;
        }
        EXPECT_EQ(roleChanged, r.role);
        // A successful change made the target a viewer. Putting it back gives each later check the
        // same starting point.
        if (r.role) setRole(id, target.uid, "MEMBER");
    }
    // a move needs a proof in the list: the owner's, moved by each
    poll(*viewer.notifier);
    poll(*member.notifier);
    const auto ownerProof = "h-" + owner.uid;
    // With the proof already in the viewer's list, the refusal can only be put down to the role.
    EXPECT_FALSE(wait(viewer.notifier->moveWorkspaceBundle(ownerProof, std::nullopt)));
    EXPECT_TRUE(wait(member.notifier->moveWorkspaceBundle(ownerProof, std::nullopt)));

    // revocation and role change refuse the caller, an owner and the new role OWNER
    EXPECT_FALSE(wait(admin.notifier->revokeMember(target.uid)));
    EXPECT_FALSE(wait(member.notifier->revokeMember(target.uid)));
    EXPECT_FALSE(wait(owner.notifier->revokeMember(owner.uid)));
    EXPECT_THROW(wait(owner.notifier->updateMemberRole(target.uid, WorkspaceRole::owner)), WorkspaceOperationError);
    EXPECT_THROW(wait(owner.notifier->updateMemberRole(owner.uid, WorkspaceRole::admin)), WorkspaceOperationError);
    EXPECT_FALSE(wait(admin.notifier->dissolveWorkspace(id)));
    EXPECT_TRUE(raw("workspaces/" + id)) << "nothing was dissolved";
}

// Each request of a dissolution refused in turn (page reads and batches
// alike): the workspace and the owner's rights stay until the last batch, so
// the owner still sees it and a second press removes everything but the journal.
TEST_F(WorkspaceStateTest, ADissolutionCutAtAnyRequestIsFinishedByASecondPressAndLeavesNothing) {
    bool wholeRunPassed = false;
    // Each round lets one more request through before the cut: 0 cuts the first, 2 cuts the third.
    // Once the count reaches the number of requests a dissolution makes, nothing is cut and the
    // loop ends. The limit of 40 stops a run that never succeeds.
    for (int passing = 0; !wholeRunPassed && passing < 40; ++passing) {
        SCOPED_TRACE("requests let through: " + std::to_string(passing));
        // New accounts and a new workspace each round, because the round before ends with its
        // workspace deleted.
        auto owner = account("owner-" + std::to_string(passing));
        auto member = account("member-" + std::to_string(passing));
        const auto code = crypto.generateInviteCode();
        const auto id = owner.repo->createWorkspace("Équipe", std::nullopt, code, inSeconds(3600), owner.umk).id;
        member.repo->joinWorkspace(code, member.umk);
        const std::string root = "workspaces/" + id;
        // Puts a record into each subcollection the dissolution has to empty, so that a forgotten
        // one shows up in the final listing. The member m3 has no account behind it.
        json docs = json::object();
        docs[root + "/bundles/b1"] = toRestFields(EncryptedWorkspaceBundle{"b1", "", owner.uid, 1, 1, 1}.toMap());
        docs[root + "/directories/d1"] = toRestFields(TarnwickWorkspaceDirectory{"d1", std::nullopt, "", 1}.toMap());
        docs[root + "/rotations/2"] = toRestFields({{"fromVersion", 1}, {"toVersion", 2}, {"encryptedWmk", "x"}});
        docs[root + "/members/m3"] = toRestFields({{"uid", "m3"}, {"role", "VIEWER"}, {"isApproved", true},
                                                   {"encryptedWmk", "k"}, {"wmkVersion", 1}});
        seedMany(docs);
        // The member's session is open before the dissolution, so the end of the round can check
        // how a live session learns that its workspace is gone.
        wait(member.notifier->selectWorkspace(id));
        poll(*member.notifier);
        ASSERT_EQ(member.notifier->state().selectedWorkspaceId, id);

        // Exactly one POST fails with 503, after `passing` others went through; the ones after it
        // are answered normally.
        standin_->script({{"method", "POST"}, {"pathPrefix", "/v1/projects/"}, {"skip", passing}, {"status", 503},
                          {"body", {{"error", {{"code", 503}, {"status", "UNAVAILABLE"}, {"message", "cut"}}}}},
                          {"times", 1}});
        wholeRunPassed = wait(owner.notifier->dissolveWorkspace(id));
        // In the round where nothing was cut the rule is still waiting, and it would hit a later
        // request.
        standin_->control("DELETE", "/__standin/script");
        if (!wholeRunPassed) {
            EXPECT_TRUE(raw(root)) << "the workspace goes last";
            EXPECT_TRUE(raw(root + "/members/" + owner.uid)) << "with the owner's member document";
            poll(*owner.notifier);
            const auto& listed = owner.notifier->state().workspaces;
            EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const WorkspaceModel& w) { return w.id == id; }))
                << "the owner still reaches it";
            EXPECT_TRUE(wait(owner.notifier->dissolveWorkspace(id))) << "the second press finishes it";
        }
        const auto left = standin_->control("GET", "/__standin/firestore/tree/" + root + "/");
        // Journal entries are all that may remain below the workspace. The workspace document and
        // the invite lie on other paths and are checked by name afterwards.
        for (const auto& [path, doc] : left.items()) {
            EXPECT_NE(path.find("/auditLog/"), std::string::npos) << path << " left behind";
        }
        EXPECT_FALSE(raw(root));
        EXPECT_FALSE(raw("workspaceInvites/" + WorkspaceCryptoService::hashInviteCode(code)));

        // the other member's session ends refused
        poll(*member.notifier);
        poll(*member.notifier);
        EXPECT_TRUE(member.notifier->state().accessDenied);
    }
    // Without this, forty cut rounds would end the loop with the uninterrupted case never tested.
    EXPECT_TRUE(wholeRunPassed) << "the dissolution never ran through";
}

TEST_F(WorkspaceStateTest, ASecondCodeDeletesTheFirstInviteAndCarriesTheVersionOfItsKey) {
    auto owner = account("owner");
    const auto id = workspaceWith(owner, {});
    // generateNewInviteCode() takes no workspace id: it works on the one that is open, so this
    // must come first.
    wait(owner.notifier->selectWorkspace(id));
    const auto first = wait(owner.notifier->generateNewInviteCode(QDateTime::currentDateTimeUtc().addDays(1)));
    ASSERT_TRUE(first);
    const auto second = wait(owner.notifier->generateNewInviteCode(QDateTime::currentDateTimeUtc().addDays(7)));
    ASSERT_TRUE(second);
    // An invite is stored under the hash of its code, so the test can find each document from the
    // code alone.
    EXPECT_FALSE(raw("workspaceInvites/" + WorkspaceCryptoService::hashInviteCode(*first)));
    const auto invite = raw("workspaceInvites/" + WorkspaceCryptoService::hashInviteCode(*second));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->at("wmkVersion"), FirestoreValue(std::int64_t(1)));
    // The invite carries the workspace key sealed for the code and the workspace id. Opening it
    // with the second code must give the key in use, which is still version 1 as nothing was
    // rotated.
    EXPECT_EQ(crypto.decryptWmkWithTransportKey(invite->at("transportEncryptedWmk").asString(), *second, id).bytes(),
              owner.notifier->state().activeWmk->bytes());
}

TEST_F(WorkspaceStateTest, SharingTwiceUpdatesInPlaceAndNeverOverwritesAnotherAuthor) {
    auto owner = account("owner"), member = account("member");
    const auto id = workspaceWith(owner, {&member});
    WorkspaceShareRequest req{"proof-1", "d1", std::nullopt, std::nullopt, {"a"}, "Titre", id};
    ASSERT_TRUE(wait(member.notifier->shareBundleToWorkspace(req)));
    // filed in a folder by the owner, then shared again by its author
    wait(owner.notifier->selectWorkspace(id));
    poll(*owner.notifier);
    ASSERT_TRUE(wait(owner.notifier->createWorkspaceDirectory("Classeur", "#112233", std::nullopt)));
    poll(*owner.notifier);
    ASSERT_EQ(owner.notifier->state().decryptedDirectories.size(), 1u);
    // Creating a folder reports only success or failure, so its id is taken from the list, where
    // it is the sole entry.
    const auto folder = owner.notifier->state().decryptedDirectories.begin()->first;
    ASSERT_TRUE(wait(owner.notifier->moveWorkspaceBundle("proof-1", folder)));
    const auto before = EncryptedWorkspaceBundle::fromMap(*raw("workspaces/" + id + "/bundles/proof-1"));

    req.description = "d2";
    ASSERT_TRUE(wait(member.notifier->shareBundleToWorkspace(req)));
    const auto after = EncryptedWorkspaceBundle::fromMap(*raw("workspaces/" + id + "/bundles/proof-1"));
    EXPECT_EQ(after.createdAt, before.createdAt);
    const auto plain = after.decrypt(crypto, keyOf(owner, id));
    EXPECT_EQ(plain.description, "d2");
    // The request was built before the folder existed and is sent again with only its description
    // changed, so the folder can only come from the stored bundle.
    EXPECT_EQ(plain.directoryId, folder) << "the folder is kept";
    EXPECT_EQ(raw("workspaces/" + id)->at("bundleCount"), FirestoreValue(std::int64_t(1)));

    // another author's proof of the same hash is refused and untouched
    EXPECT_FALSE(wait(owner.notifier->shareBundleToWorkspace(req)));
    EXPECT_EQ(EncryptedWorkspaceBundle::fromMap(*raw("workspaces/" + id + "/bundles/proof-1")), after);

    poll(*owner.notifier);
    int added = 0;
    for (const auto& row : owner.notifier->state().auditLogs) {
        const auto e = WorkspaceAuditEvent::decode(row.plaintext);
        // Rows that do not decode to an event are passed over. Of the three attempts, the first
        // adds, the second updates and the third is refused, which leaves one addition.
        if (e && e->type == WorkspaceAuditEventType::bundleAdded) ++added;
    }
    EXPECT_EQ(added, 1);
}

TEST_F(WorkspaceStateTest, ABundleOrFolderThatDoesNotOpenIsLeftOutAndTheOthersStillShow) {
    auto owner = account("owner");
    const auto id = workspaceWith(owner, {});
    ASSERT_TRUE(wait(owner.notifier->shareBundleToWorkspace({"good", "", std::nullopt, std::nullopt, {}, "Bonne", id})));
    wait(owner.notifier->selectWorkspace(id));
    poll(*owner.notifier);
    ASSERT_TRUE(wait(owner.notifier->createWorkspaceDirectory("Classeur", "#112233", std::nullopt)));
    poll(*owner.notifier);
    ASSERT_EQ(owner.notifier->state().decryptedDirectories.size(), 1u);
    const auto folder = owner.notifier->state().decryptedDirectories.begin()->first;

    // copies whose metadata is sealed under a key no version of the ring holds
    const auto foreign = crypto.generateWmk();
    // The copy keeps the other fields, including its key version, so a key is found for it and
    // only opening the metadata fails.
    auto bundle = *raw("workspaces/" + id + "/bundles/good");
    bundle["bundleId"] = std::string("bad");
    bundle["encryptedMetadata"] = crypto.encryptWithWmk(R"({"title":"x"})", foreign);
    seed("workspaces/" + id + "/bundles/bad", bundle);
    auto directory = *raw("workspaces/" + id + "/directories/" + folder);
    directory["id"] = std::string("bad");
    directory["encryptedMetadata"] = crypto.encryptWithWmk(R"({"name":"x"})", foreign);
    seed("workspaces/" + id + "/directories/bad", directory);
    poll(*owner.notifier);

    const auto& s = owner.notifier->state();
    // Both records stay in the encrypted lists; the failure shows only as an absence from the
    // decrypted ones.
    EXPECT_EQ(s.encryptedBundles.size(), 2u);
    EXPECT_EQ(s.decryptedBundles.count("good"), 1u);
    EXPECT_EQ(s.decryptedBundles.count("bad"), 0u);
    EXPECT_EQ(s.encryptedDirectories.size(), 2u);
    EXPECT_EQ(s.decryptedDirectories.count(folder), 1u);
    EXPECT_EQ(s.decryptedDirectories.count("bad"), 0u);
    EXPECT_EQ(s.decryptedDirectories.at(folder).name, "Classeur");
}

TEST_F(WorkspaceStateTest, AMoveKeepsTheDatesAndRecordsItsDestination) {
    auto owner = account("owner");
    const auto id = workspaceWith(owner, {});
    ASSERT_TRUE(wait(owner.notifier->shareBundleToWorkspace({"p", "", std::nullopt, std::nullopt, {}, "Doc", id})));
    wait(owner.notifier->selectWorkspace(id));
    poll(*owner.notifier);
    const auto before = EncryptedWorkspaceBundle::fromMap(*raw("workspaces/" + id + "/bundles/p"));
    // No folder has this id, yet the move is accepted. The journal then records the destination as
    // "unknown" and not as the id.
    ASSERT_TRUE(wait(owner.notifier->moveWorkspaceBundle("p", std::string("nowhere"))));
    const auto after = EncryptedWorkspaceBundle::fromMap(*raw("workspaces/" + id + "/bundles/p"));
    EXPECT_EQ(after.createdAt, before.createdAt);
    // A move leaves even the update date alone, so filing a proof does not make it look edited.
    EXPECT_EQ(after.updatedAt, before.updatedAt);
    EXPECT_EQ(after.authorUid, owner.uid);
    EXPECT_EQ(after.wmkVersion, 1);
    poll(*owner.notifier);
    std::vector<std::string> destinations;
    for (const auto& row : owner.notifier->state().auditLogs) {
        const auto e = WorkspaceAuditEvent::decode(row.plaintext);
        if (e && e->type == WorkspaceAuditEventType::bundleMoved) {
            for (const auto& [k, v] : e->params) {
                if (k == "destination") destinations.push_back(v);
            }
        }
    }
    EXPECT_NE(std::find(destinations.begin(), destinations.end(), "unknown"), destinations.end());
}

TEST_F(WorkspaceStateTest, TheListStartsOnlyForAUserWithAPhraseAndStopsWithTheNotifier) {
    auto owner = account("owner");
    workspaceWith(owner, {});
    // no valid phrase: nothing is started, nothing is derived
    WorkspaceNotifier::Deps deps;
    // This repository does have a workspace to list, so an empty list means that nothing was
    // started, not that nothing was found.
    deps.repo = owner.repo;
    deps.crypto = std::make_shared<WorkspaceCryptoService>();
    deps.user = [uid = owner.uid] { return std::optional(WorkspaceUser{uid, "", std::nullopt}); };
    deps.phrase = [] { return std::optional<std::string>(); };
    deps.deriveUmk = [](const std::string&) -> SecretBytes { throw std::logic_error("derived without a phrase"); };
    deps.pollOnTheirOwn = false;
    auto phraseless = std::make_shared<WorkspaceNotifier>(deps);
    phraseless->build();
    poll(*phraseless);
    EXPECT_TRUE(phraseless->state().workspaces.empty());

    // nobody signed in: the same
    deps.user = [] { return std::optional<WorkspaceUser>(); };
    deps.phrase = [] { return std::optional<std::string>("phrase"); };
    auto signedOut = std::make_shared<WorkspaceNotifier>(deps);
    signedOut->build();
    poll(*signedOut);
    EXPECT_TRUE(signedOut->state().workspaces.empty());

    // a user with a phrase: the list arrives, names opened
    poll(*owner.notifier);
    ASSERT_EQ(owner.notifier->state().workspaces.size(), 1u);
    EXPECT_EQ(owner.notifier->state().workspaces[0].decryptedName, std::string("Équipe"));
    // a rebuild (a change of user or phrase) starts from the empty state
    owner.notifier->cancelAllSubscriptions();
    poll(*owner.notifier);
    // Cancelling stops deliveries but does not clear the list already held.
    EXPECT_EQ(owner.notifier->state().workspaces.size(), 1u) << "a cancelled list delivers nothing more";
}

TEST_F(WorkspaceStateTest, JournalLinesFollowTheActionTable) {
    // A small translator with fixed templates, so the expected lines do not depend on real texts.
    // A key without a template comes back with a colon. Each argument replaces the first
    // placeholder of its name, and the 2 covers the braces: u1, 3 and an empty value turn
    // "{member} v{from}->v{to}" into "u1 v3->v".
    const workspace_audit_text::Translate tr = [](const std::string& key, const workspace_audit_text::Args& args) {
        std::string out = key + ":";
        if (key == "ui.workspace_audit.member_revoked") out = "{member} v{from}->v{to}";
        if (key == "ui.workspace_audit.bundle_moved") out = "{title} -> {destination}";
        if (key == "ui.workspace_audit.invite_code_generated") out = "exp {expiry}";
        if (key == "ui.workspace_audit.root") return std::string("ROOT");
        if (key == "ui.workspace_audit.unknown_directory") return std::string("UNKNOWN");
        for (const auto& [k, v] : args) {
            const auto p = out.find("{" + k + "}");
            if (p != std::string::npos) out.replace(p, k.size() + 2, v);
        }
        return out;
    };
    const workspace_audit_text::FormatDate fmt = [](const QDateTime& d) {
        // Printing in UTC makes the result the same in any time zone, while the suffix shows that
        // the date was handed over in local time. Converting yields a new value, so the test on d
        // still sees its original form.
        return d.toUTC().toString("yyyy-MM-dd HH:mm").toStdString() + (d.timeSpec() == Qt::LocalTime ? " local" : "");
    };
    struct Case {
        std::string text, line;
    };
    // Text that is not JSON, or lacks the tw_audit marker, is shown as it stands. A marked event
    // of another version or unknown type gets the unsupported line. A null parameter becomes
    // empty, a missing destination counts as unknown, and a date that cannot be read is shown
    // unchanged.
    const std::vector<Case> cases = {
        {"Une phrase simple", "Une phrase simple"},
        {"{pas du json", "{pas du json"},
        {R"({"type":"bundle_added"})", R"({"type":"bundle_added"})"},
        {R"({"tw_audit":2,"type":"bundle_added","params":{}})", "ui.workspace_audit.unsupported_event:"},
        {R"({"tw_audit":1,"type":"nope","params":{}})", "ui.workspace_audit.unsupported_event:"},
        {R"({"tw_audit":1,"type":"member_revoked","params":{"member":"u1","from":3,"to":null}})", "u1 v3->v"},
        {R"({"tw_audit":1,"type":"bundle_moved","params":{"title":"T","destination":"root"}})", "T -> ROOT"},
        {R"({"tw_audit":1,"type":"bundle_moved","params":{"title":"T","destination":"unknown"}})", "T -> UNKNOWN"},
        {R"({"tw_audit":1,"type":"bundle_moved","params":{"title":"T"}})", "T -> UNKNOWN"},
        {R"({"tw_audit":1,"type":"bundle_moved","params":{"title":"T","destination":"directory","directory":"Classeur"}})",
         "T -> Classeur"},
        {R"({"tw_audit":1,"type":"invite_code_generated","params":{"expiry":"2026-03-01T10:00:00.000Z"}})",
         "exp 2026-03-01 10:00 local"},
        {R"({"tw_audit":1,"type":"invite_code_generated","params":{"expiry":"demain"}})", "exp demain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workspace_audit_text::describePlaintext(c.text, tr, fmt), c.line) << c.text;
    }
    // The false flag decides here: the row gets the fixed notice instead of an empty line. With
    // true, free text passes through.
    EXPECT_EQ(workspace_audit_text::rowText({"u", "", false, {}}), text("ui.workspace_audit.undecryptable"));
    EXPECT_EQ(workspace_audit_text::rowText({"u", "Texte libre", true, {}}), "Texte libre");
}

TEST_F(WorkspaceStateTest, TheRotationLinkKeyIsFrozen) {
    // The input is the bytes 0 to 31, fixed so that the derived key can be compared with a
    // literal. Any change to the derivation breaks the comparison.
    Bytes ikm(32);
    for (int i = 0; i < 32; ++i) ikm[i] = static_cast<std::uint8_t>(i);
    const auto k = WorkspaceCryptoService::rotationLinkKey(SecretBytes(ikm));
    static const char* kExpected = "b869b3ecb3dec05c71aff9044560d68a4bef2f7d7f048933946be670de9db16d";
    std::string hex;
    for (auto b : k.bytes()) {
        static const char* digits = "0123456789abcdef";
        // The high half of the byte comes first, so 0x4f gives "4" and then "f".
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    EXPECT_EQ(hex, kExpected);
}

} // namespace
} // namespace tw
