#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tw {

// A file for intermediate data too large for memory: created with an
// unpredictable name (O_EXCL, owner-only), removed when the object goes
// unless it was moved into place. A crash can still leave one behind:
// removeLeftovers clears them at the next start.
class TempFile {
public:
    // Throws std::system_error when the folder cannot take the file.
    static TempFile create(const std::filesystem::path& dir);
    // Every file of ours in `dir` (the caller makes sure none is in use).
    static void removeLeftovers(const std::filesystem::path& dir);
    static bool isOurs(const std::filesystem::path& file);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // Flushes the data to disk. Throws std::system_error.
    void sync();
    // Renames the file onto `target` (same file system), replacing it.
    // Throws std::system_error; the file stays ours to remove then.
    void moveTo(const std::filesystem::path& target);
    void remove();

private:
    TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// Whole reads and writes on a descriptor, retried on EINTR and short counts.
// Throw std::system_error. readAt returns fewer bytes only at the end of the file.
void writeAll(int fd, const std::uint8_t* data, std::size_t size);
void writeAt(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset);
std::size_t readAt(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset);

} // namespace tw
