#pragma once

#include <QFuture>

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tw {

class SecureStorageService;

// The proofs a user deleted on this device, by fileHash, in the encrypted
// local store under deleted_proofs_<uid>: the automatic restore from the cloud
// never brings them back. Usable from any thread.
class DeletedProofsStore {
public:
    explicit DeletedProofsStore(std::shared_ptr<SecureStorageService> storage);

    static std::string storageKey(const std::string& uid);
    // Deletions made here that the cloud has not recorded yet.
    static std::string unsentKey(const std::string& uid);

    // Empty when nothing is stored; a stored value that does not read as a
    // list of texts is treated as empty (and replaced at the next change).
    std::set<std::string> deletedFor(const std::string& uid) const;
    bool isDeleted(const std::string& uid, const std::string& fileHash) const;
    std::set<std::string> unsentFor(const std::string& uid) const;

    // Each completes once on disk. add refuses a malformed fileHash
    // (InvalidIdentifierError) before anything is written; with `unsent` the
    // deletion is also kept until markSent.
    QFuture<void> add(const std::string& uid, const std::string& fileHash, bool unsent = false);
    QFuture<void> markSent(const std::string& uid, const std::string& fileHash);
    // For an explicit restore chosen by the user: from both lists.
    QFuture<void> remove(const std::string& uid, const std::string& fileHash);

private:
    std::set<std::string> read(const std::string& key) const;
    // Adds or removes `fileHash` in the list under `key`.
    QFuture<void> change(const std::string& key, const std::string& fileHash, bool present);

    std::shared_ptr<SecureStorageService> storage_;
    mutable std::mutex mutex_; // one read-modify-write at a time
};

} // namespace tw
