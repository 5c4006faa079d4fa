#pragma once

#include "core/crypto/Bytes.h"

#include <QFuture>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tw {

// The box could not be opened or a frame could not be written.
class BoxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Another process holds the box's lock file.
class BoxLockedError : public BoxError {
public:
    using BoxError::BoxError;
};

// The exclusive lock of a box, held by this process until it is released or
// handed to the box it protects. Taking it first lets a caller keep a second
// copy of the application away from everything the box depends on (its key).
class BoxLock {
public:
    // Throws BoxLockedError when another process holds it, BoxError otherwise.
    static BoxLock acquire(const std::filesystem::path& folder, const std::string& name);

    BoxLock(BoxLock&& other) noexcept;
    BoxLock& operator=(BoxLock&& other) noexcept;
    BoxLock(const BoxLock&) = delete;
    BoxLock& operator=(const BoxLock&) = delete;
    ~BoxLock(); // releases the lock and deletes the lock file

    const std::filesystem::path& path() const { return path_; }

private:
    BoxLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void release();
    friend class EncryptedBox;
    int fd_ = -1;
    std::filesystem::path path_;
};

// An encrypted, append-only key-value log kept whole in memory.
// Reads are synchronous; writes are applied to memory at the call and
// reach the file through one queue, in call order.
class EncryptedBox {
public:
    static constexpr const char* kDataExtension = ".twbox";
    static constexpr const char* kCompactionExtension = ".twcompact";
    static constexpr const char* kLockExtension = ".lock";
    static constexpr std::size_t kMaxKeyBytes = 255;

    // Opens (or creates) the box `name` in `folder` under a 32-byte key.
    // Throws BoxLockedError when another process holds the lock, BoxError otherwise.
    static std::shared_ptr<EncryptedBox> open(const std::filesystem::path& folder, const std::string& name,
                                              const Bytes& key);
    // Opens under a lock the caller took earlier with BoxLock::acquire.
    static std::shared_ptr<EncryptedBox> open(const std::filesystem::path& folder, const std::string& name,
                                              const Bytes& key, BoxLock lock);

    ~EncryptedBox();
    EncryptedBox(const EncryptedBox&) = delete;
    EncryptedBox& operator=(const EncryptedBox&) = delete;

    std::optional<std::string> get(const std::string& key) const;
    // Completes once the frame is on disk; fails (BoxError) if it could not be written,
    // in which case the box holds the earlier value again.
    QFuture<void> put(const std::string& key, const std::string& value);
    QFuture<void> remove(const std::string& key);

    // Releases the lock and deletes the lock file; the box is unusable afterwards.
    void close();
    // Closes, then deletes the box file.
    void deleteFromDisk();

    std::size_t liveKeyCount() const;
    std::size_t deletedEntryCount() const;
    std::filesystem::path filePath() const;
    std::filesystem::path lockPath() const;
    std::filesystem::path compactionPath() const;

    // Waits until every queued write (and compaction) has finished.
    void waitForIdle() const;

private:
    class Impl;
    explicit EncryptedBox(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace tw
