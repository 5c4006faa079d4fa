/*
 * Maps an account's identity record, and small samples of its encrypted fields, to Firestore
 * documents and queries. The uid passes through requireUid() before it enters a path or a filter,
 * so a malformed one throws before the request is sent. The sampling methods run a limited query
 * and reduce its documents to plain strings with textsOf().
 */
#include "features/sovereignty/binding/FirestoreIdentityBindingStore.h"

#include "core/firebase/firestore/FirestoreClient.h"

#include <stdexcept>

namespace tw {

namespace {

// A slash separates path segments: the uid "a/b" would give "users/a/b/identity/current", five
// segments instead of four. The argument is returned by reference so the check can sit inside an
// expression.
const std::string& requireUid(const std::string& uid) {
    if (uid.empty() || uid.find('/') != std::string::npos) throw std::invalid_argument("malformed uid");
    return uid;
}

std::vector<std::string> textsOf(const std::vector<FirestoreDocument>& documents, const std::string& field) {
    std::vector<std::string> out;
    for (const auto& doc : documents) {
        const auto value = doc.field(field);
        // A missing or null field still adds an entry, so the result has one string per document
        // and callers must skip the blanks.
        out.push_back(value && !value->isNull() ? value->asString() : std::string());
    }
    return out;
}

} // namespace

FirestoreIdentityBindingStore::FirestoreIdentityBindingStore(std::shared_ptr<FirestoreClient> firestore)
    : firestore_(std::move(firestore)) {}

std::string FirestoreIdentityBindingStore::documentPath(const std::string& uid) {
    return "users/" + requireUid(uid) + "/identity/current";
}

std::optional<IdentityRecord> FirestoreIdentityBindingStore::readRecord(const std::string& uid) {
    const auto doc = firestore_->get(documentPath(uid));
    if (!doc.exists) return std::nullopt;
    return IdentityRecord::fromMap(doc.fields);
}

bool FirestoreIdentityBindingStore::hasRecord(const std::string& uid) { return firestore_->get(documentPath(uid)).exists; }

void FirestoreIdentityBindingStore::writeRecord(const std::string& uid, const IdentityRecord& record) {
    FirestoreFields fields = record.toMap();
    fields["updatedAt"] = FirestoreValue::serverTimestamp();
    firestore_->set(documentPath(uid), std::move(fields));
}

std::vector<std::string> FirestoreIdentityBindingStore::sampleBundleCiphertexts(const std::string& uid) {
    const auto query = FirestoreQuery::collection("users/" + requireUid(uid) + "/bundles").limitedTo(kSampleSize);
    return textsOf(firestore_->query(query), "encryptedMetadata");
}

std::vector<std::string> FirestoreIdentityBindingStore::sampleWorkspaceKeyCiphertexts(const std::string& uid) {
    // A collection group spans every collection named "members", whatever its parent, so the uid
    // filter is what confines the sample to this account.
    const auto query = FirestoreQuery::collectionGroup("members")
                           .where("uid", requireUid(uid))
                           .where("isApproved", true)
                           .limitedTo(kSampleSize);
    return textsOf(firestore_->query(query), "encryptedWmk");
}

} // namespace tw
