// The workspace area's access rules, one table of cases run against the
// stand-in both ways: each refused case is refused with nothing changed,
// each accepted case goes through. firestore/firestore.rules is the same
// table in the hosted engine's language.
#include "features/workspace/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace tw {
namespace {

using nlohmann::json;

// Who sends the request in a case. Four of the actors hold a role in the workspace that build
// makes. The outsider never joined, and the revoked one joined and was then removed, which lets
// the same refusals be run against someone who once held a valid code and key.
enum class Actor { owner, admin, member, viewer, outsider, revoked };

// Gives the text used twice per actor: in build as the stem of its uid, and in run as the start of
// the trace. There is no default branch, so a compiler with switch warnings on can point at an
// enumerator added without a name here.
const char* nameOf(Actor a) {
    switch (a) {
    case Actor::owner: return "owner";
    case Actor::admin: return "admin";
    case Actor::member: return "member";
    case Actor::viewer: return "viewer";
    case Actor::outsider: return "outsider";
    case Actor::revoked: return "revoked";
    }
    // Reached only by a value that matches none of the enumerators; the switch returns for each
    // named one.
    return "";
}

// A workspace at version 2 after the revocation of `revoked`, with a fresh
// code, an ADMIN, a MEMBER and a VIEWER, two proofs, two folders and a
// journal entry by the owner.
struct World {
    // w is the bare workspace id, without the collection. ws() puts the prefix on, while
    // repository calls and the key transport take the id as it is.
    std::string w;
    std::string code;
    // The plain workspace key the helpers encrypt with. It has to match the version stored on the
    // workspace, so it is replaced after a rotation; see applyRevocation.
    SecretBytes wmk;
    std::map<Actor, std::string> uid;
    std::map<Actor, std::shared_ptr<RestFirestoreClient>> db;
    std::map<Actor, SecretBytes> umk;
    std::string ownerEntry;
    std::string revokedCode; // the code the revoked member joined with
    WorkspaceCryptoService crypto;

    std::string ws() const { return "workspaces/" + w; }
    // Members are stored under their uid, so the path alone says whose membership it is. at()
    // throws for an actor that build has not registered, rather than inventing an empty uid.
    std::string member(Actor a) const { return ws() + "/members/" + uid.at(a); }
    // The invitation's document id is the hash of the code, so this path follows `code`. It keeps
    // naming the old invitation until `code` is replaced after a renewal.
    std::string invite() const { return "workspaceInvites/" + WorkspaceCryptoService::hashInviteCode(code); }
    // Each actor has its own client, so the choice made here decides whose rights a request is
    // judged by.
    FirestoreClient& as(Actor a) { return *db.at(a); }
    // Reads through the owner, since the actor being tested may not be allowed to read the
    // workspace. A refusal while preparing a request would look the same to run as the refusal the
    // case is about.
    std::int64_t version() { return WorkspaceModel::fromMap(w, as(Actor::owner).get(ws()).fields).wmkVersion; }

    // Part of a revocation: the member gone, the key one version up with its record.
    FirestoreBatch revocation(Actor target, Actor by) {
        // Read as the owner even when `by` is a viewer or an admin. That way the batch can be
        // built for anybody, and the refusal a case expects comes from its commit.
        const auto model = WorkspaceModel::fromMap(w, as(Actor::owner).get(ws()).fields);
        const auto v = model.wmkVersion;
        const auto next = crypto.generateWmk();
        FirestoreBatch b;
        b.remove(member(target));
        // The invitation carries the old key wrapped for its code, so it goes in the same batch as
        // the member. The hash is empty when no code is open, and then there is nothing to delete.
        if (model.inviteCodeHash) b.remove("workspaceInvites/" + *model.inviteCodeHash);
        // The name is encrypted again because its old ciphertext belongs to the key being
        // replaced. The four invitation fields are nulled along with the deleted invitation, so
        // the workspace no longer accepts a join with that code until a renewal writes new ones.
        b.update(ws(), {{"encryptedName", crypto.encryptWithWmk("W", next)},
                        {"wmkVersion", v + 1},
                        {"memberCount", FirestoreValue::increment(std::int64_t{-1})},
                        {"inviteCodeHash", nullptr},
                        {"inviteJoinHash", nullptr},
                        {"inviteCodeExpiry", nullptr},
                        {"transportEncryptedWmk", nullptr}});
        // The member doing the revocation gets the new key, wrapped under their own key, in the
        // same commit. Other members' documents are left at version v.
        b.update(member(by), {{"encryptedWmk", crypto.encryptWmkWithUmk(next, umk.at(by))}, {"wmkVersion", v + 1}});
        // The record is named after the version it leads to and holds the new key encrypted under
        // the old one, so a member still at v can open it and catch up. For v = 1 it is
        // rotations/2, from 1 to 2. It relies on `wmk` still being the version v key here.
        b.create(ws() + "/rotations/" + std::to_string(v + 1),
                 {{"fromVersion", v}, {"toVersion", v + 1}, {"encryptedWmk", crypto.encryptWmkWithUmk(next, wmk)}});
        return b;
    }
    // The new key is local to revocation and is not returned, so after the commit it is recovered
    // from the owner's member document, where it was wrapped under the owner's own key. Without
    // that step, later helpers would encrypt with the version 1 key in a version 2 workspace.
    // Cases that commit a revocation directly leave `wmk` as it was.
    void applyRevocation(Actor target) {
        as(Actor::owner).commit(revocation(target, Actor::owner));
        wmk = crypto.decryptWmkWithUmk(WorkspaceMember::fromMap(as(Actor::owner).get(member(Actor::owner)).fields).encryptedWmk,
                                       umk.at(Actor::owner));
    }
    // A new code: the four invitation fields, the previous invitation deleted, the new one written.
    FirestoreBatch renewal(Actor by, std::string& newCode) {
        // The new code goes back through the reference and `code` stays unchanged, so a caller
        // that wants invite() or join to follow the new code must store it itself, as build does.
        newCode = crypto.generateInviteCode();
        const auto expiry = FirestoreTimestamp{FirestoreTimestamp::now().seconds + 3600, 0};
        // The same wrapped key and the same expiry go into the workspace and the invitation below,
        // so both documents describe one code. `wmk` must be the current key by now, or people
        // joining would be handed an outdated one.
        const auto transport = crypto.encryptWmkWithTransportKey(wmk, newCode, w);
        const auto model = WorkspaceModel::fromMap(w, as(Actor::owner).get(ws()).fields);
        FirestoreBatch b;
        b.update(ws(), {{"inviteCodeHash", WorkspaceCryptoService::hashInviteCode(newCode)},
                        {"inviteJoinHash", WorkspaceCryptoService::inviteJoinHash(newCode)},
                        {"inviteCodeExpiry", expiry},
                        {"transportEncryptedWmk", transport}});
        // Empty right after a revocation, which clears the hash, so in build nothing is deleted
        // here. In the test cases a code is open, and its invitation is removed in the same commit
        // that writes the next.
        if (model.inviteCodeHash) b.remove("workspaceInvites/" + *model.inviteCodeHash);
        b.create("workspaceInvites/" + WorkspaceCryptoService::hashInviteCode(newCode),
                 WorkspaceRepository::inviteData(uid.at(by), expiry, transport, model.wmkVersion, w));
        return b;
    }
    // A join written by hand: `fields` replace those of the honest member document.
    FirestoreBatch join(Actor who, const std::string& withCode, FirestoreFields changes = {}, std::int64_t countBy = 1,
                        std::optional<std::string> atUid = std::nullopt) {
        // Starts from an honest member document and then bends it as the case asks. With no
        // changes, a count of one and no other uid, the batch is the join that the rules accept.
        WorkspaceMember m;
        m.uid = uid.at(who);
        m.role = WorkspaceRole::member;
        m.encryptedWmk = crypto.encryptWmkWithUmk(wmk, umk.at(who));
        // The joining actor cannot read the workspace yet, so version() asks for the number as the
        // owner.
        m.wmkVersion = version();
        m.joinedAt = workspace_dates::nowMillis();
        auto fields = m.toMap();
        fields["joinToken"] = WorkspaceCryptoService::joinToken(withCode);
        // Applied last, so a change also wins over the join token set just above. A nullptr stores
        // a null value under the field; it does not take the field out.
        for (auto& [k, v] : changes) fields[k] = v;
        FirestoreBatch b;
        // atUid changes the path alone. The uid inside the document stays that of the actor, which
        // makes the two disagree on purpose.
        b.set(ws() + "/members/" + atUid.value_or(uid.at(who)), fields);
        // A count of 0 leaves the workspace update out altogether, so the member document is
        // written with no matching change to memberCount.
        if (countBy != 0) b.update(ws(), {{"memberCount", FirestoreValue::increment(countBy)}});
        return b;
    }
    // The author is a parameter separate from the sender, so a case can send a proof that names
    // somebody else. The metadata is an empty JSON object under the current key, as the rules see
    // ciphertext and not its content.
    FirestoreFields bundle(const std::string& id, Actor author) const {
        return EncryptedWorkspaceBundle{id, crypto.encryptWithWmk("{}", wmk), uid.at(author), 2, 1, 1}.toMap();
    }
    // The honest way to share: the proof and one more in bundleCount, in one commit. The cases
    // that write the proof alone or the counter alone are the halves of this batch.
    FirestoreBatch share(Actor who, const std::string& id) {
        FirestoreBatch b;
        b.set(ws() + "/bundles/" + id, bundle(id, who));
        b.update(ws(), {{"bundleCount", FirestoreValue::increment(std::int64_t{1})}});
        return b;
    }
    // By default the time is left for the server to fill in on the write. Passing a literal time
    // serves the seeded entries and the case where a member supplies its own clock.
    FirestoreFields entry(Actor actor, FirestoreValue time = FirestoreValue::serverTimestamp()) const {
        return {{"actorUid", uid.at(actor)}, {"encryptedAction", crypto.encryptWithWmk("x", wmk)}, {"timestamp", time}};
    }
    // Returns a complete document, so the same helper creates a folder under a new id and stands
    // for a rename when it is set over an existing one.
    FirestoreFields folder(const std::string& id, std::optional<std::string> parent = std::nullopt) const {
        return TarnwickWorkspaceDirectory::createEncrypted({}, "#557A61", crypto, id, "F", parent, wmk).toMap();
    }
};

using Act = std::function<void(World&)>;

// One row of a table. `act` sends the request under test and may hold further expectations;
// `allowed` says whether it should go through. `arrange` is for changes that must already be in
// place when the state is recorded, since otherwise a refused request would seem to have made
// them.
struct Case {
    const char* name;
    Actor who;
    bool allowed;
    Act act;
    Act arrange = {}; // before the state is recorded
};

class WorkspaceRulesTest : public test::WorkspaceSuite {
protected:
    // Creates the workspace, lets one member join and be revoked, opens a new code, then seeds the
    // remaining members and content. The order matters: the seeded documents are encrypted with
    // the key that the revocation brings in, at version 2.
    World build(int index) {
        World world;
        for (Actor a : {Actor::owner, Actor::admin, Actor::member, Actor::viewer, Actor::outsider, Actor::revoked}) {
            // The index gives the actors of each case within a run their own uids. Queries that
            // cross workspaces, such as the one for a member's own memberships, would otherwise
            // also meet documents from earlier cases.
            world.uid[a] = uidOf(nameOf(a)) + "-" + std::to_string(index);
            world.db[a] = client(world.uid[a]);
            world.umk.emplace(a, randomKey());
        }
        world.code = world.crypto.generateInviteCode();
        auto ownerRepo = std::make_shared<WorkspaceRepository>(
            world.db[Actor::owner], std::make_shared<WorkspaceCryptoService>(),
            [u = world.uid[Actor::owner]] { return WorkspaceUser{u, "", std::nullopt}; });
        world.w = ownerRepo->createWorkspace("W", std::nullopt, world.code, inSeconds(3600), world.umk.at(Actor::owner)).id;
        // The world needs the plain key to build documents by hand, so it opens the copy wrapped
        // for the owner in the owner's member document.
        world.wmk = world.crypto.decryptWmkWithUmk(ownerRepo->getMember(world.w, world.uid[Actor::owner])->encryptedWmk,
                                                   world.umk.at(Actor::owner));
        // the revoked member joined, then was revoked (the code went with them), then a new code was made
        WorkspaceRepository(world.db[Actor::revoked], std::make_shared<WorkspaceCryptoService>(),
                            [u = world.uid[Actor::revoked]] { return WorkspaceUser{u, "", std::nullopt}; })
            .joinWorkspace(world.code, world.umk.at(Actor::revoked));
        world.applyRevocation(Actor::revoked);
        // Has to come before `code` is overwritten below, because the revoked member later tries
        // this exact code again.
        world.revokedCode = world.code;
        std::string fresh;
        world.as(Actor::owner).commit(world.renewal(Actor::owner, fresh));
        world.code = fresh;

        json docs = json::object();
        // These members are seeded rather than joined, since a join is accepted as MEMBER and
        // refused as ADMIN. Each gets the current key wrapped under its own key. The workspace
        // document is not among the seeded ones, so its counters are not written here.
        for (Actor a : {Actor::admin, Actor::member, Actor::viewer}) {
            WorkspaceMember m;
            m.uid = world.uid[a];
            m.role = a == Actor::admin ? WorkspaceRole::admin : a == Actor::member ? WorkspaceRole::member : WorkspaceRole::viewer;
            m.encryptedWmk = world.crypto.encryptWmkWithUmk(world.wmk, world.umk.at(a));
            // The workspace starts at version 1 and the one revocation above takes it to 2, so
            // these members are up to date.
            m.wmkVersion = 2;
            docs[world.member(a)] = toRestFields(m.toMap());
        }
        docs[world.ws() + "/bundles/b-owner"] = toRestFields(world.bundle("b-owner", Actor::owner));
        docs[world.ws() + "/bundles/b-member"] = toRestFields(world.bundle("b-member", Actor::member));
        docs[world.ws() + "/directories/f1"] = toRestFields(world.folder("f1"));
        // f2 lies inside f1, which gives the deletion of a folder a child to deal with.
        docs[world.ws() + "/directories/f2"] = toRestFields(world.folder("f2", "f1"));
        world.ownerEntry = world.ws() + "/auditLog/e-owner";
        // Seeded entries carry a fixed time in the past, as no commit is made here that would have
        // the server fill one in.
        docs[world.ownerEntry] = toRestFields(world.entry(Actor::owner, FirestoreTimestamp{1700000000, 0}));
        docs[world.ws() + "/auditLog/e-member"] = toRestFields(world.entry(Actor::member, FirestoreTimestamp{1700000001, 0}));
        seedMany(docs);
        return world;
    }

    // The state that is compared before and after a refusal. Invitations are stored outside the
    // workspace's path, yet renewals and revocations touch them, so they are fetched as well and
    // added to the same object.
    static json tree(const World& world) {
        json out = standin_->control("GET", "/__standin/firestore/tree/" + world.ws());
        out["invites"] = standin_->control("GET", "/__standin/firestore/tree/workspaceInvites/");
        return out;
    }

    // Builds a new world for each case, so an accepted change cannot reach the next one. The trace
    // names the actor and the case in any failure. An `arrange` that throws is outside the try and
    // ends the test, so it cannot pass for the expected refusal.
    void run(const std::vector<Case>& cases) {
        int index = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(c.who)) + ": " + c.name);
            World world = build(++index);
            if (c.arrange) c.arrange(world);
            const auto before = tree(world);
            try {
                c.act(world);
                EXPECT_TRUE(c.allowed) << "accepted, should be refused";
            } catch (const FirestoreError& e) {
                // A refusal counts only with the status PERMISSION_DENIED. A request turned down
                // for another reason, such as a failed precondition, fails the case even when a
                // refusal was expected.
                EXPECT_FALSE(c.allowed) << "refused: " << e.what();
                EXPECT_EQ(e.status(), "PERMISSION_DENIED") << e.what();
                // Many requests are batches, so this also shows that no part of a refused batch
                // was kept.
                EXPECT_TRUE(tree(world) == before) << "a refused request changes nothing";
            } catch (const std::exception& e) {
                // Any other exception fails the case whether or not it was meant to be allowed; a
                // case whose refusal shows up as a repository error has to translate it first.
                ADD_FAILURE() << "unexpected failure: " << e.what();
            }
        }
    }

    // The application's own repository, sending as the given actor. The callback holds a copy of
    // the uid, so it does not depend on the world's map staying in place.
    static std::shared_ptr<WorkspaceRepository> repoOf(World& world, Actor a) {
        return std::make_shared<WorkspaceRepository>(
            world.db[a], std::make_shared<WorkspaceCryptoService>(),
            [u = world.uid[a]] { return WorkspaceUser{u, "", std::nullopt}; });
    }
};

// Every path a non-member must not touch; a revoked member is one.
std::vector<Case> outsiderCases(Actor who) {
    // The lambdas take `who` by value because they run after this function has returned. The last
    // two rows are allowed: reading one's own member path shows that it is absent, and an
    // invitation can be read by someone who can work out its hash, although listing the
    // invitations is refused.
    return {
        {"reads the workspace", who, false, [who](World& x) { x.as(who).get(x.ws()); }},
        {"reads the owner's member document", who, false, [who](World& x) { x.as(who).get(x.member(Actor::owner)); }},
        {"lists the members", who, false, [who](World& x) { x.as(who).list(x.ws() + "/members"); }},
        {"lists the proofs", who, false, [who](World& x) { x.as(who).list(x.ws() + "/bundles"); }},
        {"counts the proofs", who, false,
         [who](World& x) { x.as(who).count(FirestoreQuery::collection(x.ws() + "/bundles")); }},
        {"lists the folders", who, false, [who](World& x) { x.as(who).list(x.ws() + "/directories"); }},
        {"lists the journal", who, false, [who](World& x) { x.as(who).list(x.ws() + "/auditLog"); }},
        {"lists the rotations", who, false, [who](World& x) { x.as(who).list(x.ws() + "/rotations"); }},
        {"reads a proof", who, false, [who](World& x) { x.as(who).get(x.ws() + "/bundles/b-owner"); }},
        {"reads the rotation record", who, false, [who](World& x) { x.as(who).get(x.ws() + "/rotations/2"); }},
        {"reads a journal entry", who, false, [who](World& x) { x.as(who).get(x.ownerEntry); }},
        {"queries the owner's memberships", who, false,
         [who](World& x) {
             // A query across all member collections, filtered to somebody else's uid. The same
             // kind of query for one's own uid is accepted in the member cases further down.
             x.as(who).query(FirestoreQuery::collectionGroup("members").where("uid", x.uid.at(Actor::owner)));
         }},
        {"lists the invitations", who, false,
         [who](World& x) { x.as(who).query(FirestoreQuery::collection("workspaceInvites")); }},
        {"shares a proof with its count", who, false, [who](World& x) { x.as(who).commit(x.share(who, "b-new")); }},
        {"creates a folder", who, false, [who](World& x) { x.as(who).set(x.ws() + "/directories/f9", x.folder("f9")); }},
        {"writes a journal entry", who, false, [who](World& x) { x.as(who).set(x.ws() + "/auditLog/e9", x.entry(who)); }},
        {"renames the workspace", who, false, [who](World& x) { x.as(who).merge(x.ws(), {{"encryptedName", "x"}}); }},
        {"writes itself a member document", who, false,
         [who](World& x) {
             // The fields look like an approved membership at the current version, but there is no
             // join token and no change to memberCount, so knowing the shape of the document is
             // not enough.
             x.as(who).set(x.member(who), {{"uid", x.uid.at(who)}, {"role", "MEMBER"}, {"isApproved", true},
                                           {"encryptedWmk", "k"}, {"wmkVersion", 2}});
         }},
        {"deletes a proof", who, false, [who](World& x) { x.as(who).remove(x.ws() + "/bundles/b-owner"); }},
        {"reads its own member path, gone", who, true, [who](World& x) { EXPECT_FALSE(x.as(who).get(x.member(who)).exists); }},
        {"reads an invitation by its hash", who, true, [who](World& x) { EXPECT_TRUE(x.as(who).get(x.invite()).exists); }},
    };
}

TEST_F(WorkspaceRulesTest, ANonMemberAndARevokedMemberReachNothingOfTheWorkspace) {
    run(outsiderCases(Actor::outsider));
    auto revoked = outsiderCases(Actor::revoked);
    // the revoked member's old code went with the revocation; its join token no longer opens
    revoked.push_back({"joins again with the code it joined with", Actor::revoked, false,
                       [](World& x) { x.as(Actor::revoked).commit(x.join(Actor::revoked, x.revokedCode)); }});
    revoked.push_back({"joins again through the repository", Actor::revoked, false, [](World& x) {
                           try {
                               // Here the repository looks for the invitation first and reports
                               // its own error, so no PERMISSION_DENIED reaches the test.
                               repoOf(x, Actor::revoked)->joinWorkspace(x.revokedCode, x.umk.at(Actor::revoked));
                           } catch (const WorkspaceOperationError& e) {
                               // the invitation went with the revocation
                               EXPECT_EQ(e.key(), "ui.workspace_repository.code_d_invitation_invalide_ou");
                               // Turns that error into the refusal run expects. Without this it
                               // would land in the branch for unexpected failures. The check on
                               // the key above keeps a different repository error from passing
                               // unnoticed.
                               throw FirestoreError(403, "PERMISSION_DENIED", "no invitation");
                           }
                       }});
    run(revoked);
}

TEST_F(WorkspaceRulesTest, AViewerReadsAndWritesOnlyItsOwnKey) {
    const Actor v = Actor::viewer;
    run({
        {"reads the workspace", v, true, [](World& x) { x.as(Actor::viewer).get(x.ws()); }},
        {"lists proofs, folders, members, journal", v, true,
         [](World& x) {
             // Rotations are included because a viewer who is behind needs those records to reach
             // the current key.
             for (const char* c : {"bundles", "directories", "members", "auditLog", "rotations"}) {
                 x.as(Actor::viewer).list(x.ws() + "/" + c);
             }
         }},
        {"catches up its own key", v, true,
         [](World& x) {
             // The one write a viewer may make: the wrapped key and its version on its own member
             // document. The case that changes the role on that same document is refused.
             x.as(Actor::viewer).update(x.member(Actor::viewer),
                                        {{"encryptedWmk", x.crypto.encryptWmkWithUmk(x.wmk, x.umk.at(Actor::viewer))},
                                         {"wmkVersion", 2}});
         }},
        {"shares a proof with its count", v, false, [](World& x) { x.as(Actor::viewer).commit(x.share(Actor::viewer, "b9")); }},
        {"moves a proof", v, false,
         [](World& x) { x.as(Actor::viewer).set(x.ws() + "/bundles/b-owner", x.bundle("b-owner", Actor::owner)); }},
        {"creates a folder", v, false, [](World& x) { x.as(Actor::viewer).set(x.ws() + "/directories/f9", x.folder("f9")); }},
        {"renames a folder", v, false, [](World& x) { x.as(Actor::viewer).set(x.ws() + "/directories/f1", x.folder("f1")); }},
        {"deletes a folder", v, false, [](World& x) { x.as(Actor::viewer).remove(x.ws() + "/directories/f2"); }},
        {"writes a journal entry", v, false,
         [](World& x) { x.as(Actor::viewer).set(x.ws() + "/auditLog/e9", x.entry(Actor::viewer)); }},
        {"counts one more proof", v, false,
         [](World& x) { x.as(Actor::viewer).update(x.ws(), {{"bundleCount", FirestoreValue::increment(std::int64_t{1})}}); }},
        {"repairs the counter", v, false, [](World& x) { x.as(Actor::viewer).update(x.ws(), {{"bundleCount", 2}}); }},
        {"changes a role", v, false, [](World& x) { x.as(Actor::viewer).update(x.member(Actor::member), {{"role", "VIEWER"}}); }},
        {"makes itself owner", v, false, [](World& x) { x.as(Actor::viewer).update(x.member(Actor::viewer), {{"role", "OWNER"}}); }},
        {"renews the code", v, false,
         [](World& x) {
             // The new code is not used; the helper merely needs somewhere to put it.
             std::string c;
             x.as(Actor::viewer).commit(x.renewal(Actor::viewer, c));
         }},
        {"revokes a member", v, false, [](World& x) { x.as(Actor::viewer).commit(x.revocation(Actor::member, Actor::viewer)); }},
        {"re-encrypts a journal entry", v, false,
         [](World& x) { x.as(Actor::viewer).update(x.ownerEntry, {{"encryptedAction", "y"}}); }},
    });
}

// Each refused row departs from the honest join in one respect: the token, a field, the count, the
// path, the actor or the state of the workspace. The honest join stands in the same table as an
// accepted row, which shows that the helper's batch is valid and that the departure is what gets
// refused.
TEST_F(WorkspaceRulesTest, AForgedJoinIsRefused) {
    const Actor o = Actor::outsider;
    run({
        {"a token of another code", o, false, [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, "ZZZZ-ZZZZ-ZZZZ-ZZZZ")); }},
        {"no token", o, false,
         [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, x.code, {{"joinToken", nullptr}})); }},
        {"the hash itself as token", o, false,
         [](World& x) {
             // The workspace document stores this hash to check tokens against, so presenting the
             // stored value must not count as knowing the code.
             x.as(Actor::outsider).commit(
                 x.join(Actor::outsider, x.code, {{"joinToken", WorkspaceCryptoService::inviteJoinHash(x.code)}}));
         }},
        {"as ADMIN", o, false, [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, x.code, {{"role", "ADMIN"}})); }},
        {"as OWNER", o, false, [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, x.code, {{"role", "OWNER"}})); }},
        {"not approved", o, false,
         [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, x.code, {{"isApproved", false}})); }},
        {"without counting", o, false, [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, x.code, {}, 0)); }},
        {"counting two", o, false, [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, x.code, {}, 2)); }},
        {"for another uid", o, false,
         [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, x.code, {}, 1, std::string("someone-else"))); }},
        {"over an existing membership", Actor::member, false,
         [](World& x) { x.as(Actor::member).commit(x.join(Actor::member, x.code)); }},
        {"with an expired code", o, false, [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, x.code)); },
         [](World& x) {
             // Starts from the present fields so that nothing but the expiry differs, five seconds
             // in the past. The code and its token remain the right ones.
             auto f = x.as(Actor::owner).get(x.ws()).fields;
             f["inviteCodeExpiry"] = FirestoreTimestamp{FirestoreTimestamp::now().seconds - 5, 0};
             seed(x.ws(), f);
         }},
        {"the honest join", o, true, [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, x.code)); }},
        {"while the workspace is being dissolved", o, false,
         [](World& x) { x.as(Actor::outsider).commit(x.join(Actor::outsider, x.code)); },
         [](World& x) { x.as(Actor::owner).update(x.ws(), {{"dissolving", true}}); }},
        {"the repository's join", o, true,
         [](World& x) { repoOf(x, Actor::outsider)->joinWorkspace(x.code, x.umk.at(Actor::outsider)); }},
    });
}

// Goes through the roles upwards, then the dissolution. Many accepted rows have a refused
// neighbour that differs in one detail, such as a proof shared with and without its count, so a
// rule that became too wide or too narrow shows up in one of the two.
TEST_F(WorkspaceRulesTest, EachRoleDoesWhatItsPartsDoAndNoMore) {
    run({
        // creation
        {"creates a workspace", Actor::outsider, true,
         [](World& x) {
             repoOf(x, Actor::outsider)->createWorkspace("N", std::string("d"), x.crypto.generateInviteCode(),
                                                         FirestoreTimestamp{FirestoreTimestamp::now().seconds + 60, 0},
                                                         x.umk.at(Actor::outsider));
         }},
        {"creates a workspace at version 2", Actor::outsider, false,
         [](World& x) {
             FirestoreBatch b;
             // The id is built from this world's own, so the write is a creation and does not fall
             // on the existing workspace.
             b.set("workspaces/forged-" + x.w, {{"ownerId", x.uid.at(Actor::outsider)}, {"wmkVersion", 2}, {"memberCount", 1},
                                                {"bundleCount", 0}, {"encryptedName", "n"}});
             x.as(Actor::outsider).commit(b);
         }},
        // members
        {"member: catch-up of its own key", Actor::member, true,
         [](World& x) {
             repoOf(x, Actor::member)->updateMemberWmk(x.crypto.encryptWmkWithUmk(x.wmk, x.umk.at(Actor::member)),
                                                       x.uid.at(Actor::member), 2, x.w);
         }},
        {"member: its own memberships", Actor::member, true,
         [](World& x) {
             // The count is exactly one because the uid belongs to this case's world and that
             // member was seeded into a single workspace.
             EXPECT_EQ(x.as(Actor::member)
                           .query(FirestoreQuery::collectionGroup("members").where("uid", x.uid.at(Actor::member)).where("isApproved", true))
                           .size(),
                       1u);
         }},
        {"member: shares a proof with its count", Actor::member, true,
         [](World& x) {
             EncryptedWorkspaceBundle::Plain p;
             p.authorUid = x.uid.at(Actor::member);
             p.bundleId = "b-new";
             // Through the repository, with the condition that the proof does not exist yet. As
             // the next row is refused for leaving the count out, acceptance here also shows that
             // saveBundle sends the count along.
             repoOf(x, Actor::member)->saveBundle(EncryptedWorkspaceBundle::createEncrypted(p, x.crypto, x.wmk, 2), x.w, false,
                                                  FirestorePrecondition::mustExist(false));
         }},
        {"member: shares a proof without counting it", Actor::member, false,
         [](World& x) { x.as(Actor::member).set(x.ws() + "/bundles/b-new", x.bundle("b-new", Actor::member)); }},
        {"member: shares a proof in another's name", Actor::member, false,
         [](World& x) {
             FirestoreBatch b;
             b.set(x.ws() + "/bundles/b-new", x.bundle("b-new", Actor::owner));
             // The count is correct, which leaves the foreign author as the reason for the
             // refusal.
             b.update(x.ws(), {{"bundleCount", FirestoreValue::increment(std::int64_t{1})}});
             x.as(Actor::member).commit(b);
         }},
        {"member: moves another author's proof", Actor::member, true,
         [](World& x) {
             // Built from the owner's proof so that the author stays the owner while the metadata
             // changes. The next row writes the same proof with the member as its author and is
             // refused.
             auto moved = EncryptedWorkspaceBundle::fromMap(x.bundle("b-owner", Actor::owner));
             moved.encryptedMetadata = x.crypto.encryptWithWmk(R"({"directoryId":"f1"})", x.wmk);
             repoOf(x, Actor::member)->saveBundle(moved, x.w, true);
         }},
        {"member: takes another author's proof", Actor::member, false,
         [](World& x) { x.as(Actor::member).set(x.ws() + "/bundles/b-owner", x.bundle("b-owner", Actor::member)); }},
        {"member: deletes a proof", Actor::member, false, [](World& x) { x.as(Actor::member).remove(x.ws() + "/bundles/b-owner"); }},
        {"member: creates a folder", Actor::member, true,
         [](World& x) {
             repoOf(x, Actor::member)->saveDirectory(
                 TarnwickWorkspaceDirectory::createEncrypted({}, "#557A61", x.crypto, "f9", "N", std::nullopt, x.wmk), x.w);
         }},
        {"member: renames a folder", Actor::member, true,
         [](World& x) { x.as(Actor::member).set(x.ws() + "/directories/f1", x.folder("f1")); }},
        {"member: deletes a folder, its child to the top", Actor::member, true,
         [](World& x) {
             FirestoreBatch b;
             b.remove(x.ws() + "/directories/f1");
             // f2 is moved to the top in the same commit that deletes f1, so it never points at a
             // folder that is gone.
             b.update(x.ws() + "/directories/f2", {{"parentId", nullptr}});
             x.as(Actor::member).commit(b);
         }},
        {"member: writes a journal entry", Actor::member, true,
         [](World& x) {
             // The entries are counted before and after, since a write that failed quietly inside
             // the repository would otherwise pass as accepted.
             const auto before = x.as(Actor::member).list(x.ws() + "/auditLog").size();
             repoOf(x, Actor::member)->writeAuditLogEntry(x.uid.at(Actor::member), "e", x.w);
             EXPECT_EQ(x.as(Actor::member).list(x.ws() + "/auditLog").size(), before + 1) << "written, not only logged";
         }},
        {"member: a journal entry on its own clock", Actor::member, false,
         [](World& x) { x.as(Actor::member).set(x.ws() + "/auditLog/e9", x.entry(Actor::member, FirestoreTimestamp::now())); }},
        {"member: a journal entry in another's name", Actor::member, false,
         [](World& x) { x.as(Actor::member).set(x.ws() + "/auditLog/e9", x.entry(Actor::owner)); }},
        {"member: re-encrypts a journal entry", Actor::member, false,
         [](World& x) { x.as(Actor::member).update(x.ownerEntry, {{"encryptedAction", "y"}}); }},
        {"member: repairs the counter", Actor::member, false, [](World& x) { x.as(Actor::member).update(x.ws(), {{"bundleCount", 7}}); }},
        {"member: renews the code", Actor::member, false,
         [](World& x) {
             std::string c;
             x.as(Actor::member).commit(x.renewal(Actor::member, c));
         }},
        {"member: changes a role", Actor::member, false,
         [](World& x) { x.as(Actor::member).update(x.member(Actor::viewer), {{"role", "ADMIN"}}); }},
        // administrators
        {"admin: renews the code, the previous invitation deleted", Actor::admin, true,
         [](World& x) {
             std::string c;
             // The path of the invitation open before the renewal, kept to check afterwards that
             // it was deleted and not merely replaced on the workspace.
             const auto old = x.invite();
             x.as(Actor::admin).commit(x.renewal(Actor::admin, c));
             EXPECT_FALSE(raw(old));
             EXPECT_TRUE(raw("workspaceInvites/" + WorkspaceCryptoService::hashInviteCode(c)));
         }},
        {"admin: repairs the counter", Actor::admin, true, [](World& x) { x.as(Actor::admin).update(x.ws(), {{"bundleCount", 2}}); }},
        {"admin: re-encrypts the owner's journal entry", Actor::admin, true,
         [](World& x) { x.as(Actor::admin).update(x.ownerEntry, {{"encryptedAction", x.crypto.encryptWithWmk("y", x.wmk)}}); }},
        {"admin: rewrites an entry's actor", Actor::admin, false,
         [](World& x) { x.as(Actor::admin).update(x.ownerEntry, {{"actorUid", x.uid.at(Actor::admin)}}); }},
        {"admin: deletes a journal entry", Actor::admin, false, [](World& x) { x.as(Actor::admin).remove(x.ownerEntry); }},
        {"admin: revokes a member", Actor::admin, false,
         [](World& x) { x.as(Actor::admin).commit(x.revocation(Actor::member, Actor::admin)); }},
        {"admin: changes a role", Actor::admin, false,
         [](World& x) { x.as(Actor::admin).update(x.member(Actor::member), {{"role", "VIEWER"}}); }},
        // the owner
        {"owner: revokes a member with the key's rotation", Actor::owner, true,
         [](World& x) { x.as(Actor::owner).commit(x.revocation(Actor::member, Actor::owner)); }},
        {"owner: removes a member without rotating the key", Actor::owner, false,
         [](World& x) { x.as(Actor::owner).remove(x.member(Actor::member)); }},
        {"owner: rewrites a rotation record", Actor::owner, false,
         [](World& x) {
             // rotations/2 already exists from the revocation in build, so this set would
             // overwrite a record that other members may still need to catch up.
             x.as(Actor::owner).set(x.ws() + "/rotations/2", {{"fromVersion", 1}, {"toVersion", 2}, {"encryptedWmk", "z"}});
         }},
        {"owner: changes a role", Actor::owner, true,
         [](World& x) { x.as(Actor::owner).update(x.member(Actor::member), {{"role", "ADMIN"}}); }},
        {"owner: makes another owner", Actor::owner, false,
         [](World& x) { x.as(Actor::owner).update(x.member(Actor::member), {{"role", "OWNER"}}); }},
        {"owner: steps down itself", Actor::owner, false,
         [](World& x) { x.as(Actor::owner).update(x.member(Actor::owner), {{"role", "MEMBER"}}); }},
        {"owner: leaves its workspace ownerless", Actor::owner, false, [](World& x) { x.as(Actor::owner).remove(x.member(Actor::owner)); }},
        {"owner: re-encrypts a member's journal entry", Actor::owner, true,
         [](World& x) {
             // Uses the member's entry, while the admin row above uses the owner's: both roles may
             // renew the ciphertext of an entry they did not write.
             x.as(Actor::owner).update(x.ws() + "/auditLog/e-member", {{"encryptedAction", x.crypto.encryptWithWmk("y", x.wmk)}});
         }},
        {"owner: dissolves in order", Actor::owner, true,
         [](World& x) {
             repoOf(x, Actor::owner)->deleteWorkspace(x.uid.at(Actor::owner), x.w);
             // raw looks documents up by path. The paths still work after the deletion because
             // they are built from strings the world holds, not from the workspace document.
             EXPECT_FALSE(raw(x.ws()));
             EXPECT_FALSE(raw(x.member(Actor::admin)));
             EXPECT_FALSE(raw(x.member(Actor::owner)));
             // The journal outlasts the workspace: a dissolution leaves its entries in place, in
             // line with the row where even an admin may not delete one.
             EXPECT_TRUE(raw(x.ownerEntry));
         }},
        // a dissolution's mark: the owner's alone; then the other members go, joins and new proofs do not come
        {"admin: marks the workspace dissolving", Actor::admin, false,
         [](World& x) { x.as(Actor::admin).update(x.ws(), {{"dissolving", true}}); }},
        {"owner: unmarks a dissolving workspace", Actor::owner, false,
         [](World& x) { x.as(Actor::owner).update(x.ws(), {{"dissolving", false}}); },
         [](World& x) { x.as(Actor::owner).update(x.ws(), {{"dissolving", true}}); }},
        {"owner: removes a member of a dissolving workspace", Actor::owner, true,
         [](World& x) { x.as(Actor::owner).remove(x.member(Actor::member)); },
         [](World& x) { x.as(Actor::owner).update(x.ws(), {{"dissolving", true}}); }},
        {"owner: removes itself before the workspace document", Actor::owner, false,
         [](World& x) { x.as(Actor::owner).remove(x.member(Actor::owner)); },
         [](World& x) { x.as(Actor::owner).update(x.ws(), {{"dissolving", true}}); }},
        {"admin: removes a member of a dissolving workspace", Actor::admin, false,
         [](World& x) { x.as(Actor::admin).remove(x.member(Actor::member)); },
         [](World& x) { x.as(Actor::owner).update(x.ws(), {{"dissolving", true}}); }},
        {"member: shares a proof into a dissolving workspace", Actor::member, false,
         [](World& x) { x.as(Actor::member).commit(x.share(Actor::member, "b-new")); },
         [](World& x) { x.as(Actor::owner).update(x.ws(), {{"dissolving", true}}); }},
        // a folder made behind the deletion would outlive the workspace, under a key nobody keeps
        {"member: creates a folder in a dissolving workspace", Actor::member, false,
         [](World& x) { x.as(Actor::member).set(x.ws() + "/directories/f9", x.folder("f9")); },
         [](World& x) { x.as(Actor::owner).update(x.ws(), {{"dissolving", true}}); }},
        {"member: re-creates a folder the dissolution already deleted", Actor::member, false,
         [](World& x) { x.as(Actor::member).set(x.ws() + "/directories/f2", x.folder("f2", "f1")); },
         [](World& x) {
             // The mark comes first and then the folder goes, as in a dissolution under way. With
             // f2 already gone, the member's set is a creation and not a rename, which is how a
             // late save from a member would arrive.
             x.as(Actor::owner).update(x.ws(), {{"dissolving", true}});
             x.as(Actor::owner).remove(x.ws() + "/directories/f2");
         }},
    });
}

} // namespace
} // namespace tw
