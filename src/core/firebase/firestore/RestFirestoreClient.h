#pragma once

#include "core/config/Environment.h"
#include "core/firebase/firestore/FirestoreClient.h"

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>

namespace tw {

class CurrentUser;
namespace net {
class HttpClient;
}

// Where the database is: the public service, or an emulator / the stand-in.
struct FirestoreEndpoint {
    static constexpr const char* kEmulatorHostKey = "FIRESTORE_EMULATOR_HOST";
    static constexpr const char* kPublicBaseUrl = "https://firestore.googleapis.com";

    std::string baseUrl = kPublicBaseUrl; // no trailing slash
    std::string projectId;
    std::string databaseId = "(default)";
    std::chrono::milliseconds timeout{60'000};

    // FIRESTORE_EMULATOR_HOST ("host:port", or a full http URL) from the .env
    // file, else from the process environment, selects a local server; the
    // project is FIREBASE_PROJECT_ID.
    static FirestoreEndpoint fromEnvironment(const Environment& env = Environment::instance());

    // "projects/<p>/databases/<d>/documents"
    std::string documentsName() const;
    // documentsName() + "/" + path
    std::string documentName(const std::string& path) const;
};

// The database over its REST API (v1), authenticated with the signed-in
// user's ID token; without a user, calls go out unauthenticated and the
// database's rules decide.
class RestFirestoreClient : public FirestoreClient {
public:
    RestFirestoreClient(std::shared_ptr<net::HttpClient> http, std::shared_ptr<CurrentUser> user,
                        FirestoreEndpoint endpoint);

    FirestoreDocument get(const std::string& documentPath) override;
    std::vector<FirestoreDocument> list(const std::string& collectionPath) override;
    std::vector<FirestoreDocument> query(const FirestoreQuery& query) override;
    std::int64_t count(const FirestoreQuery& query) override;
    void commit(const FirestoreBatch& batch) override;

    const FirestoreEndpoint& endpoint() const { return endpoint_; }

    // Where the App Check token comes from; each call sends it as
    // X-Firebase-AppCheck when the source gives a non-empty one. Set once,
    // before the client is shared.
    using TokenSource = std::function<std::optional<std::string>()>;
    void setAppCheckTokenSource(TokenSource source) { appCheckToken_ = std::move(source); }

    // The JSON bodies, exposed for tests.
    nlohmann::json encodeWrites(const FirestoreBatch& batch) const;
    static nlohmann::json encodeStructuredQuery(const FirestoreQuery& query);
    // A REST document ({"name", "fields", "createTime", "updateTime"}).
    FirestoreDocument decodeDocument(const nlohmann::json& rest) const;

private:
    nlohmann::json call(const std::string& method, const std::string& url, const nlohmann::json* body,
                        bool notFoundIsEmpty = false);
    std::string urlOf(const std::string& path) const;

    std::shared_ptr<net::HttpClient> http_;
    std::shared_ptr<CurrentUser> user_;
    FirestoreEndpoint endpoint_;
    TokenSource appCheckToken_;
};

} // namespace tw
