// The stand-in's database endpoints spoken to directly: shapes the client
// does not send, and requests no client should send.
#include "core/net/CurlHttpClient.h"
#include "support/StandinSuite.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using nlohmann::json;
using test::SharedStandin;

// Requests go out as raw HTTP instead of through the Firestore client, so a test decides the exact
// path, query and body text, including ones that are not valid JSON.
class FirestoreStandinTest : public SharedStandin<> {
protected:
    // Sends one request as uid, with an ID token issued for that call. The default, dora, owns the
    // /users/dora tree that the tests write to; pass another uid to act as a stranger to it.
    net::HttpResponse send(const std::string& method, const std::string& pathAndQuery, const std::string& body = {},
                           const std::string& uid = "dora") {
        net::HttpRequest r;
        r.method = method;
        // The path is joined on with no separator or escaping. "/users/dora/n/1" therefore names a
        // document, while ":commit" gives "documents:commit", a method on the root; callers must
        // supply the leading slash themselves.
        r.url = standin_->baseUrl() + "/v1/projects/p/databases/(default)/documents" + pathAndQuery;
        r.headers = {{"Authorization", "Bearer " + standin_->issueIdToken(uid)}, {"Content-Type", "application/json"}};
        r.body = body;
        r.timeout = std::chrono::seconds(20);
        return http_.send(r);
    }

    net::CurlHttpClient http_;
};

TEST_F(FirestoreStandinTest, PatchWithAMaskAndDeleteByPath) {
    // c is stored as an explicit null, so that its absence later on shows a removal and not a
    // value that was never there.
    ASSERT_EQ(send("PATCH", "/users/dora/n/1",
                   R"({"fields": {"a": {"stringValue": "x"}, "b": {"integerValue": "1"}, "c": {"nullValue": null}}})")
                  .status,
              200);
    // the mask names b (replaced) and c (absent from the body: removed); a stays
    const auto patched = send("PATCH", "/users/dora/n/1?updateMask.fieldPaths=b&updateMask.fieldPaths=c",
                              R"({"fields": {"b": {"integerValue": "2"}}})");
    ASSERT_EQ(patched.status, 200) << patched.body;
    // The whole field map is compared, so a leftover c fails the test just as a lost a would.
    EXPECT_EQ(json::parse(patched.body)["fields"],
              json::parse(R"({"a": {"stringValue": "x"}, "b": {"integerValue": "2"}})"));

    // No test here writes n/2. The precondition must turn the write into a 404 instead of letting
    // PATCH create the document.
    EXPECT_EQ(send("PATCH", "/users/dora/n/2?currentDocument.exists=true", R"({"fields": {}})").status, 404);
    EXPECT_EQ(send("DELETE", "/users/dora/n/1").status, 200);
    EXPECT_EQ(send("GET", "/users/dora/n/1").status, 404);
    // The document is already gone by now, yet a foreign uid still gets 403: access is refused
    // whether or not the path exists.
    EXPECT_EQ(send("DELETE", "/users/dora/n/1", {}, "eve").status, 403);
}

TEST_F(FirestoreStandinTest, ListingPagesThroughTheCollection) {
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        ASSERT_EQ(send("PATCH", std::string("/users/dora/pages/") + id, R"({"fields": {}})").status, 200);
    }
    std::vector<std::string> ids;
    std::string token;
    int pages = 0;
    // The token of each reply asks for the next page. The limit of ten pages ends the loop if the
    // server keeps handing out tokens.
    do {
        const auto reply = send("GET", "/users/dora/pages?pageSize=2" + (token.empty() ? "" : "&pageToken=" + token));
        ASSERT_EQ(reply.status, 200);
        const auto body = json::parse(reply.body);
        // A reply without a "documents" member counts as an empty page and does not throw.
        for (const auto& d : body.value("documents", json::array())) {
            const auto name = d["name"].get<std::string>();
            // The reply carries full resource names; what follows the last slash is the document
            // id.
            ids.push_back(name.substr(name.rfind('/') + 1));
        }
        token = body.value("nextPageToken", "");
        ++pages;
    } while (!token.empty() && pages < 10);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // Five documents at two a page make 2 + 2 + 1. A token on the last, partly filled page would
    // cause a fourth request and fail here.
    EXPECT_EQ(pages, 3);
}

TEST_F(FirestoreStandinTest, MalformedRequestsAreRefusedAndChangeNothing) {
    // This document is the witness: the cases below that name it must leave v at 1.
    ASSERT_EQ(send("PATCH", "/users/dora/m/keep", R"({"fields": {"v": {"integerValue": "1"}}})").status, 200);
    // Inside a body a document goes by its full resource name, with no leading slash and no
    // "/v1/", unlike the path in a URL.
    const std::string name = "projects/p/databases/(default)/documents/users/dora/m/keep";
    struct Case {
        const char* name;
        std::string path;
        std::string body;
    };
    // The batch case matters most: its first write is valid and would set v to 2, and only the
    // second is malformed, so a server that applies writes while still reading them is caught. The
    // precondition case would empty the document if its bad "exists" were ignored.
    const Case cases[] = {
        {"body not JSON", ":commit", "{"},
        {"no writes", ":commit", "{}"},
        {"write without update or delete", ":commit", R"({"writes": [{}]})"},
        {"bad value inside a valid batch", ":commit",
         R"({"writes": [{"update": {"name": ")" + name + R"(", "fields": {"v": {"integerValue": "2"}}}},
                        {"update": {"name": ")" + name + R"(", "fields": {"v": {"oddValue": 1}}}}]})"},
        {"non-numeric integer", ":commit",
         R"({"writes": [{"update": {"name": ")" + name + R"(", "fields": {"v": {"integerValue": "x"}}}}]})"},
        {"precondition of the wrong type", ":commit",
         R"({"writes": [{"update": {"name": ")" + name + R"(", "fields": {}}, "currentDocument": {"exists": "yes"}}]})"},
        {"collection as a document", ":commit",
         R"({"writes": [{"update": {"name": "projects/p/databases/(default)/documents/users/dora/m", "fields": {}}}]})"},
        {"unknown transform", ":commit",
         R"({"writes": [{"update": {"name": ")" + name + R"(", "fields": {}}, "updateMask": {"fieldPaths": []},
                         "updateTransforms": [{"fieldPath": "v", "maximum": {"integerValue": "9"}}]}]})"},
        {"query without a collection", "/users/dora:runQuery", R"({"structuredQuery": {"from": []}})"},
        {"filter without a field", "/users/dora:runQuery",
         R"({"structuredQuery": {"from": [{"collectionId": "m"}], "where": {"fieldFilter": {"op": "EQUAL"}}}})"},
        {"unsupported operator", "/users/dora:runQuery",
         R"({"structuredQuery": {"from": [{"collectionId": "m"}], "where": {"fieldFilter": {"field": {"fieldPath": "v"}, "op": "GREATER_THAN", "value": {"integerValue": "0"}}}}})"},
        {"order without a field", "/users/dora:runQuery",
         R"({"structuredQuery": {"from": [{"collectionId": "m"}], "orderBy": [{}]}})"},
        {"aggregation other than count", "/users/dora:runAggregationQuery",
         R"({"structuredAggregationQuery": {"structuredQuery": {"from": [{"collectionId": "m"}]}, "aggregations": [{"sum": {}}]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = send("POST", c.path, c.body);
        // EXPECT lets the remaining cases run after a failure, and the reply body tells why the
        // server answered as it did.
        EXPECT_EQ(reply.status, 400) << reply.body;
    }
    // Read once after all the cases, so a partial write by any of them shows up here.
    const auto kept = json::parse(send("GET", "/users/dora/m/keep").body);
    EXPECT_EQ(kept["fields"]["v"], json({{"integerValue", "1"}}));
}

} // namespace
} // namespace tw
