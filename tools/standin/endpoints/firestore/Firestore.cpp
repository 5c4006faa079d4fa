// Document database REST (v1) subset: get, list, patch, delete, commit with
// update masks, preconditions and field transforms, structured queries with
// equality filters, order and limit (collection groups too), count
// aggregation. Documents live under the "firestore" key of the state, keyed
// by their path. Access: users/{uid}/... only with that uid's ID token; the
// workspace area (workspaces/..., workspaceInvites/...) by the rules of
// FirestoreRules.cpp, each write of a batch judged on the states before and
// after the whole batch (queries and listings are refused whole when they
// could return a document the caller may not read); faq/... read by anyone,
// signed in or not (help is offered signed out); everything else with any
// signed-in user.
#include "endpoints/firestore/FirestoreRules.h"
#include "framework/Standin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tw::standin {
namespace {

using nlohmann::json;

// Answers document REST calls from one flat JSON object that maps a document path to its typed
// fields and two times. The commit, PATCH and DELETE routes all end in commitWrites(), which runs
// the writes on an Overlay, judges access and only then changes the store. Document reads,
// listings and queries pass mayRead(), mayList() or mayReadInGroup(), which choose between the
// workspace rules and the simpler per-user check. Refusals travel as exceptions from fail(), and
// guarded() turns JSON shape errors into the same kind of reply. The control routes change and
// read the store without access checks.
constexpr const char* kStateKey = "firestore";
// Its two groups are the project and the database, so whatever path a route adds is parameter 3.
// Neither is part of a stored key, so all projects and databases share one set of documents.
constexpr const char* kDocumentsPrefix = R"(/v1/projects/([^/]+)/databases/([^/]+)/documents)";

json googleError(int code, const std::string& status, const std::string& message) {
    return {{"error", {{"code", code}, {"message", message}, {"status", status}}}};
}

// Being noreturn, it can end a function that must return a value, as in numberOf() and matches().
[[noreturn]] void fail(int code, const std::string& status, const std::string& message) {
    throw HttpFailure(code, googleError(code, status, message));
}

[[noreturn]] void denied() { fail(403, "PERMISSION_DENIED", "Missing or insufficient permissions."); }

// Microsecond times that never repeat, so every write has its own update time.
std::string nextTime() {
    static std::mutex mutex;
    static long long last = 0;
    std::lock_guard lock(mutex);
    long long now = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Covers two calls in the same microsecond and a clock that was set back. If the last time
    // given was 1000 and the clock says 1000 or 990, the result is 1001. The mutex keeps the test
    // and the update of the last time together across threads.
    if (now <= last) now = last + 1;
    last = now;
    // Seconds and microseconds are printed separately, the latter padded to six digits: a count of
    // 1000042 becomes second 1 with fraction 000042.
    const std::time_t secs = static_cast<std::time_t>(now / 1'000'000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, now % 1'000'000);
    return buf;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        // Refuses "", "/a", "a/" and "a//b". Callers can therefore index the first and last
        // segment without a test, and can tell a document (even number of segments) from a
        // collection (odd number).
        if (out.back().empty()) fail(400, "INVALID_ARGUMENT", "malformed path: " + path);
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

std::vector<std::string> splitFieldPath(const std::string& path) {
    // Starts with one empty segment so that back() always exists. Dots separate segments except
    // between backticks, and a backslash escapes the next character only there: a.`b.c` gives the
    // two segments a and b.c.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (quoted && c == '\\' && i + 1 < path.size()) {
            out.back() += path[++i];
        } else if (c == '`') {
            quoted = !quoted;
        } else if (c == '.' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    if (quoted || path.empty()) fail(400, "INVALID_ARGUMENT", "malformed field path: " + path);
    return out;
}

// "projects/p/databases/d/documents/a/b" -> "a/b"
std::string pathOfName(const std::string& name) {
    const std::string marker = "/documents/";
    // Takes the first marker, so a collection further down that is itself called "documents" stays
    // part of the path. The project and database in front are dropped.
    const auto at = name.find(marker);
    if (at == std::string::npos) fail(400, "INVALID_ARGUMENT", "malformed document name: " + name);
    return name.substr(at + marker.size());
}

// Outside the workspace area: a user's own space, everything else for anyone signed in.
bool legacyAccess(const std::optional<std::string>& uid, const std::vector<std::string>& segments) {
    if (!uid) return false;
    // A user's space starts at the second segment, so the bare "users" collection is refused even
    // to a signed-in user.
    if (segments[0] == "users") return segments.size() >= 2 && segments[1] == *uid;
    return true;
}

// The FAQ is public: anyone may read it, only signed-in users may write it.
bool legacyReadAccess(const std::optional<std::string>& uid, const std::vector<std::string>& segments) {
    return segments[0] == "faq" || legacyAccess(uid, segments);
}

// Keeps two cases apart: null means there is no document, while a document stored without fields
// gives an empty object. commitWrites() tells a create from an update by this. The pointer leads
// into the stored document and lasts only as long as it does.
const json* fieldsIn(const json* stored) {
    if (!stored) return nullptr;
    static const json empty = json::object();
    return stored->contains("fields") ? &(*stored)["fields"] : &empty;
}

// A document that the signed-in user may read.
bool mayRead(const json& docs, const std::optional<std::string>& uid, const std::string& path) {
    const auto segments = splitPath(path);
    if (!rules::guards(segments)) return legacyReadAccess(uid, segments);
    rules::Access access;
    access.uid = uid;
    access.operation = rules::Operation::get;
    access.path = path;
    // Null when the document does not exist, so the rules are asked about absent documents as
    // well.
    access.before = fieldsIn(docs.contains(path) ? &docs[path] : nullptr);
    // The second argument chooses between the states before and after a batch. A read changes
    // nothing, so it is ignored here.
    const rules::DocumentLookup lookup = [&docs](const std::string& p, bool) {
        return fieldsIn(docs.contains(p) ? &docs[p] : nullptr);
    };
    return rules::allowed(access, lookup);
}

// A collection the signed-in user may list or query.
bool mayList(const json& docs, const std::optional<std::string>& uid, const std::string& collectionPath) {
    const auto segments = splitPath(collectionPath);
    if (!rules::guards(segments)) return legacyReadAccess(uid, segments);
    rules::Access access;
    access.uid = uid;
    // A listing is judged on the collection path alone; before and after are left unset because no
    // single document is concerned.
    access.operation = rules::Operation::list;
    access.path = collectionPath;
    const rules::DocumentLookup lookup = [&docs](const std::string& p, bool) {
        return fieldsIn(docs.contains(p) ? &docs[p] : nullptr);
    };
    return rules::allowed(access, lookup);
}

// One document of a collection-group query.
bool mayReadInGroup(const json& docs, const std::optional<std::string>& uid, const std::string& path,
                    const json& fields) {
    const auto segments = splitPath(path);
    if (!rules::guards(segments)) return legacyAccess(uid, segments);
    const rules::DocumentLookup lookup = [&docs](const std::string& p, bool) {
        return fieldsIn(docs.contains(p) ? &docs[p] : nullptr);
    };
    return rules::allowedInGroup(uid, path, fields, lookup);
}

// ---- typed values ----

int typeRank(const json& v) {
    // The order between values of different kinds, smallest first. Integers and doubles share rank
    // 2 so that they compare by value. The lookup also serves as a check: a value must be an
    // object with exactly one known kind as its key.
    static const std::map<std::string, int> ranks = {
        {"nullValue", 0},      {"booleanValue", 1},   {"integerValue", 2}, {"doubleValue", 2},
        {"timestampValue", 3}, {"stringValue", 4},    {"bytesValue", 5},   {"referenceValue", 6},
        {"geoPointValue", 7},  {"arrayValue", 8},     {"mapValue", 9}};
    if (!v.is_object() || v.size() != 1) fail(400, "INVALID_ARGUMENT", "malformed value");
    const auto it = ranks.find(v.begin().key());
    if (it == ranks.end()) fail(400, "INVALID_ARGUMENT", "unknown value kind " + v.begin().key());
    return it->second;
}

bool isInteger(const json& v) { return v.contains("integerValue"); }

long long integerOf(const json& v) {
    const auto& i = v["integerValue"];
    if (i.is_number_integer()) return i.get<long long>();
    if (!i.is_string()) fail(400, "INVALID_ARGUMENT", "malformed integerValue");
    try {
        std::size_t used = 0;
        const long long out = std::stoll(i.get<std::string>(), &used);
        // stoll() stops at the first character it can't use: "12x" yields 12 with 2 of 3
        // characters read. The throw lands in the catch below, so this gets the same 400 as text
        // that is no number or does not fit in 64 bits.
        if (used != i.get<std::string>().size()) throw std::invalid_argument("trailing");
        return out;
    } catch (const std::exception&) {
        fail(400, "INVALID_ARGUMENT", "malformed integerValue");
    }
}

double numberOf(const json& v) {
    if (isInteger(v)) return static_cast<double>(integerOf(v));
    const auto& d = v["doubleValue"];
    if (d.is_number()) return d.get<double>();
    // JSON has no number for these three, so they arrive as text.
    if (d == "NaN") return std::nan("");
    if (d == "Infinity") return INFINITY;
    if (d == "-Infinity") return -INFINITY;
    fail(400, "INVALID_ARGUMENT", "malformed doubleValue");
}

// Declared ahead because compareFields() and compareValues() call each other for nested maps.
int compareValues(const json& a, const json& b);

// "2024-01-01T00:00:00.5Z" -> "2024-01-01T00:00:00.500000000": UTC times of any
// precision then compare as text. Other zones are compared as written.
std::string comparableTime(const json& v) {
    if (!v.is_string()) fail(400, "INVALID_ARGUMENT", "malformed timestampValue");
    std::string t = v.get<std::string>();
    // A UTC time to the second, such as 2024-01-01T00:00:00Z, is exactly 20 characters long;
    // anything shorter is returned unchanged.
    if (t.size() < 20 || t.back() != 'Z') return t;
    t.pop_back();
    const auto dot = t.find('.');
    std::string fraction = dot == std::string::npos ? "" : t.substr(dot + 1);
    if (dot != std::string::npos) t.resize(dot);
    // Pads or cuts the fraction to nine digits. Without this, "00Z" and "00.5Z" would be compared
    // at 'Z' against '.', and the earlier time would come out as the later one.
    fraction.resize(9, '0');
    return t + "." + fraction;
}

int compareFields(const json& a, const json& b) {
    std::map<std::string, json> ma;
    std::map<std::string, json> mb;
    for (const auto& [k, v] : a.items()) ma.emplace(k, v);
    for (const auto& [k, v] : b.items()) mb.emplace(k, v);
    // Walks both maps in key order and lets the first difference decide, the key before the value:
    // {a: 9} comes before {b: 1}. When one map runs out first it is the smaller, so {a: 1} comes
    // before {a: 1, b: 0}.
    auto ia = ma.begin();
    auto ib = mb.begin();
    for (; ia != ma.end() && ib != mb.end(); ++ia, ++ib) {
        if (ia->first != ib->first) return ia->first < ib->first ? -1 : 1;
        if (const int c = compareValues(ia->second, ib->second)) return c;
    }
    return ia == ma.end() ? (ib == mb.end() ? 0 : -1) : 1;
}

int compareValues(const json& a, const json& b) {
    // Ranking checks the form of both values as well, which is why writes call compareValues(v, v)
    // just to reject malformed input, nested values included.
    const int ra = typeRank(a);
    const int rb = typeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    const auto& va = a.begin().value();
    const auto& vb = b.begin().value();
    switch (ra) {
    case 0: return 0;
    case 1: return va.get<bool>() == vb.get<bool>() ? 0 : (va.get<bool>() ? 1 : -1);
    case 2: {
        // Two integers are compared as integers, because a double can't tell all of them apart
        // beyond 2^53. Only a pair with a double in it goes through numberOf().
        if (isInteger(a) && isInteger(b)) {
            const auto x = integerOf(a), y = integerOf(b);
            return x == y ? 0 : (x < y ? -1 : 1);
        }
        const double x = numberOf(a), y = numberOf(b);
        // NaN counts as equal to NaN and smaller than any other number. Without this line a NaN
        // would come out as the greater one whichever side it stood on, and the sort needs a
        // consistent order.
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? -1 : 1);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    case 8: {
        // An array value may come without "values", which counts as empty. The first differing
        // element decides, then the length: [1, 2] comes before [1, 2, 0].
        const auto ea = va.value("values", json::array());
        const auto eb = vb.value("values", json::array());
        for (std::size_t i = 0; i < ea.size() && i < eb.size(); ++i) {
            if (const int c = compareValues(ea[i], eb[i])) return c;
        }
        return ea.size() == eb.size() ? 0 : (ea.size() < eb.size() ? -1 : 1);
    }
    case 9: return compareFields(va.value("fields", json::object()), vb.value("fields", json::object()));
    case 3: {
        const std::string x = comparableTime(va), y = comparableTime(vb);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    default: {
        // strings, bytes and references compare as text
        const std::string x = va.dump(), y = vb.dump();
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    }
}

// Follows the typed nesting, where each step down goes through "mapValue" and its "fields": the
// segments a, b read a.mapValue.fields.b. Gives null when a step is missing or is not a map,
// otherwise a pointer into the given fields.
const json* fieldAt(const json& fields, const std::vector<std::string>& segments) {
    const json* current = &fields;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!current->is_object() || !current->contains(segments[i])) return nullptr;
        const json& value = (*current)[segments[i]];
        if (i + 1 == segments.size()) return &value;
        if (!value.contains("mapValue")) return nullptr;
        current = &value["mapValue"];
        if (!current->contains("fields")) return nullptr;
        current = &(*current)["fields"];
    }
    return nullptr;
}

void setAt(json& fields, const std::vector<std::string>& segments, const json& value) {
    json* current = &fields;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        json& slot = (*current)[segments[i]];
        // Missing steps are created, and a value of another kind in the way is replaced by an
        // empty map. Setting a.b while a holds the integer 1 leaves a as a map with only b in it.
        if (!slot.is_object() || !slot.contains("mapValue")) slot = {{"mapValue", json::object()}};
        json& inner = slot["mapValue"];
        if (!inner.contains("fields")) inner["fields"] = json::object();
        current = &inner["fields"];
    }
    (*current)[segments.back()] = value;
}

void eraseAt(json& fields, const std::vector<std::string>& segments) {
    json* current = &fields;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        // Tested before indexing, because indexing would insert the missing key. An absent path is
        // left as it is, and a map emptied by the erase stays in place.
        if (!current->contains(segments[i])) return;
        json& slot = (*current)[segments[i]];
        if (!slot.contains("mapValue") || !slot["mapValue"].contains("fields")) return;
        current = &slot["mapValue"]["fields"];
    }
    current->erase(segments.back());
}

// ---- documents ----

json& documentsOf(json& root) {
    json& mine = root[kStateKey];
    if (!mine.is_object()) mine = json::object();
    if (!mine["documents"].is_object()) mine["documents"] = json::object();
    return mine["documents"];
}

// A const root can't be filled in, so a state without documents reads as an empty object. It is
// static because a reference to it is returned.
const json& documentsOf(const json& root) {
    static const json empty = json::object();
    if (!root.contains(kStateKey) || !root[kStateKey].contains("documents")) return empty;
    return root[kStateKey]["documents"];
}

json restDocument(const std::string& project, const std::string& database, const std::string& path,
                  const json& stored) {
    json doc = {{"name", "projects/" + project + "/databases/" + database + "/documents/" + path}};
    // An empty field map is left out of the reply. The name is rebuilt from the caller's project
    // and database, as the store holds only the path.
    if (stored.contains("fields") && !stored["fields"].empty()) doc["fields"] = stored["fields"];
    doc["createTime"] = stored["createTime"];
    doc["updateTime"] = stored["updateTime"];
    return doc;
}

// The documents as a batch changes them: the stored ones, and what the
// batch has written so far (without copying the whole store).
class Overlay {
public:
    explicit Overlay(const json& base) : base_(base) {}
    const json* find(const std::string& path) const {
        const auto it = changed_.find(path);
        // An entry without a value marks a document deleted by this batch, so the answer is null
        // even though the base still holds it. A returned pointer must not be used after the same
        // path is written again.
        if (it != changed_.end()) return it->second ? &*it->second : nullptr;
        return base_.contains(path) ? &base_[path] : nullptr;
    }
    // Ignores the batch on purpose: the rules need the state before it next to the one find()
    // gives.
    const json* original(const std::string& path) const { return base_.contains(path) ? &base_[path] : nullptr; }
    void put(const std::string& path, json doc) { changed_[path] = std::move(doc); }
    // Leaves a marker instead of dropping the entry. Without the marker, find() would fall back to
    // the stored document and applyTo() would not delete it.
    void erase(const std::string& path) { changed_[path] = std::nullopt; }
    // Moves the changed documents out, so the overlay is used up afterwards. In commitWrites() the
    // target is also the base, so original() no longer shows the earlier state either.
    void applyTo(json& docs) {
        for (auto& [path, doc] : changed_) {
            if (doc) {
                docs[path] = std::move(*doc);
            } else {
                docs.erase(path);
            }
        }
    }

private:
    // Only a reference: the base has to outlive the overlay and stay unchanged until applyTo().
    const json& base_;
    std::map<std::string, std::optional<json>> changed_;
};

// Judges the document as the batch sees it at this point, earlier writes of the same batch
// included. Both conditions may be given, and then both must hold.
void checkPrecondition(const json& write, const std::string& path, const json* current) {
    if (!write.contains("currentDocument")) return;
    const auto& pre = write["currentDocument"];
    if (pre.contains("exists")) {
        const bool want = pre["exists"].get<bool>();
        if (want && !current) fail(404, "NOT_FOUND", "No document to update: " + path);
        if (!want && current) fail(409, "ALREADY_EXISTS", "Document already exists: " + path);
    }
    if (pre.contains("updateTime")) {
        // Both times are brought to nine fraction digits first, so "00.5Z" matches a stored
        // "00.500000Z". A missing document fails this condition too.
        if (!current || comparableTime(pre["updateTime"]) != comparableTime((*current)["updateTime"])) {
            fail(400, "FAILED_PRECONDITION", "the stored document has another update time: " + path);
        }
    }
}

// Remembers what each write touched, so that commitWrites() can judge access after the whole batch
// has been applied.
struct AppliedWrite {
    std::string path;
    bool remove = false;
};

// One write (the shape of a commit's "writes" item) applied to `docs`.
json applyWrite(Overlay& docs, const json& write, const std::string& time, std::vector<AppliedWrite>& applied) {
    if (!write.is_object()) fail(400, "INVALID_ARGUMENT", "a write is an object");
    if (write.contains("delete")) {
        if (!write["delete"].is_string()) fail(400, "INVALID_ARGUMENT", "delete is a document name");
        const auto path = pathOfName(write["delete"].get<std::string>());
        if (splitPath(path).size() % 2 != 0) fail(400, "INVALID_ARGUMENT", "not a document: " + path);
        checkPrecondition(write, path, docs.find(path));
        // Without a precondition, deleting a document that does not exist succeeds.
        docs.erase(path);
        applied.push_back({path, true});
        return {{"updateTime", time}};
    }
    if (!write.contains("update") || !write["update"].is_object() || !write["update"].contains("name") ||
        !write["update"]["name"].is_string()) {
        fail(400, "INVALID_ARGUMENT", "a write needs update or delete");
    }
    const auto& update = write["update"];
    const auto path = pathOfName(update["name"].get<std::string>());
    if (splitPath(path).size() % 2 != 0) fail(400, "INVALID_ARGUMENT", "not a document: " + path);
    // Read through the overlay, so a second write to the same path builds on the first one.
    const json* current = docs.find(path);
    checkPrecondition(write, path, current);
    const bool existed = current != nullptr;
    const json given = update.value("fields", json::object());
    if (!given.is_object()) fail(400, "INVALID_ARGUMENT", "fields is an object");
    for (const auto& [k, v] : given.items()) compareValues(v, v); // rejects malformed values
    // With a mask, the current fields are the starting point and only the named paths change. A
    // named path missing from the given fields is deleted: stored {a: 1, b: 2}, given {a: 5} and a
    // mask of a and b leave {a: 5}.
    json fields = existed ? current->value("fields", json::object()) : json::object();
    if (write.contains("updateMask")) {
        const auto paths = write["updateMask"].value("fieldPaths", json::array());
        for (const auto& p : paths) {
            if (!p.is_string()) fail(400, "INVALID_ARGUMENT", "a field path is text");
            const auto segments = splitFieldPath(p.get<std::string>());
            if (const json* v = fieldAt(given, segments)) {
                setAt(fields, segments, *v);
            } else {
                eraseAt(fields, segments);
            }
        }
    } else {
        // Without a mask the given fields replace the whole document, so stored fields that are
        // not given disappear.
        fields = given;
    }
    // Transforms run after the update, in order, on the fields as they now stand. Two increments
    // of the same field therefore add up, and each result is reported in its own place.
    json transformResults = json::array();
    for (const auto& t : write.value("updateTransforms", json::array())) {
        if (!t.is_object() || !t.contains("fieldPath") || !t["fieldPath"].is_string()) {
            fail(400, "INVALID_ARGUMENT", "a transform needs a fieldPath");
        }
        const auto segments = splitFieldPath(t["fieldPath"].get<std::string>());
        json result;
        if (t.contains("setToServerValue")) {
            if (t["setToServerValue"] != "REQUEST_TIME") fail(400, "INVALID_ARGUMENT", "unknown server value");
            // Uses the time of the whole batch, so this value equals the document's updateTime.
            result = {{"timestampValue", time}};
        } else if (t.contains("increment")) {
            const json& by = t["increment"];
            if (typeRank(by) != 2) fail(400, "INVALID_ARGUMENT", "increment by a number");
            const json* base = fieldAt(fields, segments);
            // A missing field, or one that is not a number, takes the increment itself as its new
            // value.
            if (!base || typeRank(*base) != 2) {
                result = by;
            } else if (isInteger(*base) && isInteger(by)) {
                // Two integers stay an integer, kept as text: "5" plus "2" gives "7". If either
                // one is a double, the sum is a double.
                result = {{"integerValue", std::to_string(integerOf(*base) + integerOf(by))}};
            } else {
                result = {{"doubleValue", numberOf(*base) + numberOf(by)}};
            }
        } else {
            fail(400, "INVALID_ARGUMENT", "unsupported transform");
        }
        setAt(fields, segments, result);
        transformResults.push_back(result);
    }
    // Built in full before put(), because current may point at the very entry that put() replaces.
    // The creation time survives an update; a new document, or one deleted earlier in the batch,
    // gets the batch time.
    json stored = {{"fields", fields},
                   {"createTime", existed ? (*current)["createTime"] : json(time)},
                   {"updateTime", time}};
    docs.put(path, std::move(stored));
    applied.push_back({path, false});
    json out = {{"updateTime", time}};
    if (!transformResults.empty()) out["transformResults"] = transformResults;
    return out;
}

// Applies the writes all or nothing, once every write passes the rules on the
// states before and after the whole batch.
json commitWrites(json& root, const json& writes, const std::optional<std::string>& uid, const std::string& time) {
    json& docs = documentsOf(root);
    Overlay overlay(docs);
    std::vector<AppliedWrite> applied;
    json results = json::array();
    // All writes run on the overlay first. A malformed write or a failed precondition throws here,
    // while the stored documents are still untouched.
    for (const auto& w : writes) results.push_back(applyWrite(overlay, w, time, applied));
    // Lets a rule look at other documents too, either as stored or as the finished batch would
    // leave them.
    const rules::DocumentLookup lookup = [&overlay](const std::string& p, bool after) {
        return fieldsIn(after ? overlay.find(p) : overlay.original(p));
    };
    for (const auto& a : applied) {
        const auto segments = splitPath(a.path);
        if (!rules::guards(segments)) {
            if (!legacyAccess(uid, segments)) denied();
            continue;
        }
        rules::Access access;
        access.uid = uid;
        access.path = a.path;
        access.before = fieldsIn(overlay.original(a.path));
        // The after state is the one at the end of the batch, not right after this write. A path
        // written twice is therefore judged on its final fields both times.
        access.after = a.remove ? nullptr : fieldsIn(overlay.find(a.path));
        // Create or update depends on the store before the batch: two writes to the same new path
        // both count as a create.
        access.operation = a.remove ? rules::Operation::remove
                                    : (access.before ? rules::Operation::update : rules::Operation::create);
        access.requestTime = time;
        if (!rules::allowed(access, lookup)) denied();
    }
    // Reached only when no write was denied, which is what makes the batch all or nothing.
    overlay.applyTo(docs);
    return results;
}

// ---- queries ----

bool matches(const json& fields, const json& filter) {
    if (filter.contains("compositeFilter")) {
        const auto& c = filter["compositeFilter"];
        if (c.value("op", "") != "AND") fail(400, "INVALID_ARGUMENT", "only AND filters");
        // Stops at the first filter that fails; an empty list matches every document.
        for (const auto& f : c.value("filters", json::array())) {
            if (!matches(fields, f)) return false;
        }
        return true;
    }
    if (filter.contains("fieldFilter")) {
        const auto& f = filter["fieldFilter"];
        const json* v = fieldAt(fields, splitFieldPath(f.at("field").value("fieldPath", "")));
        const std::string op = f.value("op", "");
        if (op != "EQUAL") fail(400, "INVALID_ARGUMENT", "unsupported filter " + op);
        // A document without the field does not match. Equality is that of compareValues(), so the
        // integer 3 matches the double 3.0.
        return v && compareValues(*v, f.at("value")) == 0;
    }
    if (filter.contains("unaryFilter")) {
        const auto& f = filter["unaryFilter"];
        const json* v = fieldAt(fields, splitFieldPath(f.at("field").value("fieldPath", "")));
        const std::string op = f.value("op", "");
        // A missing field is not a null one: it satisfies neither IS_NULL nor IS_NOT_NULL.
        if (op == "IS_NULL") return v && v->contains("nullValue");
        if (op == "IS_NOT_NULL") return v && !v->contains("nullValue");
        fail(400, "INVALID_ARGUMENT", "unsupported filter " + op);
    }
    fail(400, "INVALID_ARGUMENT", "unsupported filter");
}

// Holds a copy of the document, so results stay usable after the state callback has ended.
struct Found {
    std::string path;
    json stored;
};

std::vector<Found> runStructuredQuery(const json& root, const std::string& parent, const json& query,
                                      const std::optional<std::string>& uid) {
    if (!query.is_object() || !query.contains("from") || !query["from"].is_array() || query["from"].size() != 1) {
        fail(400, "INVALID_ARGUMENT", "a query reads one collection");
    }
    const auto& from = query["from"][0];
    const std::string collectionId = from.value("collectionId", "");
    const bool group = from.value("allDescendants", false);
    if (collectionId.empty()) fail(400, "INVALID_ARGUMENT", "collectionId is required");
    const json& docs = documentsOf(root);
    const std::string collectionPath = (parent.empty() ? "" : parent + "/") + collectionId;
    // A plain query is allowed or refused once, for its collection. A group query can span many
    // collections, so each matching document is judged in the loop instead.
    if (!group && !mayList(docs, uid, collectionPath)) denied();

    std::vector<Found> found;
    for (const auto& [path, stored] : docs.items()) {
        const auto segments = splitPath(path);
        // Stored paths have an even number of segments, so the one before the last exists and
        // names the document's collection.
        if (segments[segments.size() - 2] != collectionId) continue;
        // Cuts the id, its slash and the collection name off the end: for "users/u1/notes/n1" and
        // notes, 17 - 2 - 1 - 5 leaves the 9 characters "users/u1/". The next step drops the last
        // slash, and a top-level collection gives an empty parent.
        const auto collectionParent = path.substr(0, path.size() - segments.back().size() - 1 - collectionId.size());
        const std::string parentOfCollection =
            collectionParent.empty() ? "" : collectionParent.substr(0, collectionParent.size() - 1);
        if (group) {
            // The added slash keeps a parent "a/b" from also taking in documents under "a/b2".
            if (!parent.empty() && !path.starts_with(parent + "/")) continue;
        } else if (parentOfCollection != parent) {
            continue;
        }
        const json fields = stored.value("fields", json::object());
        if (query.contains("where") && !matches(fields, query["where"])) continue;
        // rules are not filters: a query that could return a forbidden document is refused whole
        if (group && !mayReadInGroup(docs, uid, path, fields)) denied();
        found.push_back({path, stored});
    }
    const auto orders = query.value("orderBy", json::array());
    std::vector<std::pair<std::vector<std::string>, bool>> keys;
    for (const auto& o : orders) {
        // Only the exact text DESCENDING reverses a key; a missing direction means ascending.
        keys.emplace_back(splitFieldPath(o.at("field").value("fieldPath", "")), o.value("direction", "") == "DESCENDING");
    }
    // a document without an ordering field is left out, as the real service does
    std::erase_if(found, [&](const Found& f) {
        const json fields = f.stored.value("fields", json::object());
        return std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return !fieldAt(fields, k.first); });
    });
    // fieldAt() can be dereferenced here because documents lacking an ordering field were removed
    // just above; the two steps must stay in this order. Documents equal on every key are ordered
    // by path, ascending even after a descending key.
    std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
        const json fa = a.stored.value("fields", json::object());
        const json fb = b.stored.value("fields", json::object());
        for (const auto& [segments, descending] : keys) {
            const int c = compareValues(*fieldAt(fa, segments), *fieldAt(fb, segments));
            if (c != 0) return descending ? c > 0 : c < 0;
        }
        return a.path < b.path;
    });
    if (query.contains("limit")) {
        const auto& l = query["limit"];
        // Accepts both {"value": 10} and a plain 10. The cut comes after the sort, so it keeps the
        // first documents in the requested order; a limit of 0 gives none.
        const long long limit = l.is_object() ? l.value("value", 0LL) : l.get<long long>();
        if (limit < 0) fail(400, "INVALID_ARGUMENT", "negative limit");
        if (found.size() > static_cast<std::size_t>(limit)) found.resize(static_cast<std::size_t>(limit));
    }
    return found;
}

// A request whose JSON has the wrong shape is the caller's error, never the stand-in's.
Handler guarded(Handler handler) {
    // The handler is moved into the returned function, so it lives as long as the route does.
    return [handler = std::move(handler)](const Call& call) {
        try {
            return handler(call);
        } catch (const nlohmann::json::exception& e) {
            // Only exceptions of the JSON library are translated; an HttpFailure thrown by the
            // handler passes through with its own code.
            fail(400, "INVALID_ARGUMENT", std::string("malformed request: ") + e.what());
        }
    };
}

void install(Standin& standin) {
    const std::string prefix = kDocumentsPrefix;

    // Test controls: documents written and read past the rules, for
    // fixtures, benchmarks and checks of what a rule keeps out of reach.
    // {"documents": {"<path>": {"<field>": <REST value>, ...} | null}}
    standin.control("POST", R"(/__standin/firestore/documents)", guarded([&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object() || !body.contains("documents") || !body["documents"].is_object()) {
            throw HttpFailure(400, std::string("documents_required"));
        }
        standin.state().update([&](json& root) {
            json& docs = documentsOf(root);
            for (const auto& [path, fields] : body["documents"].items()) {
                if (splitPath(path).size() % 2 != 0) throw HttpFailure(400, "not_a_document", path);
                if (fields.is_null()) {
                    docs.erase(path);
                    continue;
                }
                for (const auto& [k, v] : fields.items()) compareValues(v, v);
                const std::string time = nextTime();
                // The right side is evaluated before docs[path] on the left can insert the path,
                // so contains() still tells a new document from an existing one, and an existing
                // one keeps its creation time.
                docs[path] = {{"fields", fields},
                              {"createTime", docs.contains(path) ? docs[path]["createTime"] : json(time)},
                              {"updateTime", time}};
            }
        });
        return Reply::json({{"ok", true}});
    }));
    // Every stored document at or under a path: {"<path>": {"fields", "createTime", "updateTime"}}.
    standin.control("GET", R"(/__standin/firestore/tree/(.+))", [&standin](const Call& call) {
        const std::string prefix = call.param(1);
        return Reply::json(standin.state().read([&](const json& root) {
            json out = json::object();
            // Takes the underlying sorted map to get lower_bound(): the scan starts at the first
            // key not below the prefix and stops at the first that does not begin with it, without
            // walking the whole store.
            const auto& docs = documentsOf(root).get_ref<const json::object_t&>();
            for (auto it = docs.lower_bound(prefix); it != docs.end() && it->first.starts_with(prefix); ++it) {
                out[it->first] = it->second;
            }
            return out;
        }));
    });
    standin.control("GET", R"(/__standin/firestore/documents/(.+))", [&standin](const Call& call) {
        const std::string path = call.param(1);
        const auto stored = standin.state().read([&](const json& root) {
            const auto& docs = documentsOf(root);
            // A null stands for a missing document, so the 404 can be thrown after the read has
            // finished.
            return docs.contains(path) ? docs[path] : json();
        });
        if (stored.is_null()) throw HttpFailure(404, "not_found", path);
        return Reply::json(stored);
    });

    standin.route("POST", prefix + ":commit", guarded([&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object() || !body.contains("writes") || !body["writes"].is_array()) {
            fail(400, "INVALID_ARGUMENT", "writes is required");
        }
        const auto uid = call.user();
        // One time for the whole batch: each document written, each server time and the reply's
        // commitTime carry the same value.
        const std::string time = nextTime();
        json results = json::array();
        standin.state().update([&](json& root) { results = commitWrites(root, body["writes"], uid, time); });
        return Reply::json({{"writeResults", results}, {"commitTime", time}});
    }));

    // Builds the handlers of both query routes, which differ in where the query sits in the body
    // and in the shape of the reply.
    const auto queryRoute = [&standin](bool aggregate) {
        return [&standin, aggregate](const Call& call) {
            const auto body = call.json();
            const std::string parent = call.param(3);
            // An empty parent means the top level. Otherwise it must name a document, because
            // collections sit directly under documents.
            if (!parent.empty() && splitPath(parent).size() % 2 != 0) fail(400, "INVALID_ARGUMENT", "bad parent");
            const auto uid = call.user();
            const std::string time = nextTime();
            const json request = aggregate ? body.value("structuredAggregationQuery", json::object()) : body;
            // A missing query becomes null, which runStructuredQuery() refuses with a 400.
            const json query = request.value("structuredQuery", json());
            const auto found = standin.state().read(
                [&](const json& root) { return runStructuredQuery(root, parent, query, uid); });
            if (aggregate) {
                // The name of the count in the reply when the request gives no alias.
                std::string alias = "field_1";
                for (const auto& a : request.value("aggregations", json::array())) {
                    if (!a.contains("count")) fail(400, "INVALID_ARGUMENT", "only count aggregations");
                    alias = a.value("alias", alias);
                }
                // Counts what is left after the limit: 25 matches with a limit of 10 give "10", as
                // text like every integer value.
                return Reply::json(json::array(
                    {{{"result", {{"aggregateFields", {{alias, {{"integerValue", std::to_string(found.size())}}}}}}},
                      {"readTime", time}}}));
            }
            json out = json::array();
            for (const auto& f : found) {
                out.push_back({{"document", restDocument(call.param(1), call.param(2), f.path, f.stored)},
                               {"readTime", time}});
            }
            // A query that finds nothing still answers with one item, which carries only the read
            // time.
            if (out.empty()) out.push_back({{"readTime", time}});
            return Reply::json(out);
        };
    };
    standin.route("POST", prefix + R"((?:/(.+?))?:runQuery)", guarded(queryRoute(false)));
    standin.route("POST", prefix + R"((?:/(.+?))?:runAggregationQuery)", guarded(queryRoute(true)));

    standin.route("GET", prefix + R"(/(.+))", guarded([&standin](const Call& call) {
        const std::string path = call.param(3);
        const auto segments = splitPath(path);
        const auto uid = call.user();
        // One route serves both kinds of read: an even number of segments is a document, an odd
        // number a collection to list.
        if (segments.size() % 2 == 0) {
            bool allowed = false;
            const auto stored = standin.state().read([&](const json& root) {
                const auto& docs = documentsOf(root);
                // Access is judged in the same callback that copies the document, so both see the
                // same state.
                allowed = mayRead(docs, uid, path);
                return docs.contains(path) ? docs[path] : json();
            });
            // Comes before the 404, so a caller who may not read the path gets the same answer
            // whether or not the document exists.
            if (!allowed) denied();
            if (stored.is_null()) {
                fail(404, "NOT_FOUND",
                     "Document \"projects/" + call.param(1) + "/databases/" + call.param(2) + "/documents/" + path +
                         "\" not found.");
            }
            return Reply::json(restDocument(call.param(1), call.param(2), path, stored));
        }
        std::size_t pageSize = 300;
        if (call.request().has_param("pageSize")) {
            try {
                // Zero and negative sizes become 1. Text that is no number, or one too large for
                // an int, throws and ends as a 400.
                pageSize = std::max(1, std::stoi(call.request().get_param_value("pageSize")));
            } catch (const std::exception&) {
                fail(400, "INVALID_ARGUMENT", "bad pageSize");
            }
        }
        const std::string after = call.request().get_param_value("pageToken");
        json out = json::object();
        json documents = json::array();
        bool allowed = true;
        standin.state().read([&](const json& root) {
            const auto& docs = documentsOf(root);
            allowed = mayList(docs, uid, path);
            if (!allowed) return;
            for (const auto& [docPath, stored] : docs.items()) {
                // Keeps direct children only: a further slash after the collection's own means the
                // document belongs to a deeper collection.
                if (!docPath.starts_with(path + "/") || docPath.find('/', path.size() + 1) != std::string::npos) {
                    continue;
                }
                // The token is the id of the last document of the previous page. Keys come in
                // sorted order, so skipping up to and including it resumes at the next one, even
                // if that document has since been deleted.
                if (!after.empty() && docPath <= path + "/" + after) continue;
                // Tested only once a further document has turned up, so a token is sent only if
                // more follows. With a size of 2 and documents a, b, c, reaching c sets the token
                // to "b" and the next page starts at c.
                if (documents.size() == pageSize) {
                    out["nextPageToken"] = documents.back()["name"].get<std::string>().substr(
                        documents.back()["name"].get<std::string>().rfind('/') + 1);
                    break;
                }
                documents.push_back(restDocument(call.param(1), call.param(2), docPath, stored));
            }
        });
        if (!allowed) denied();
        if (!documents.empty()) out["documents"] = documents;
        return Reply::json(out);
    }));

    standin.route("PATCH", prefix + R"(/(.+))", guarded([&standin](const Call& call) {
        const auto body = call.json();
        const std::string path = call.param(3);
        // The project and database here are placeholders, since pathOfName() drops them; the reply
        // uses the real ones. A body that is not an object gives null fields, which applyWrite()
        // refuses.
        json write = {{"update", {{"name", "projects/p/databases/d/documents/" + path},
                                  {"fields", body.is_object() ? body.value("fields", json::object()) : json()}}}};
        const auto& req = call.request();
        const auto masks = req.get_param_value_count("updateMask.fieldPaths");
        // Without this parameter no mask is set, and the PATCH replaces all fields. It may be
        // repeated, once per field path.
        if (masks > 0) {
            json paths = json::array();
            for (std::size_t i = 0; i < masks; ++i) paths.push_back(req.get_param_value("updateMask.fieldPaths", i));
            write["updateMask"] = {{"fieldPaths", paths}};
        }
        if (req.has_param("currentDocument.exists")) {
            // Any text other than "true" counts as false, which demands that the document does not
            // exist yet.
            write["currentDocument"] = {{"exists", req.get_param_value("currentDocument.exists") == "true"}};
        }
        const auto uid = call.user();
        const std::string time = nextTime();
        const json stored = standin.state().update([&](json& root) {
            commitWrites(root, json::array({write}), uid, time);
            // Read back within the same update, so the reply shows the result of this write and
            // not of a later one.
            return documentsOf(root)[path];
        });
        return Reply::json(restDocument(call.param(1), call.param(2), path, stored));
    }));

    standin.route("DELETE", prefix + R"(/(.+))", guarded([&standin](const Call& call) {
        const std::string path = call.param(3);
        const auto uid = call.user();
        const std::string time = nextTime();
        standin.state().update([&](json& root) {
            // Sent without a precondition, so deleting a missing document also answers with an
            // empty object, provided access is granted.
            commitWrites(root, json::array({{{"delete", "projects/p/databases/d/documents/" + path}}}), uid, time);
        });
        return Reply::json(json::object());
    }));
}

} // namespace

TW_STANDIN_ENDPOINTS(firestore, install);

} // namespace tw::standin
