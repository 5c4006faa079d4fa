#include "core/firebase/firestore/FirestoreListener.h"
#include "features/workspace/data/WorkspaceListeners.h"
#include "features/workspace/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using nlohmann::json;

class WorkspaceListenersTest : public test::WorkspaceSuite {
protected:
    void SetUp() override {
        WorkspaceSuite::SetUp();
        me = uidOf("me");
        db = client(me);
    }
    // A workspace of this test, with the caller as a member of `role`.
    std::string workspace(const std::string& tag, const std::string& role, std::int64_t createdMs, std::int64_t bundleCount = 0) {
        const std::string id = tag + "-" + me;
        seed("workspaces/" + id, {{"encryptedName", tag}, {"ownerId", "o"}, {"createdAt", FirestoreTimestamp::fromMillis(createdMs)},
                                  {"bundleCount", bundleCount}});
        // The member document is what makes the workspace show up for the caller: removing it
        // later takes the workspace off the list. The role is stored as given, so tests can pass
        // either case.
        seed("workspaces/" + id + "/members/" + me, {{"uid", me}, {"role", role}, {"isApproved", true}});
        return id;
    }
    int aggregations() {
        int n = 0;
        // Each bundle count is one aggregation request. The tally covers the whole recorded log,
        // so a test clears the log first to get the figure for a single poll.
        for (const auto& r : standin_->requests()) n += r.value("path", "").ends_with(":runAggregationQuery");
        return n;
    }
    static std::vector<std::string> ids(const std::vector<WorkspaceModel>& list) {
        std::vector<std::string> out;
        for (const auto& m : list) out.push_back(m.id + ":" + std::to_string(m.bundleCount));
        return out;
    }

    std::string me;
    std::shared_ptr<RestFirestoreClient> db;
};

TEST_F(WorkspaceListenersTest, SubcollectionsAreSortedAndABadDocumentIsSkipped) {
    const std::string w = workspace("w", "VIEWER", 1);
    const std::string base = "workspaces/" + w;
    json docs = json::object();
    docs[base + "/members/a"] = toRestFields({{"uid", "a"}, {"joinedAt", FirestoreTimestamp::fromMillis(30)}, {"isApproved", true}});
    docs[base + "/members/b"] = toRestFields({{"uid", "b"}, {"joinedAt", FirestoreTimestamp::fromMillis(10)}, {"isApproved", true}});
    docs[base + "/bundles/old"] = toRestFields(EncryptedWorkspaceBundle{"old", "", "a", 1, 100, 100}.toMap());
    docs[base + "/bundles/new"] = toRestFields(EncryptedWorkspaceBundle{"new", "", "a", 1, 300, 300}.toMap());
    // Two documents do not fit their model: this bundle has a number as its author, and e3 below
    // has text as its timestamp. Each is missing from its list while its neighbours remain.
    docs[base + "/bundles/bad"] = toRestFields({{"bundleId", "bad"}, {"authorUid", 5}});
    docs[base + "/directories/d1"] = toRestFields({{"updatedAt", std::int64_t{5}}});
    docs[base + "/directories/d2"] = toRestFields({{"id", "d2"}, {"updatedAt", std::int64_t{9}}, {"parentId", "d1"}});
    docs[base + "/auditLog/e1"] = toRestFields({{"actorUid", "a"}, {"timestamp", FirestoreTimestamp::fromMillis(1)}});
    docs[base + "/auditLog/e2"] = toRestFields({{"actorUid", "b"}, {"timestamp", FirestoreTimestamp::fromMillis(2)}});
    docs[base + "/auditLog/e3"] = toRestFields({{"actorUid", "c"}, {"timestamp", "not a time"}});
    seedMany(docs);

    // Each callback clears its list first, so the list shows the latest snapshot and not a running
    // sum. The callbacks hold references, which is why these are declared ahead of the listeners
    // and outlive them.
    std::vector<std::string> members, bundles, folders, journal;
    std::exception_ptr error;
    auto m = workspace_listeners::watchMembers(db, w, [&](const auto& l) { members.clear(); for (const auto& x : l) members.push_back(x.uid); });
    auto b = workspace_listeners::watchBundles(db, w, [&](const auto& l) { bundles.clear(); for (const auto& x : l) bundles.push_back(x.bundleId); },
                                               [&](std::exception_ptr e) { error = e; });
    auto d = workspace_listeners::watchDirectories(db, w, [&](const auto& l) { folders.clear(); for (const auto& x : l) folders.push_back(x.id); });
    auto a = workspace_listeners::watchAuditLog(db, w, [&](const auto& l) { journal.clear(); for (const auto& x : l) journal.push_back(x.id); });
    for (auto* l : {m.get(), b.get(), d.get(), a.get()}) EXPECT_TRUE(l->pollOnce());
    EXPECT_EQ(members.front(), me) << "joinedAt absent reads as the epoch: the oldest";
    EXPECT_EQ(std::vector<std::string>(members.begin() + 1, members.end()), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(bundles, (std::vector<std::string>{"new", "old"})) << "the malformed bundle is left out, not the list";
    EXPECT_FALSE(error);
    // Latest update first: d2 with 9 comes ahead of d1 with 5, although d1 is its parent.
    EXPECT_EQ(folders, (std::vector<std::string>{"d2", "d1"})) << "a folder without id takes its document's";
    EXPECT_EQ(journal, (std::vector<std::string>{"e2", "e1"}));

    // a scripted change: a new bundle, the bad one mended
    seed(base + "/bundles/newest", EncryptedWorkspaceBundle{"newest", "", "a", 1, 500, 500}.toMap());
    seed(base + "/bundles/bad", EncryptedWorkspaceBundle{"bad", "", "a", 1, 200, 200}.toMap());
    EXPECT_TRUE(b->pollOnce());
    // Ordered by the bundles' times: 500, 300, 200, 100. The mended document takes its place by
    // time, not at the end.
    EXPECT_EQ(bundles, (std::vector<std::string>{"newest", "new", "bad", "old"}));
    EXPECT_FALSE(b->pollOnce()) << "nothing changed, nothing delivered";

    // an outsider's listener gets the refusal as an error
    std::exception_ptr refused;
    auto outsider = workspace_listeners::watchBundles(client(uidOf("outsider")), w, [](const auto&) {},
                                                      [&](std::exception_ptr e) { refused = e; });
    // The refusal arrives through the error callback during the poll; it is not thrown to the
    // caller.
    outsider->pollOnce();
    EXPECT_TRUE(refused);
}

TEST_F(WorkspaceListenersTest, TheUsersWorkspacesFollowMembershipsWithTheirCountedBundles) {
    std::vector<std::vector<std::string>> deliveries;
    UserWorkspacesWatch watch(db, me, [&](const std::vector<WorkspaceModel>& l) { deliveries.push_back(ids(l)); });
    watch.pollOnce();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_TRUE(deliveries[0].empty()) << "no membership: one empty list at once";

    // an OWNER's workspace with a counter of 5 and 3 bundle documents; a VIEWER's with 4 and none
    const auto owned = workspace("owned", "OWNER", 2000, 5);
    const auto viewed = workspace("viewed", "viewer", 1000, 4);
    for (const char* b : {"b1", "b2", "b3"}) {
        seed("workspaces/" + owned + "/bundles/" + b, EncryptedWorkspaceBundle{b, "", "x", 1, 1, 1}.toMap());
    }
    deliveries.clear();
    standin_->clearRequests();
    // One poll picks up both memberships and both workspaces. Owned arrives with its stored 5, its
    // three bundle documents correct that to 3, then viewed joins with 4 and drops to 0 as it has
    // no bundles.
    watch.pollOnce();
    // each document change: the stored counter, then the counted one
    EXPECT_EQ(deliveries, (std::vector<std::vector<std::string>>{{owned + ":5"}, {owned + ":3"}, {owned + ":3", viewed + ":4"},
                                                                 {owned + ":3", viewed + ":0"}}));
    EXPECT_EQ(aggregations(), 2);
    EXPECT_EQ(raw("workspaces/" + owned)->at("bundleCount"), FirestoreValue(3)) << "the owner repairs the counter";
    EXPECT_EQ(raw("workspaces/" + viewed)->at("bundleCount"), FirestoreValue(4)) << "a viewer never writes it";

    // the repair is one more change of the owned document; the count agrees and writes nothing
    deliveries.clear();
    standin_->clearRequests();
    watch.pollOnce();
    EXPECT_EQ(aggregations(), 1);
    EXPECT_EQ(commits().size(), 0u);
    deliveries.clear();
    standin_->clearRequests();
    watch.pollOnce();
    EXPECT_TRUE(deliveries.empty()) << "polled again, nothing changed: nothing delivered";
    EXPECT_EQ(aggregations(), 0) << "no count per poll, only per change";

    // a malformed workspace document leaves the list, not the other workspaces
    auto bad = *raw("workspaces/" + viewed);
    // Just this field is spoiled, with text in place of a number; the same map is mended and
    // written back further down.
    bad["wmkVersion"] = "two";
    seed("workspaces/" + viewed, bad);
    deliveries.clear();
    watch.pollOnce();
    // back() needs a non-empty vector, so a missing delivery must end the test here. The number of
    // lists along the way is left open.
    ASSERT_FALSE(deliveries.empty());
    EXPECT_EQ(deliveries.back(), (std::vector<std::string>{owned + ":3"}));

    // the workspace document deleted: it leaves at once
    unseed("workspaces/" + owned);
    deliveries.clear();
    watch.pollOnce();
    // One delivery that holds an empty list, not the absence of deliveries. The list is empty
    // because viewed is still malformed at this point.
    EXPECT_EQ(deliveries, (std::vector<std::vector<std::string>>{{}}));

    // revoked: the membership goes, the workspace leaves with the next membership snapshot
    bad["wmkVersion"] = 1;
    seed("workspaces/" + viewed, bad);
    // This poll brings viewed back onto the list, so the empty list after the next one can come
    // from the revoked membership alone.
    watch.pollOnce();
    unseed("workspaces/" + viewed + "/members/" + me);
    deliveries.clear();
    watch.pollOnce();
    EXPECT_EQ(deliveries, (std::vector<std::vector<std::string>>{{}}));

    watch.stop();
    deliveries.clear();
    watch.pollOnce();
    EXPECT_TRUE(deliveries.empty()) << "nothing once closed";
}

TEST_F(WorkspaceListenersTest, AMembershipQueryFailureReachesTheSubscriber) {
    std::exception_ptr error;
    UserWorkspacesWatch watch(db, me, [](const auto&) {}, [&](std::exception_ptr e) { error = e; });
    // The scripted failure is limited to a single matching request. The error callback that
    // receives it is optional; the test above leaves it out.
    standin_->script({{"method", "POST"},
                      {"pathPrefix", "/v1/projects/tarnwick-standin/databases/(default)/documents:runQuery"},
                      {"times", 1},
                      {"status", 503},
                      {"body", {{"error", {{"code", 503}, {"message", "down"}, {"status", "UNAVAILABLE"}}}}}});
    watch.pollOnce();
    EXPECT_TRUE(error);
}

} // namespace
} // namespace tw
