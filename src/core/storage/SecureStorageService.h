#pragma once

#include <QFuture>

#include <memory>
#include <optional>
#include <string>

namespace tw {

class EncryptedBox;

// Text-only access to the encrypted local store: synchronous reads,
// asynchronous writes and deletions that complete once on disk. A read made
// after a write call already sees the new value.
class SecureStorageService {
public:
    explicit SecureStorageService(std::shared_ptr<EncryptedBox> box);

    std::optional<std::string> readSecureData(const std::string& key) const;
    QFuture<void> saveSecureData(const std::string& key, const std::string& value);
    QFuture<void> deleteSecureData(const std::string& key);

private:
    std::shared_ptr<EncryptedBox> box_;
};

} // namespace tw
