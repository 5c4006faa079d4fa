/*
 * Passes text reads, writes and deletions straight to a shared encrypted box, which does the
 * locking, queueing and error reporting. The futures returned are the box's own.
 */
#include "core/storage/SecureStorageService.h"

#include "core/store/EncryptedBox.h"

namespace tw {

SecureStorageService::SecureStorageService(std::shared_ptr<EncryptedBox> box) : box_(std::move(box)) {}

std::optional<std::string> SecureStorageService::readSecureData(const std::string& key) const { return box_->get(key); }

QFuture<void> SecureStorageService::saveSecureData(const std::string& key, const std::string& value) {
    return box_->put(key, value);
}

QFuture<void> SecureStorageService::deleteSecureData(const std::string& key) { return box_->remove(key); }

} // namespace tw
