/*
 * Keeps two sets of file hashes per user in secure storage, each as a JSON array of texts: the
 * proofs deleted here and those whose deletion the cloud has yet to record. The public methods
 * choose a key and pass it to read or change; change rewrites the whole array under the mutex. No
 * copy is held in memory, so each query parses the stored text again.
 */
#include "features/file_management/presentation/DeletedProofsStore.h"

#include "core/log/Console.h"
#include "core/storage/SecureStorageService.h"
#include "features/security/data/records/ProofIdentifiers.h"

#include <nlohmann/json.hpp>

namespace tw {

DeletedProofsStore::DeletedProofsStore(std::shared_ptr<SecureStorageService> storage) : storage_(std::move(storage)) {}

std::string DeletedProofsStore::storageKey(const std::string& uid) { return "deleted_proofs_" + uid; }
std::string DeletedProofsStore::unsentKey(const std::string& uid) { return "deleted_proofs_unsent_" + uid; }

std::set<std::string> DeletedProofsStore::read(const std::string& key) const {
    std::set<std::string> ids;
    const auto text = storage_->readSecureData(key);
    if (!text || text->empty()) return ids;
    try {
        const auto list = nlohmann::json::parse(*text);
        for (const auto& id : list) ids.insert(id.get<std::string>());
    } catch (const std::exception& e) {
        consoleLine(std::string("[FILE_MANAGEMENT] Unreadable list of deleted proofs: ") + e.what());
        // In a list such as ["a", 5], "a" is already in the set when 5 throws; clearing it keeps
        // half a list from passing for a whole one.
        ids.clear();
    }
    return ids;
}

std::set<std::string> DeletedProofsStore::deletedFor(const std::string& uid) const { return read(storageKey(uid)); }

bool DeletedProofsStore::isDeleted(const std::string& uid, const std::string& fileHash) const {
    return deletedFor(uid).count(fileHash) != 0;
}

std::set<std::string> DeletedProofsStore::unsentFor(const std::string& uid) const { return read(unsentKey(uid)); }

QFuture<void> DeletedProofsStore::change(const std::string& key, const std::string& fileHash, bool present) {
    // Held from the read until the save is queued, so two changes to one list cannot both start
    // from the same old set and lose an entry.
    std::lock_guard lock(mutex_);
    auto ids = read(key);
    const bool changed = present ? ids.insert(fileHash).second : ids.erase(fileHash) != 0;
    // Adding a hash already listed, or removing an absent one, writes nothing.
    if (!changed) return QtFuture::makeReadyFuture();
    return storage_->saveSecureData(key, nlohmann::json(ids).dump());
}

QFuture<void> DeletedProofsStore::add(const std::string& uid, const std::string& fileHash, bool unsent) {
    requireFileHash(fileHash);
    // Both writes are queued now, in order: the next read sees them.
    if (unsent) change(unsentKey(uid), fileHash, true);
    return change(storageKey(uid), fileHash, true);
}

QFuture<void> DeletedProofsStore::markSent(const std::string& uid, const std::string& fileHash) {
    return change(unsentKey(uid), fileHash, false);
}

QFuture<void> DeletedProofsStore::remove(const std::string& uid, const std::string& fileHash) {
    change(unsentKey(uid), fileHash, false);
    return change(storageKey(uid), fileHash, false);
}

} // namespace tw
