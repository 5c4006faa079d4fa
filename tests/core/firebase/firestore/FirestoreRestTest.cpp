#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreListener.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/net/CurlHttpClient.h"
#include "support/StandinSuite.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using nlohmann::json;
using test::SharedStandin;

// One stand-in for the whole suite; each test works under its own ids.
class FirestoreRestTest : public SharedStandin<> {
protected:
    static std::shared_ptr<RestFirestoreClient> clientFor(const std::optional<std::string>& uid) {
        FirestoreEndpoint endpoint;
        endpoint.baseUrl = standin_->baseUrl();
        endpoint.projectId = "tarnwick-standin";
        endpoint.timeout = std::chrono::seconds(20);
        std::shared_ptr<CurrentUser> user = uid ? std::make_shared<FixedCurrentUser>(*uid, standin_->issueIdToken(*uid))
                                                : std::make_shared<FixedCurrentUser>();
        return std::make_shared<RestFirestoreClient>(std::make_shared<net::CurlHttpClient>(), user, endpoint);
    }

    // Fails the test both when the call returns normally and when the status differs. An exception
    // of an unrelated type is not caught here and reaches gtest, which fails the test as well. The
    // failures recorded here are not fatal, so a loop over cases goes on to the next one.
    static void expectStatus(const std::function<void()>& call, const std::string& status) {
        try {
            call();
            ADD_FAILURE() << "expected " << status;
        } catch (const FirestoreError& e) {
            EXPECT_EQ(e.status(), status) << e.what();
        }
    }

};

TEST_F(FirestoreRestTest, SetGetAndDeleteKeepEveryValueExact) {
    auto alice = clientFor("alice");
    const std::string path = "users/alice/things/t1";
    // Reading a missing document is not an error: it returns a document with exists false.
    EXPECT_FALSE(alice->get(path).exists);

    // Values that a careless conversion would change. 9007199254740993 is 2^53 + 1, which a double
    // would round to 9007199254740992, and the minimum has no positive counterpart in 64 bits. The
    // null, the empty map and the mixed list must also come back as themselves, not be dropped or
    // flattened.
    const FirestoreFields fields = {
        {"big", std::int64_t{9007199254740993}},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"ratio", 0.25},
        {"none", nullptr},
        {"when", FirestoreTimestamp{1700000000, 123456000}},
        {"raw", FirestoreValue::bytes({1, 2, 3})},
        {"list", FirestoreArray{1, "a", FirestoreFields{{"deep", false}}}},
        {"map", FirestoreFields{{"x", FirestoreFields{{"y", "z"}}}, {"empty", FirestoreFields{}}}},
    };
    alice->set(path, fields);
    const auto doc = alice->get(path);
    ASSERT_TRUE(doc.exists);
    EXPECT_EQ(doc.id(), "t1");
    EXPECT_EQ(doc.fields, fields);
    ASSERT_TRUE(doc.createTime && doc.updateTime);

    // a plain set replaces the whole document
    alice->set(path, {{"only", "this"}});
    EXPECT_EQ(alice->get(path).fields, (FirestoreFields{{"only", "this"}}));

    alice->remove(path);
    EXPECT_FALSE(alice->get(path).exists);
}

TEST_F(FirestoreRestTest, MergedSetReplacesOnlyTheGivenLeaves) {
    auto alice = clientFor("alice");
    const std::string path = "users/alice/things/merge";
    alice->set(path, {{"keep", "k"}, {"replace", 1}, {"nested", FirestoreFields{{"a", 1}, {"b", 2}}}});

    // Without a field list, the merge works leaf by leaf: nested.b goes from 2 to 3 while nested.a
    // keeps its 1. Replacing nested as a whole would lose a.
    alice->merge(path, {{"replace", 2}, {"nested", FirestoreFields{{"b", 3}}}, {"added", true}});
    EXPECT_EQ(alice->get(path).fields,
              (FirestoreFields{{"keep", "k"},
                               {"replace", 2},
                               {"nested", FirestoreFields{{"a", 1}, {"b", 3}}},
                               {"added", true}}));

    // with explicit merge fields, a listed field missing from the data is removed
    alice->merge(path, {{"replace", 5}, {"keep", "ignored"}}, std::vector<std::string>{"replace", "added"});
    // Only the listed fields count, so keep is still "k" although the data offered "ignored".
    EXPECT_EQ(alice->get(path).fields,
              (FirestoreFields{{"keep", "k"}, {"replace", 5}, {"nested", FirestoreFields{{"a", 1}, {"b", 3}}}}));

    // merging into a missing document creates it
    alice->merge("users/alice/things/fresh", {{"v", 1}});
    EXPECT_TRUE(alice->get("users/alice/things/fresh").exists);
}

TEST_F(FirestoreRestTest, UpdateNeedsAnExistingDocumentAndTakesFieldPaths) {
    auto alice = clientFor("alice");
    const std::string path = "users/alice/things/upd";
    // Unlike merge, update must not create the document, so the read after the refusal still finds
    // nothing.
    expectStatus([&] { alice->update(path, {{"a", 1}}); }, "NOT_FOUND");
    EXPECT_FALSE(alice->get(path).exists);

    alice->set(path, {{"stats", FirestoreFields{{"views", 1}, {"likes", 7}}}});
    // The keys are paths here: stats.views reaches into the map and leaves likes at 7. Backticks
    // quote a name that contains a dot, so the second key sets one top-level field called odd.key.
    alice->update(path, {{"stats.views", 10}, {"`odd.key`", "x"}});
    EXPECT_EQ(alice->get(path).fields,
              (FirestoreFields{{"stats", FirestoreFields{{"views", 10}, {"likes", 7}}}, {"odd.key", "x"}}));
}

TEST_F(FirestoreRestTest, BatchAppliesTransformsAndAllOrNothing) {
    auto alice = clientFor("alice");
    const std::string counter = "teams/w1/stats/counter";
    // The starting values for the increments below. ratio starts as an integer, so adding 0.5 has
    // to turn it into a double.
    alice->set(counter, {{"n", 40}, {"ratio", 1}});

    const auto before = FirestoreTimestamp::now();
    FirestoreBatch batch;
    batch.merge(counter, {{"n", FirestoreValue::increment(std::int64_t{2})},
                          {"ratio", FirestoreValue::increment(0.5)},
                          {"fresh", FirestoreValue::increment(std::int64_t{3})},
                          {"touched", FirestoreValue::serverTimestamp()}});
    batch.set("teams/w1/stats/other", {{"created", FirestoreValue::serverTimestamp()}});
    alice->commit(batch);

    const auto doc = alice->get(counter);
    // 40 + 2 gives 42 and 1 + 0.5 gives 1.5. fresh did not exist, so its increment counts from
    // zero and leaves 3.
    EXPECT_EQ(doc.fields.at("n"), FirestoreValue(42));
    EXPECT_EQ(doc.fields.at("ratio"), FirestoreValue(1.5));
    EXPECT_EQ(doc.fields.at("fresh"), FirestoreValue(3));
    ASSERT_EQ(doc.fields.at("touched").type(), FirestoreValue::Type::Timestamp);
    // The server sets this time from its own clock, so five seconds of difference are allowed.
    EXPECT_GE(doc.fields.at("touched").asTimestamp().seconds, before.seconds - 5);
    EXPECT_EQ(alice->get("teams/w1/stats/other").fields.at("created").type(), FirestoreValue::Type::Timestamp);

    // a failing write anywhere in the batch leaves every document as it was
    struct Case {
        const char* name;
        const char* failingPath;
        // Chooses how the last write of the batch fails: true sends an update, false a set.
        bool update;
        const char* status;
    };
    const Case cases[] = {
        {"another user's space", "users/bob/things/x", false, "PERMISSION_DENIED"},
        {"update of a missing document", "teams/w1/stats/missing", true, "NOT_FOUND"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirestoreBatch failing;
        // The two permitted writes come before the failing one. A server that applied writes one
        // at a time would leave n at 0 and the other document deleted, which the checks after the
        // commit would show.
        failing.set(counter, {{"n", 0}});
        failing.remove("teams/w1/stats/other");
        if (c.update) {
            failing.update(c.failingPath, {{"a", 1}});
        } else {
            failing.set(c.failingPath, {{"a", 1}});
        }
        expectStatus([&] { alice->commit(failing); }, c.status);
        EXPECT_EQ(alice->get(counter).fields.at("n"), FirestoreValue(42));
        EXPECT_TRUE(alice->get("teams/w1/stats/other").exists);
    }
}

TEST_F(FirestoreRestTest, PreconditionsOnExistenceAndUpdateTime) {
    auto alice = clientFor("alice");
    const std::string path = "users/alice/records/once";
    FirestoreBatch first;
    first.create(path, {{"n", 1}});
    alice->commit(first);
    // The document exists now, so a second create is refused instead of overwriting n.
    expectStatus([&] { alice->commit(FirestoreBatch().create(path, {{"n", 2}})); }, "ALREADY_EXISTS");

    // This update time is used for two conditional writes. The first matches and stores n=3, which
    // moves the document's update time.
    const auto stored = alice->get(path);
    ASSERT_TRUE(stored.updateTime);
    // written only while the document is as it was read
    alice->commit(FirestoreBatch().set(path, {{"n", 3}}).onlyIf(FirestorePrecondition::lastUpdatedAt(*stored.updateTime)));
    // The same stored time is out of date by now, so the write is refused and n stays 3 instead of
    // becoming 4.
    expectStatus([&] {
        alice->commit(FirestoreBatch().set(path, {{"n", 4}}).onlyIf(FirestorePrecondition::lastUpdatedAt(*stored.updateTime)));
    }, "FAILED_PRECONDITION");
    expectStatus([&] { alice->commit(FirestoreBatch().remove("users/alice/records/none").onlyIf(FirestorePrecondition::mustExist(true))); },
                 "NOT_FOUND");
    EXPECT_EQ(alice->get(path).fields.at("n"), FirestoreValue(3));
    // A precondition belongs to the write added just before it. An empty batch has none, so this
    // throws at once, without a commit.
    EXPECT_THROW(FirestoreBatch().onlyIf(FirestorePrecondition::mustExist(true)), std::logic_error);
}

TEST_F(FirestoreRestTest, ListsQueriesAndCounts) {
    auto alice = clientFor("alice");
    const std::string col = "users/alice/bundles";
    FirestoreBatch batch;
    // Written as c, a, b, d, so that the sorted ids expected from the list cannot come from the
    // order of writing.
    batch.set(col + "/c", {{"kind", "pdf"}, {"size", 30}, {"folder", nullptr}});
    batch.set(col + "/a", {{"kind", "pdf"}, {"size", 10}, {"folder", "f1"}});
    batch.set(col + "/b", {{"kind", "img"}, {"size", 20}, {"folder", "f1"}});
    batch.set(col + "/d", {{"kind", "pdf"}, {"folder", "f1"}}); // no size
    batch.set(col + "/a/notes/n1", {{"kind", "pdf"}});         // a sub-collection, not listed
    alice->commit(batch);

    std::vector<std::string> ids;
    for (const auto& d : alice->list(col)) ids.push_back(d.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(alice->list("users/alice/nothing").empty());

    // Keeps the order of the results, so the comparisons below check sorting as well as matching.
    const auto idsOf = [&](const FirestoreQuery& q) {
        std::vector<std::string> out;
        for (const auto& d : alice->query(q)) out.push_back(d.id());
        return out;
    };
    // Used again for each query below, so where, orderedBy and limitedTo must return a new query
    // and leave this one without filters.
    const auto base = FirestoreQuery::collection(col);
    EXPECT_EQ(idsOf(base.where("kind", "pdf")), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(idsOf(base.where("kind", "pdf").where("folder", "f1")), (std::vector<std::string>{"a", "d"}));
    // Matches a field that is stored as null; here that is c alone.
    EXPECT_EQ(idsOf(base.where("folder", nullptr)), (std::vector<std::string>{"c"}));
    // documents without the ordering field are left out
    EXPECT_EQ(idsOf(base.orderedBy("size", true)), (std::vector<std::string>{"c", "b", "a"}));
    // The filter leaves a, c and d, the ordering drops d for having no size, and of a (10) and c
    // (30) the limit keeps the smaller.
    EXPECT_EQ(idsOf(base.where("kind", "pdf").orderedBy("size").limitedTo(1)), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(idsOf(base.where("kind", "none")).empty());

    // times of different precision order by value, not by their text
    FirestoreBatch times;
    // As text, the '.' of a fraction sorts before the 'Z' that ends a whole second, so half would
    // come before whole. By value the order is 99.999999999, 100, 100.5.
    times.set("users/alice/times/half", {{"at", FirestoreTimestamp{100, 500000000}}});
    times.set("users/alice/times/whole", {{"at", FirestoreTimestamp{100, 0}}});
    times.set("users/alice/times/early", {{"at", FirestoreTimestamp{99, 999999999}}});
    alice->commit(times);
    EXPECT_EQ(idsOf(FirestoreQuery::collection("users/alice/times").orderedBy("at")),
              (std::vector<std::string>{"early", "whole", "half"}));
    EXPECT_EQ(idsOf(FirestoreQuery::collection("users/alice/times").where("at", FirestoreTimestamp{100, 0})),
              (std::vector<std::string>{"whole"}));

    // Counts a, c and d. The note below a is of the same kind but lies in a sub-collection, so it
    // is not included here or in the total of 4.
    EXPECT_EQ(alice->count(base.where("kind", "pdf")), 3);
    EXPECT_EQ(alice->count(base), 4);
    EXPECT_EQ(alice->count(base.where("kind", "none")), 0);
}

TEST_F(FirestoreRestTest, ListingFollowsPageTokensAndStopsOnARepeatedOne) {
    auto alice = clientFor("alice");
    FirestoreBatch batch;
    for (const char* id : {"p1", "p2", "p3"}) batch.set(std::string("users/alice/paged/") + id, {{"id", id}});
    alice->commit(batch);
    const std::string route = "/v1/projects/tarnwick-standin/databases/(default)/documents/users/alice/paged";
    const json firstPage = {{"documents", json::array({{{"name", "projects/p/databases/d/documents/users/alice/paged/p1"},
                                                         {"fields", {{"id", {{"stringValue", "p1"}}}}}}})},
                            {"nextPageToken", "p1"}};

    // a first page of one, as a server with a small page would send; the rest comes from the stand-in
    standin_->script({{"method", "GET"}, {"path", route}, {"times", 1}, {"status", 200}, {"body", firstPage}});
    // The script covers one request, so the first page is scripted and the next comes from the
    // stored documents. A client that ignored the token would return p1 alone.
    std::vector<std::string> ids;
    for (const auto& d : alice->list("users/alice/paged")) ids.push_back(d.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2", "p3"}));

    // a server that hands the same token back would loop for ever
    standin_->script({{"method", "GET"}, {"path", route}, {"times", 2}, {"status", 200}, {"body", firstPage}});
    // Both scripted replies carry the token p1. The client has to notice on the second one that it
    // is not getting further, and throw instead of asking again.
    EXPECT_THROW(alice->list("users/alice/paged"), FirestoreFormatError);
    standin_->clearScripts();
}

TEST_F(FirestoreRestTest, CollectionGroupQueriesReachEveryParent) {
    auto alice = clientFor("alice");
    FirestoreBatch batch;
    batch.set("teams/g1/members/alice", {{"uid", "alice"}, {"role", "owner"}, {"isApproved", true}});
    batch.set("teams/g2/members/alice", {{"uid", "alice"}, {"role", "reader"}, {"isApproved", true}});
    // The same uid under a collection with another name: a group query goes by the collection's
    // name, so this one must not be found.
    batch.set("teams/g3/other/alice", {{"uid", "alice"}});
    alice->commit(batch);
    clientFor("carol")->set("teams/g2/members/carol", {{"uid", "carol"}, {"role", "owner"}});

    std::vector<std::string> paths;
    for (const auto& d : alice->query(FirestoreQuery::collectionGroup("members").where("uid", "alice"))) {
        paths.push_back(d.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"teams/g1/members/alice", "teams/g2/members/alice"}));
    // The second argument narrows the group to what lies below teams/g2. There is no uid filter,
    // so alice and carol are both counted.
    EXPECT_EQ(alice->count(FirestoreQuery::collectionGroup("members", "teams/g2")), 2);
}

TEST_F(FirestoreRestTest, AnotherUsersSpaceIsRefused) {
    auto bob = clientFor("bob");
    bob->set("users/bob/bundles/secret", {{"v", 1}});
    auto alice = clientFor("alice");
    auto nobody = clientFor(std::nullopt);

    // The missing document is refused in the same way as the existing one, so the reply does not
    // reveal which ids are in use. The collection group query names no user, yet is refused
    // because it would reach bob's documents.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"get", [&] { alice->get("users/bob/bundles/secret"); }},
        {"get of a missing document", [&] { alice->get("users/bob/bundles/none"); }},
        {"list", [&] { alice->list("users/bob/bundles"); }},
        {"query", [&] { alice->query(FirestoreQuery::collection("users/bob/bundles")); }},
        {"count", [&] { alice->count(FirestoreQuery::collection("users/bob/bundles")); }},
        {"collection group over bob's documents", [&] { alice->query(FirestoreQuery::collectionGroup("bundles")); }},
        {"set", [&] { alice->set("users/bob/bundles/secret", {{"v", 2}}); }},
        {"merge", [&] { alice->merge("users/bob/bundles/secret", {{"v", 2}}); }},
        {"delete", [&] { alice->remove("users/bob/bundles/secret"); }},
        {"signed out", [&] { nobody->get("teams/w1/stats/counter"); }},
        {"signed out, own-looking path", [&] { nobody->set("users/bob/bundles/x", {{"v", 1}}); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        expectStatus(call, "PERMISSION_DENIED");
    }
    // Read as bob: the refused set, merge and delete must have left v at 1.
    EXPECT_EQ(bob->get("users/bob/bundles/secret").fields, (FirestoreFields{{"v", 1}}));
}

TEST_F(FirestoreRestTest, ServerErrorsAndMalformedRepliesAreTyped) {
    auto alice = clientFor("alice");
    standin_->script({{"method", "GET"},
                      {"pathPrefix", "/v1/projects/tarnwick-standin/databases/(default)/documents/users/alice/flaky"},
                      {"times", 1},
                      {"status", 503},
                      {"body", {{"error", {{"code", 503}, {"message", "busy"}, {"status", "UNAVAILABLE"}}}}}});
    expectStatus([&] { alice->get("users/alice/flaky/x"); }, "UNAVAILABLE");

    standin_->script({{"method", "GET"},
                      {"pathPrefix", "/v1/projects/tarnwick-standin/databases/(default)/documents/users/alice/flaky"},
                      {"times", 1},
                      {"status", 200},
                      {"body", {{"name", "projects/p/databases/d/documents/users/alice/flaky/x"},
                                {"fields", {{"n", {{"integerValue", "nope"}}}}}}}});
    // The HTTP status is 200, so only the content is wrong. Integers travel as strings in this
    // format, and "nope" does not parse as one; the client must throw instead of returning a
    // made-up number.
    EXPECT_THROW(alice->get("users/alice/flaky/x"), FirestoreFormatError);
    standin_->clearScripts();
}

TEST_F(FirestoreRestTest, CallsCarryTheUsersIdTokenAndTheAppCheckTokenWhenThereIsOne) {
    auto alice = clientFor("alice");
    struct Case {
        const char* name;
        std::optional<std::string> token;
        const char* logged;
    };
    const Case cases[] = {
        {"a token", "app-check-token", "invalid"}, // present; not one this stand-in issued
        {"an empty token", std::string(), "absent"},
        {"none", std::nullopt, "absent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the source on the same client, so each case also shows that a token from an
        // earlier case is not kept.
        alice->setAppCheckTokenSource([&] { return c.token; });
        // Emptied just before the get, so the single entry expected in the log belongs to that
        // call.
        standin_->clearRequests();
        alice->get("users/alice/things/any");
        const auto log = standin_->requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["auth"], "valid");
        EXPECT_EQ(log[0]["uid"], "alice");
        EXPECT_EQ(log[0]["appCheck"], c.logged);
    }
}

TEST_F(FirestoreRestTest, ListenersSeeAddedChangedAndRemovedDocuments) {
    auto alice = clientFor("alice");
    const std::string col = "users/alice/watched";
    alice->set(col + "/one", {{"v", 1}});

    using Type = FirestoreDocumentChange::Type;
    std::vector<std::vector<std::pair<Type, std::string>>> seen;
    std::vector<std::size_t> sizes;
    // Neither listener is started. The callbacks run inside pollOnce on this thread, so the
    // vectors need no lock and the order of snapshots follows the calls below.
    auto listener = FirestoreListener::forQuery(alice, FirestoreQuery::collection(col), [&](const FirestoreSnapshot& s) {
        std::vector<std::pair<Type, std::string>> changes;
        for (const auto& c : s.changes) changes.emplace_back(c.type, c.document.id());
        seen.push_back(changes);
        sizes.push_back(s.documents.size());
    });
    int documentSnapshots = 0;
    // Watches a document that does not exist yet. Its first poll still delivers a snapshot, an
    // empty one, which is the first of the three counted at the end.
    auto single = FirestoreListener::forDocument(alice, col + "/two", [&](const FirestoreSnapshot&) { ++documentSnapshots; });

    ASSERT_TRUE(listener->pollOnce());
    single->pollOnce();
    alice->set(col + "/two", {{"v", 2}});
    ASSERT_TRUE(listener->pollOnce());
    EXPECT_TRUE(single->pollOnce());
    // Changes only the first document. The single listener watches the other one, so it is not
    // polled at this step.
    alice->merge(col + "/one", {{"v", 10}});
    ASSERT_TRUE(listener->pollOnce());
    alice->remove(col + "/two");
    ASSERT_TRUE(listener->pollOnce());
    EXPECT_TRUE(single->pollOnce());
    // Nothing was written since the last poll, so no fifth snapshot may appear in the lists
    // compared below.
    EXPECT_FALSE(listener->pollOnce());

    using C = std::vector<std::pair<Type, std::string>>;
    EXPECT_EQ(seen, (std::vector<C>{{{Type::Added, "one"}},
                                    {{Type::Added, "two"}},
                                    {{Type::Modified, "one"}},
                                    {{Type::Removed, "two"}}}));
    // Each size is the whole collection after the poll, not the number of changes: one, then one
    // and two, still both after the merge, then one alone.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 2, 1}));
    EXPECT_EQ(documentSnapshots, 3); // empty, created, gone
}

} // namespace
} // namespace tw
