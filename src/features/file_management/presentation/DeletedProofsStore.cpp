#include "features/file_management/presentation/DeletedProofsStore.h"

#include "core/log/Console.h"
#include "core/storage/SecureStorageService.h"
#include "features/security/data/ProofIdentifiers.h"

#include <nlohmann/json.hpp>

namespace tw {

DeletedProofsStore::DeletedProofsStore(std::shared_ptr<SecureStorageService> storage) : storage_(std::move(storage)) {}

std::string DeletedProofsStore::storageKey(const std::string& uid) { return "deleted_proofs_" + uid; }

std::set<std::string> DeletedProofsStore::deletedFor(const std::string& uid) const {
    std::set<std::string> ids;
    const auto text = storage_->readSecureData(storageKey(uid));
    if (!text || text->empty()) return ids;
    try {
        const auto list = nlohmann::json::parse(*text);
        for (const auto& id : list) ids.insert(id.get<std::string>());
    } catch (const std::exception& e) {
        consoleLine(std::string("[FILE_MANAGEMENT] Unreadable list of deleted proofs: ") + e.what());
        ids.clear();
    }
    return ids;
}

bool DeletedProofsStore::isDeleted(const std::string& uid, const std::string& fileHash) const {
    return deletedFor(uid).count(fileHash) != 0;
}

QFuture<void> DeletedProofsStore::write(const std::string& uid, const std::set<std::string>& ids) {
    return storage_->saveSecureData(storageKey(uid), nlohmann::json(ids).dump());
}

QFuture<void> DeletedProofsStore::add(const std::string& uid, const std::string& fileHash) {
    requireFileHash(fileHash);
    std::lock_guard lock(mutex_);
    auto ids = deletedFor(uid);
    if (!ids.insert(fileHash).second) return QtFuture::makeReadyFuture();
    return write(uid, ids);
}

QFuture<void> DeletedProofsStore::remove(const std::string& uid, const std::string& fileHash) {
    std::lock_guard lock(mutex_);
    auto ids = deletedFor(uid);
    if (ids.erase(fileHash) == 0) return QtFuture::makeReadyFuture();
    return write(uid, ids);
}

} // namespace tw
