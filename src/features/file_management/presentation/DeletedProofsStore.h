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

    // Empty when nothing is stored; a stored value that does not read as a
    // list of texts is treated as empty (and kept until the next add).
    std::set<std::string> deletedFor(const std::string& uid) const;
    bool isDeleted(const std::string& uid, const std::string& fileHash) const;
    // Complete once on disk. add refuses a malformed fileHash
    // (InvalidIdentifierError) before anything is written.
    QFuture<void> add(const std::string& uid, const std::string& fileHash);
    // For an explicit restore chosen by the user.
    QFuture<void> remove(const std::string& uid, const std::string& fileHash);

private:
    QFuture<void> write(const std::string& uid, const std::set<std::string>& ids);

    std::shared_ptr<SecureStorageService> storage_;
    mutable std::mutex mutex_; // one read-modify-write at a time
};

} // namespace tw
