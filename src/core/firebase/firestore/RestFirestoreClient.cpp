/*
 * Talks to Firestore over its REST interface: it turns documents, queries and batches into JSON
 * requests and decodes the replies. Reads and commits go through one routine that adds the
 * credentials, sends the request and turns HTTP failures into FirestoreError. URLs carry
 * percent-encoded paths, whereas the document names inside a commit body are plain. For writes,
 * server-side markers are first split from the ordinary fields, since they travel in a separate
 * list, and a field mask then tells the service which paths the write touches.
 */
#include "core/firebase/firestore/RestFirestoreClient.h"

#include "core/config/BackendSettings.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/CallLimits.h"
#include "core/net/HttpClient.h"

#include <cstdlib>

namespace tw {

namespace {

// Works byte by byte, so UTF-8 text becomes one escape per byte: "é" gives %C3%A9. A slash is
// escaped too, which keeps a segment from splitting into two.
std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would index outside the hex table.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~' || c == '(' || c == ')') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Writes value at a nested path, creating maps on the way, and needs at least one segment. Path a,
// b with value 1 put into {a: {c: 2}} gives {a: {b: 1, c: 2}}.
void insertAt(FirestoreFields& root, const std::vector<std::string>& segments, std::size_t i, FirestoreValue value) {
    if (i + 1 == segments.size()) {
        root[segments[i]] = std::move(value);
        return;
    }
    FirestoreFields child;
    const auto it = root.find(segments[i]);
    // Stored maps are shared and const, so the level is copied, changed and put back; siblings set
    // by earlier paths survive. A value that is not a map is replaced.
    if (it != root.end() && it->second.type() == FirestoreValue::Type::Map) child = it->second.asMap();
    insertAt(child, segments, i + 1, std::move(value));
    root[segments[i]] = FirestoreValue(std::move(child));
}

// Takes transform markers only; another type would make incrementAmount throw.
nlohmann::json transformJson(const std::string& fieldPath, const FirestoreValue& marker) {
    if (marker.type() == FirestoreValue::Type::ServerTimestamp) {
        return {{"fieldPath", fieldPath}, {"setToServerValue", "REQUEST_TIME"}};
    }
    return {{"fieldPath", fieldPath}, {"increment", toRestValue(marker.incrementAmount())}};
}

// Splits transform markers out of `fields` (at any map depth); collects the
// leaf paths of what is left when `leaves` is given.
FirestoreFields stripTransforms(const FirestoreFields& fields, std::vector<std::string>& prefix,
                                nlohmann::json& transforms, std::vector<std::string>* leaves) {
    // For {a: {b: 1, t: server timestamp}} the result is {a: {b: 1}}, with a transform for a.t and
    // the leaf a.b. Arrays are not searched, so a marker inside one stays and makes toRestValue
    // throw later.
    FirestoreFields out;
    for (const auto& [key, value] : fields) {
        prefix.push_back(key);
        if (value.isTransform()) {
            transforms.push_back(transformJson(joinFieldPath(prefix), value));
        } else if (value.type() == FirestoreValue::Type::Map && !value.asMap().empty()) {
            auto inner = stripTransforms(value.asMap(), prefix, transforms, leaves);
            // A map left empty because it held nothing but markers is kept for a full write. When
            // leaves are collected it is dropped, as no mask path would name it.
            if (!inner.empty() || !leaves) out.emplace(key, FirestoreValue(std::move(inner)));
        } else {
            out.emplace(key, value);
            // An empty map counts as a leaf of its own, so a merge still writes it.
            if (leaves) leaves->push_back(joinFieldPath(prefix));
        }
        prefix.pop_back();
    }
    return out;
}

nlohmann::json encodePrecondition(const FirestorePrecondition& p) {
    nlohmann::json out = nlohmann::json::object();
    // One condition at most is sent, and updateTime wins when both are set.
    if (p.updateTime) {
        out["updateTime"] = p.updateTime->toRfc3339();
    } else if (p.exists) {
        out["exists"] = *p.exists;
    }
    return out;
}

// Fallback for error replies whose body does not name a status.
std::string errorStatusName(int http) {
    switch (http) {
    case 400: return "INVALID_ARGUMENT";
    case 401: return "UNAUTHENTICATED";
    case 403: return "PERMISSION_DENIED";
    case 404: return "NOT_FOUND";
    case 409: return "ABORTED";
    case 429: return "RESOURCE_EXHAUSTED";
    case 503: return "UNAVAILABLE";
    default: return "UNKNOWN";
    }
}

} // namespace

FirestoreEndpoint FirestoreEndpoint::fromEnvironment(const Environment& env) {
    FirestoreEndpoint e;
    std::optional<std::string> emulator;
    if (env.isInitialized()) {
        emulator = env.get(kEmulatorHostKey);
        e.projectId = BackendSettings::projectId(env);
    }
    // The process environment is consulted only when the env file gives no host or an empty one.
    if (!emulator || emulator->empty()) {
        if (const char* fromProcess = std::getenv(kEmulatorHostKey)) emulator = fromProcess;
    }
    if (emulator && !emulator->empty()) {
        std::string base = *emulator;
        // The value may be a bare host and port, so a scheme is added when there is none. Trailing
        // slashes go because urlOf appends "/v1" itself.
        if (!base.starts_with("http://") && !base.starts_with("https://")) base = "http://" + base;
        while (base.ends_with("/")) base.pop_back();
        e.baseUrl = base;
    }
    return e;
}

// The resource name used inside request bodies, left unescaped; urlOf builds the escaped
// counterpart for the address.
std::string FirestoreEndpoint::documentsName() const {
    return "projects/" + projectId + "/databases/" + databaseId + "/documents";
}

std::string FirestoreEndpoint::documentName(const std::string& path) const {
    return path.empty() ? documentsName() : documentsName() + "/" + path;
}

RestFirestoreClient::RestFirestoreClient(std::shared_ptr<net::HttpClient> http, std::shared_ptr<CurrentUser> user,
                                         FirestoreEndpoint endpoint)
    : http_(std::move(http)), user_(std::move(user)), endpoint_(std::move(endpoint)) {}

std::string RestFirestoreClient::urlOf(const std::string& path) const {
    // checked per call, so a build without a project fails its calls, not its start
    if (endpoint_.projectId.empty()) throw std::invalid_argument("the database endpoint has no project id");
    std::string url = endpoint_.baseUrl + "/v1/projects/" + percentEncode(endpoint_.projectId) + "/databases/" +
                      percentEncode(endpoint_.databaseId) + "/documents";
    if (!path.empty()) {
        // Segments are encoded one at a time, so the slashes between them remain separators. An
        // empty path yields the database root, to which commit adds its action.
        for (const auto& segment : splitFirestorePath(path)) url += "/" + percentEncode(segment);
    }
    return url;
}

// With notFoundIsEmpty a 404 comes back as JSON null, which lets get tell a missing document from
// a failure. Other statuses outside 200 to 299 throw FirestoreError.
nlohmann::json RestFirestoreClient::call(const std::string& method, const std::string& url,
                                         const nlohmann::json* body, bool notFoundIsEmpty) {
    net::HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = endpoint_.timeout;
    request.maxReplyBytes = net::limits::kFirestoreReply;
    // Without a signed-in user the header is left out and the request goes out unauthenticated.
    if (user_ && user_->uid()) request.headers.emplace_back("Authorization", "Bearer " + user_->idToken(false));
    if (appCheckToken_) {
        const auto token = appCheckToken_();
        if (token && !token->empty()) request.headers.emplace_back("X-Firebase-AppCheck", *token);
    }
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body->dump();
    }
    const auto response = http_->send(request);
    if (notFoundIsEmpty && response.status == 404) return nullptr;
    // Parsing without exceptions matters because an error reply may hold HTML or nothing. The
    // status is judged first, so such a reply still raises FirestoreError, and the JSON check
    // applies to successful replies.
    const auto parsed = nlohmann::json::parse(response.body, nullptr, false);
    if (response.status < 200 || response.status > 299) {
        std::string status = errorStatusName(response.status);
        std::string message = "HTTP status " + std::to_string(response.status);
        if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object()) {
            const auto& e = parsed["error"];
            // The service's own status and message replace the ones derived from the HTTP code,
            // each only if it is text.
            if (e.contains("status") && e["status"].is_string()) status = e["status"].get<std::string>();
            if (e.contains("message") && e["message"].is_string()) message = e["message"].get<std::string>();
        }
        throw FirestoreError(response.status, status, message);
    }
    if (parsed.is_discarded()) throw FirestoreFormatError("the database answered with a body that is not JSON");
    return parsed;
}

FirestoreDocument RestFirestoreClient::decodeDocument(const nlohmann::json& rest) const {
    if (!rest.is_object() || !rest.contains("name") || !rest["name"].is_string()) {
        throw FirestoreFormatError("a document without a name");
    }
    const auto& name = rest["name"].get_ref<const std::string&>();
    const std::string marker = "/documents/";
    // Uses the first match, so a collection that is itself called "documents" stays in the path:
    // "projects/p/databases/d/documents/users/42/documents/7" gives "users/42/documents/7".
    const auto at = name.find(marker);
    if (at == std::string::npos) throw FirestoreFormatError("malformed document name: " + name);
    FirestoreDocument doc;
    doc.path = name.substr(at + marker.size());
    try {
        requireDocumentPath(doc.path);
    } catch (const std::invalid_argument& e) {
        // A bad path here comes from the reply and not from the caller, hence the change of
        // exception type.
        throw FirestoreFormatError(e.what());
    }
    doc.exists = true;
    if (rest.contains("fields")) doc.fields = fromRestFields(rest["fields"]);
    for (const auto* key : {"createTime", "updateTime"}) {
        // Either time may be absent and then stays unset; one that is present but unreadable is an
        // error.
        if (!rest.contains(key)) continue;
        if (!rest[key].is_string()) throw FirestoreFormatError(std::string("malformed ") + key);
        const auto ts = FirestoreTimestamp::parseRfc3339(rest[key].get_ref<const std::string&>());
        if (!ts) throw FirestoreFormatError(std::string("malformed ") + key);
        (std::string(key) == "createTime" ? doc.createTime : doc.updateTime) = ts;
    }
    return doc;
}

FirestoreDocument RestFirestoreClient::get(const std::string& documentPath) {
    requireDocumentPath(documentPath);
    const auto reply = call("GET", urlOf(documentPath), nullptr, true);
    if (reply.is_null()) {
        // Carries the requested path and leaves exists at its default; decodeDocument is what sets
        // it to true.
        FirestoreDocument missing;
        missing.path = documentPath;
        return missing;
    }
    return decodeDocument(reply);
}

std::vector<FirestoreDocument> RestFirestoreClient::list(const std::string& collectionPath) {
    requireCollectionPath(collectionPath);
    std::vector<FirestoreDocument> out;
    std::string pageToken;
    // The first request has no token; each reply then names the next page until it brings none. A
    // page without documents is valid and does not end the loop.
    do {
        std::string url = urlOf(collectionPath) + "?pageSize=" + std::to_string(net::limits::kFirestorePageSize);
        if (!pageToken.empty()) url += "&pageToken=" + percentEncode(pageToken);
        const auto reply = call("GET", url, nullptr);
        if (!reply.is_object()) throw FirestoreFormatError("a listing that is not an object");
        if (reply.contains("documents")) {
            if (!reply["documents"].is_array()) throw FirestoreFormatError("documents is not an array");
            for (const auto& d : reply["documents"]) out.push_back(decodeDocument(d));
        }
        const std::string next =
            reply.contains("nextPageToken") && reply["nextPageToken"].is_string() ? reply["nextPageToken"].get<std::string>() : "";
        // A token equal to the one just sent would fetch the same page for ever.
        if (!next.empty() && next == pageToken) throw FirestoreFormatError("the listing repeats its page token");
        pageToken = next;
    } while (!pageToken.empty());
    return out;
}

nlohmann::json RestFirestoreClient::encodeStructuredQuery(const FirestoreQuery& q) {
    // The explicit array call is needed because the JSON library would otherwise read nested
    // braces of key and value pairs as an object.
    nlohmann::json sq = {{"from", nlohmann::json::array({{{"collectionId", q.collectionId}}})}};
    if (q.allDescendants) sq["from"][0]["allDescendants"] = true;
    nlohmann::json filters = nlohmann::json::array();
    for (const auto& [field, value] : q.equalTo) {
        // Null is matched with a unary operator, as the service does not take it as an operand of
        // EQUAL.
        if (value.isNull()) {
            filters.push_back({{"unaryFilter", {{"field", {{"fieldPath", field}}}, {"op", "IS_NULL"}}}});
        } else {
            filters.push_back({{"fieldFilter",
                                {{"field", {{"fieldPath", field}}}, {"op", "EQUAL"}, {"value", toRestValue(value)}}}});
        }
    }
    // A single condition stands alone, several are joined with AND, and with none "where" is left
    // out.
    if (filters.size() == 1) {
        sq["where"] = filters[0];
    } else if (filters.size() > 1) {
        sq["where"] = {{"compositeFilter", {{"op", "AND"}, {"filters", filters}}}};
    }
    if (!q.orderBy.empty()) {
        nlohmann::json order = nlohmann::json::array();
        // The order of the entries is kept, so later fields break ties among earlier ones.
        for (const auto& [field, descending] : q.orderBy) {
            order.push_back({{"field", {{"fieldPath", field}}}, {"direction", descending ? "DESCENDING" : "ASCENDING"}});
        }
        sq["orderBy"] = order;
    }
    if (q.limit) sq["limit"] = *q.limit;
    return sq;
}

std::vector<FirestoreDocument> RestFirestoreClient::query(const FirestoreQuery& q) {
    const nlohmann::json body = {{"structuredQuery", encodeStructuredQuery(q)}};
    const auto reply = call("POST", urlOf(q.parentPath) + ":runQuery", &body);
    if (!reply.is_array()) throw FirestoreFormatError("a query reply that is not an array");
    std::vector<FirestoreDocument> out;
    for (const auto& item : reply) {
        // Entries without a document are skipped; a query with no matches is answered with an
        // entry that holds just a read time.
        if (item.is_object() && item.contains("document")) out.push_back(decodeDocument(item["document"]));
    }
    return out;
}

// Lets the service count the matches without sending the documents. The query's limit is part of
// the request, so it caps the count.
std::int64_t RestFirestoreClient::count(const FirestoreQuery& q) {
    const nlohmann::json body = {
        {"structuredAggregationQuery",
         {{"structuredQuery", encodeStructuredQuery(q)},
          {"aggregations", nlohmann::json::array({{{"alias", "count"}, {"count", nlohmann::json::object()}}})}}}};
    const auto reply = call("POST", urlOf(q.parentPath) + ":runAggregationQuery", &body);
    if (!reply.is_array()) throw FirestoreFormatError("an aggregation reply that is not an array");
    for (const auto& item : reply) {
        if (!item.is_object() || !item.contains("result")) continue;
        const auto& fields = item["result"].value("aggregateFields", nlohmann::json::object());
        if (!fields.is_object() || !fields.contains("count")) break;
        return fromRestValue(fields["count"]).asInteger();
    }
    throw FirestoreFormatError("an aggregation reply without a count");
}

// Turns each batch entry into one write, in batch order. Set sends no mask and so replaces the
// document, Merge masks the leaves or the caller's fields, and Update masks exactly the paths it
// was given.
nlohmann::json RestFirestoreClient::encodeWrites(const FirestoreBatch& batch) const {
    nlohmann::json writes = nlohmann::json::array();
    for (const auto& w : batch.writes()) {
        const std::string name = endpoint_.documentName(w.path);
        if (w.kind == FirestoreWrite::Kind::Delete) {
            nlohmann::json write = {{"delete", name}};
            if (w.precondition) write["currentDocument"] = encodePrecondition(*w.precondition);
            writes.push_back(std::move(write));
            continue;
        }
        nlohmann::json transforms = nlohmann::json::array();
        std::vector<std::string> prefix;
        FirestoreFields fields;
        // No mask and an empty mask differ: a merge made up of markers alone sends an empty one,
        // which keeps the existing fields from being replaced.
        std::optional<std::vector<std::string>> mask;
        switch (w.kind) {
        case FirestoreWrite::Kind::Set: fields = stripTransforms(w.fields, prefix, transforms, nullptr); break;
        case FirestoreWrite::Kind::Merge: {
            std::vector<std::string> leaves;
            fields = stripTransforms(w.fields, prefix, transforms, &leaves);
            if (w.mergeFields) {
                mask.emplace();
                for (const auto& f : *w.mergeFields) {
                    // a path that is a transform marker is written by its transform, not the mask
                    const auto canonical = joinFieldPath(splitFieldPath(f));
                    bool isTransform = false;
                    for (const auto& t : transforms) isTransform |= t["fieldPath"] == canonical;
                    if (!isTransform) mask->push_back(canonical);
                }
            } else {
                mask = std::move(leaves);
            }
            break;
        }
        case FirestoreWrite::Kind::Update: {
            mask.emplace();
            // Keys are field paths here: "a.b" with value 1 yields the fields {a: {b: 1}} and the
            // mask entry a.b, leaving other members of a alone.
            for (const auto& [fieldPath, value] : w.fields) {
                const auto segments = splitFieldPath(fieldPath);
                const auto canonical = joinFieldPath(segments);
                if (value.isTransform()) {
                    transforms.push_back(transformJson(canonical, value));
                    continue;
                }
                std::vector<std::string> inner;
                nlohmann::json innerTransforms = nlohmann::json::array();
                if (value.type() == FirestoreValue::Type::Map) {
                    // markers nested in a map value still become transforms
                    auto cleaned = stripTransforms(value.asMap(), inner, innerTransforms, nullptr);
                    for (auto& t : innerTransforms) {
                        // The prefix started empty, so the collected paths are relative to the
                        // map; t inside a map written at "a" becomes a.t.
                        t["fieldPath"] = canonical + "." + t["fieldPath"].get<std::string>();
                        transforms.push_back(t);
                    }
                    insertAt(fields, segments, 0, FirestoreValue(std::move(cleaned)));
                } else {
                    insertAt(fields, segments, 0, value);
                }
                // A map value is masked as a whole, so members it does not list are removed.
                // Transforms run after the update and can still fill in theirs.
                mask->push_back(canonical);
            }
            break;
        }
        // Deletes were finished above; the case only completes the switch.
        case FirestoreWrite::Kind::Delete: break;
        }
        nlohmann::json write = {{"update", {{"name", name}, {"fields", toRestFields(fields)}}}};
        if (mask) write["updateMask"] = {{"fieldPaths", *mask}};
        if (!transforms.empty()) write["updateTransforms"] = transforms;
        if (w.precondition) {
            write["currentDocument"] = encodePrecondition(*w.precondition);
        } else if (w.kind == FirestoreWrite::Kind::Update) {
            write["currentDocument"] = {{"exists", true}};
        }
        writes.push_back(std::move(write));
    }
    return writes;
}

void RestFirestoreClient::commit(const FirestoreBatch& batch) {
    // An empty batch sends no request at all.
    if (batch.empty()) return;
    const nlohmann::json body = {{"writes", encodeWrites(batch)}};
    // All writes go in one commit, which the service applies together or not at all. The reply is
    // not used; a failure arrives as an exception from call.
    call("POST", urlOf("") + ":commit", &body);
}

} // namespace tw
