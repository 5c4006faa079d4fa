/*
 * Checks and splits document and field paths, and builds the queries and write batches that a
 * database client runs. Builders that take a path validate it first, so a malformed one throws
 * before anything is added. Query builders return changed copies and leave the original usable,
 * while batch builders append in place and return the same batch for chaining. The client's
 * single-write calls wrap one write in a batch and pass it to the virtual commit().
 */
#include "core/firebase/firestore/FirestoreClient.h"

namespace tw {

// Cuts at each slash and throws on an empty piece, so "", "/users", "users/" and "a//b" are all
// refused. For "users/u1" the first slash is at 5, giving "users"; start moves to 6 and the last
// pass takes "u1".
std::vector<std::string> splitFirestorePath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment.empty()) throw std::invalid_argument("malformed database path: \"" + path + "\"");
        out.push_back(segment);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

// Collections and documents alternate along a path, so parity tells them apart: "users/u1" has 2
// segments and passes, "users" has 1 and throws.
void requireDocumentPath(const std::string& path) {
    if (splitFirestorePath(path).size() % 2 != 0) throw std::invalid_argument("not a document path: " + path);
}

void requireCollectionPath(const std::string& path) {
    if (splitFirestorePath(path).size() % 2 != 1) throw std::invalid_argument("not a collection path: " + path);
}

// Does no checking of its own: a path without a slash comes back whole, and one ending in a slash
// gives an empty string.
std::string lastPathSegment(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {
// Decides whether joinFieldPath may write a segment bare. An empty segment, a leading digit, or a
// byte outside ASCII letters, digits and underscore calls for quoting.
bool isPlainSegment(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}
} // namespace

// Scans one character at a time; a dot separates segments only outside back-quotes, so "`a.b`.c"
// gives "a.b" and "c".
std::vector<std::string> splitFieldPath(const std::string& fieldPath) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    // Tells an empty quoted segment, which is accepted, from a missing one as in "a..b", which
    // throws.
    bool wasQuoted = false;
    for (std::size_t i = 0; i < fieldPath.size(); ++i) {
        const char c = fieldPath[i];
        if (quoted) {
            // Inside quotes a backslash takes the next character literally, which lets a segment
            // hold a back-quote or a backslash.
            if (c == '\\' && i + 1 < fieldPath.size()) {
                current += fieldPath[++i];
            } else if (c == '`') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '`') {
            quoted = true;
            wasQuoted = true;
        } else if (c == '.') {
            if (current.empty() && !wasQuoted) throw std::invalid_argument("malformed field path: " + fieldPath);
            out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before the next
            // segment is collected.
            current.clear();
            wasQuoted = false;
        } else {
            current += c;
        }
    }
    // The last segment has no dot after it, so it is checked here, together with a back-quote that
    // was never closed.
    if (quoted || (current.empty() && !wasQuoted)) throw std::invalid_argument("malformed field path: " + fieldPath);
    out.push_back(std::move(current));
    return out;
}

// For a non-empty list, writes text that splitFieldPath turns back into the same segments: {"a.b",
// "c"} becomes "`a.b`.c". An empty segment is written as two back-quotes, so `out` is non-empty
// after the first segment and the separator test holds.
std::string joinFieldPath(const std::vector<std::string>& segments) {
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out += '.';
        if (isPlainSegment(s)) {
            out += s;
            continue;
        }
        out += '`';
        for (char c : s) {
            if (c == '`' || c == '\\') out += '\\';
            out += c;
        }
        out += '`';
    }
    return out;
}

std::optional<FirestoreValue> FirestoreDocument::field(const std::string& name) const {
    const auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

// Splits at the last slash: "users/u1/bundles" gives parent "users/u1" and id "bundles", while
// "users" leaves the parent empty, meaning the root.
FirestoreQuery FirestoreQuery::collection(const std::string& collectionPath) {
    requireCollectionPath(collectionPath);
    FirestoreQuery q;
    const auto slash = collectionPath.rfind('/');
    if (slash != std::string::npos) q.parentPath = collectionPath.substr(0, slash);
    q.collectionId = lastPathSegment(collectionPath);
    return q;
}

FirestoreQuery FirestoreQuery::collectionGroup(const std::string& collectionId, const std::string& parentPath) {
    if (collectionId.empty() || collectionId.find('/') != std::string::npos) {
        throw std::invalid_argument("malformed collection id: " + collectionId);
    }
    // An empty parent means the whole database, which requireDocumentPath would refuse as
    // malformed.
    if (!parentPath.empty()) requireDocumentPath(parentPath);
    FirestoreQuery q;
    q.parentPath = parentPath;
    q.collectionId = collectionId;
    q.allDescendants = true;
    return q;
}

FirestoreQuery FirestoreQuery::where(const std::string& fieldPath, FirestoreValue value) const {
    // Run only for its exception; the filter keeps the path as text. Repeated calls add further
    // filters.
    splitFieldPath(fieldPath);
    FirestoreQuery q = *this;
    q.equalTo.emplace_back(fieldPath, std::move(value));
    return q;
}

FirestoreQuery FirestoreQuery::orderedBy(const std::string& fieldPath, bool descending) const {
    splitFieldPath(fieldPath);
    FirestoreQuery q = *this;
    q.orderBy.emplace_back(fieldPath, descending);
    return q;
}

// Zero is accepted and is distinct from no limit at all; a later call replaces an earlier limit.
FirestoreQuery FirestoreQuery::limitedTo(int count) const {
    if (count < 0) throw std::invalid_argument("negative query limit");
    FirestoreQuery q = *this;
    q.limit = count;
    return q;
}

FirestoreBatch& FirestoreBatch::set(const std::string& path, FirestoreFields fields) {
    requireDocumentPath(path);
    writes_.push_back({FirestoreWrite::Kind::Set, path, std::move(fields), std::nullopt});
    return *this;
}

FirestoreBatch& FirestoreBatch::merge(const std::string& path, FirestoreFields fields,
                                      std::optional<std::vector<std::string>> mergeFields) {
    requireDocumentPath(path);
    // An absent list and an empty one are different values and are passed on as such; the check
    // applies only to a list that was given.
    if (mergeFields) {
        for (const auto& f : *mergeFields) splitFieldPath(f);
    }
    writes_.push_back({FirestoreWrite::Kind::Merge, path, std::move(fields), std::move(mergeFields)});
    return *this;
}

FirestoreBatch& FirestoreBatch::update(const std::string& path, FirestoreFields fieldsByPath) {
    requireDocumentPath(path);
    // The keys here are field paths, not plain names, so each must parse before the write is
    // queued.
    for (const auto& [f, v] : fieldsByPath) splitFieldPath(f);
    writes_.push_back({FirestoreWrite::Kind::Update, path, std::move(fieldsByPath), std::nullopt});
    return *this;
}

FirestoreBatch& FirestoreBatch::remove(const std::string& path) {
    requireDocumentPath(path);
    writes_.push_back({FirestoreWrite::Kind::Delete, path, {}, std::nullopt});
    return *this;
}

// The order matters: onlyIf() applies to the last write, which is the one set() has just appended.
FirestoreBatch& FirestoreBatch::create(const std::string& path, FirestoreFields fields) {
    set(path, std::move(fields));
    return onlyIf(FirestorePrecondition::mustExist(false));
}

FirestoreBatch& FirestoreBatch::onlyIf(FirestorePrecondition precondition) {
    if (writes_.empty()) throw std::logic_error("a precondition needs a write to apply to");
    // Replaces any precondition already on that write; earlier writes keep theirs.
    writes_.back().precondition = std::move(precondition);
    return *this;
}

// As in the other single-write calls below, a bad path throws while the batch is built, so
// commit() is not reached.
void FirestoreClient::set(const std::string& path, FirestoreFields fields) {
    FirestoreBatch b;
    b.set(path, std::move(fields));
    commit(b);
}

void FirestoreClient::merge(const std::string& path, FirestoreFields fields,
                            std::optional<std::vector<std::string>> mergeFields) {
    FirestoreBatch b;
    b.merge(path, std::move(fields), std::move(mergeFields));
    commit(b);
}

void FirestoreClient::update(const std::string& path, FirestoreFields fieldsByPath) {
    FirestoreBatch b;
    b.update(path, std::move(fieldsByPath));
    commit(b);
}

void FirestoreClient::remove(const std::string& path) {
    FirestoreBatch b;
    b.remove(path);
    commit(b);
}

} // namespace tw
