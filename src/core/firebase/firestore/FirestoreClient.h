#pragma once

#include "core/firebase/firestore/FirestoreValue.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tw {

// The database refused a call: `status` is its canonical code
// ("PERMISSION_DENIED", "NOT_FOUND", "ALREADY_EXISTS", "INVALID_ARGUMENT", ...).
class FirestoreError : public std::runtime_error {
public:
    FirestoreError(int httpStatus, std::string status, const std::string& message)
        : std::runtime_error(status + ": " + message), httpStatus_(httpStatus), status_(std::move(status)) {}
    int httpStatus() const { return httpStatus_; }
    const std::string& status() const { return status_; }

private:
    int httpStatus_;
    std::string status_;
};

// Paths are relative to the database: "users/u1" (a document: an even number
// of segments), "users/u1/bundles" (a collection: an odd number). Malformed
// paths (empty segments, wrong parity) throw std::invalid_argument.
std::vector<std::string> splitFirestorePath(const std::string& path);
void requireDocumentPath(const std::string& path);
void requireCollectionPath(const std::string& path);
std::string lastPathSegment(const std::string& path);

// Field paths: "a.b" names b inside map a; segments that are not plain
// identifiers are quoted with back-quotes ("`my-field`.x").
std::vector<std::string> splitFieldPath(const std::string& fieldPath);
std::string joinFieldPath(const std::vector<std::string>& segments);

struct FirestoreDocument {
    std::string path; // "users/u1/bundles/h"
    bool exists = false;
    FirestoreFields fields;
    std::optional<FirestoreTimestamp> createTime;
    std::optional<FirestoreTimestamp> updateTime;

    std::string id() const { return lastPathSegment(path); }
    // The field, or nothing when absent (a present null is a Null value).
    std::optional<FirestoreValue> field(const std::string& name) const;
};

// Equality filters, ordering and a limit over one collection, or over every
// collection of that id under `parentPath` (a collection-group query).
struct FirestoreQuery {
    std::string parentPath; // "" for the database root, else a document path
    std::string collectionId;
    bool allDescendants = false;
    std::vector<std::pair<std::string, FirestoreValue>> equalTo; // field path, value
    std::vector<std::pair<std::string, bool>> orderBy;           // field path, descending
    std::optional<int> limit;

    static FirestoreQuery collection(const std::string& collectionPath);
    static FirestoreQuery collectionGroup(const std::string& collectionId, const std::string& parentPath = {});
    FirestoreQuery where(const std::string& fieldPath, FirestoreValue value) const;
    FirestoreQuery orderedBy(const std::string& fieldPath, bool descending = false) const;
    FirestoreQuery limitedTo(int count) const;
};

// A condition on the stored document that a write needs, checked by the
// database when the batch commits: it exists, it does not (ALREADY_EXISTS),
// or it was last written at exactly this time (FAILED_PRECONDITION).
struct FirestorePrecondition {
    std::optional<bool> exists;
    std::optional<FirestoreTimestamp> updateTime;

    static FirestorePrecondition mustExist(bool exists) { return {exists, std::nullopt}; }
    static FirestorePrecondition lastUpdatedAt(FirestoreTimestamp time) { return {std::nullopt, time}; }
};

// One write of a batch. Fields may hold serverTimestamp() and increment()
// markers, at any depth of maps.
struct FirestoreWrite {
    enum class Kind {
        Set,    // replaces the document, creating it when missing
        Merge,  // replaces only the given fields (leaves of nested maps), creating when missing
        Update, // fields keyed by field path; the document must exist
        Delete,
    };
    Kind kind = Kind::Set;
    std::string path;
    FirestoreFields fields;
    // Merge only: when given, exactly these field paths are written (a path
    // absent from `fields` is deleted from the document).
    std::optional<std::vector<std::string>> mergeFields;
    // Replaces an Update's implicit "must exist" when given.
    std::optional<FirestorePrecondition> precondition;
};

// Writes applied together or not at all.
class FirestoreBatch {
public:
    FirestoreBatch& set(const std::string& path, FirestoreFields fields);
    FirestoreBatch& merge(const std::string& path, FirestoreFields fields,
                          std::optional<std::vector<std::string>> mergeFields = std::nullopt);
    FirestoreBatch& update(const std::string& path, FirestoreFields fieldsByPath);
    FirestoreBatch& remove(const std::string& path);
    // A set that fails when the document already exists.
    FirestoreBatch& create(const std::string& path, FirestoreFields fields);
    // Puts a precondition on the write added last (std::logic_error on an empty batch).
    FirestoreBatch& onlyIf(FirestorePrecondition precondition);
    const std::vector<FirestoreWrite>& writes() const { return writes_; }
    bool empty() const { return writes_.empty(); }

private:
    std::vector<FirestoreWrite> writes_;
};

// The document database as the features use it. Blocking calls for worker
// threads; failures throw FirestoreError, FirestoreFormatError (a reply of
// the wrong shape), NotSignedInError or the transport's net::HttpError.
class FirestoreClient {
public:
    virtual ~FirestoreClient() = default;

    // A missing document is returned with exists == false.
    virtual FirestoreDocument get(const std::string& documentPath) = 0;
    // Every document of the collection, in document-id order.
    virtual std::vector<FirestoreDocument> list(const std::string& collectionPath) = 0;
    virtual std::vector<FirestoreDocument> query(const FirestoreQuery& query) = 0;
    virtual std::int64_t count(const FirestoreQuery& query) = 0;
    virtual void commit(const FirestoreBatch& batch) = 0;

    void set(const std::string& path, FirestoreFields fields);
    void merge(const std::string& path, FirestoreFields fields,
               std::optional<std::vector<std::string>> mergeFields = std::nullopt);
    void update(const std::string& path, FirestoreFields fieldsByPath);
    void remove(const std::string& path);
};

} // namespace tw
