/*
 * Keeps intermediate data in a uniquely named file and gives helpers for complete descriptor I/O.
 * An object owns a descriptor and a path, and the two together say what is left to clean up: fd_
 * of -1 means nothing to close, an empty path_ means nothing to unlink. Moves, moveTo and remove
 * keep to that convention, so the destructor can simply call remove.
 */
#include "core/files/TempFile.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tw {
namespace {

constexpr std::string_view kPrefix = ".tarnwick-";
constexpr std::string_view kSuffix = ".tmp";

// Reads errno at the throw, so call it straight after the failed system call, before another call
// can overwrite it.
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

} // namespace

TempFile TempFile::create(const std::filesystem::path& dir) {
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path path =
            dir / (std::string(kPrefix) + hexEncode(secureRandomBytes(16)) + std::string(kSuffix));
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return TempFile(fd, path);
        // Just a name collision is worth another random name, and attempts 0 to 3 allow four
        // tries; other errors throw at once.
        if (errno != EEXIST || attempt == 3) fail(path.string());
    }
}

bool TempFile::isOurs(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    // Prefix and suffix take 10 + 4 characters, so the bare 14-character ".tarnwick-.tmp" is
    // refused: something must stand between them.
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix);
}

void TempFile::removeLeftovers(const std::filesystem::path& dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // is_regular_file follows links, so the symlink test is what leaves a link to a regular
        // file alone.
        if (isOurs(it->path()) && it->is_regular_file(ec) && !it->is_symlink(ec)) {
            std::filesystem::remove(it->path(), ec);
        }
    }
}

TempFile::TempFile(TempFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    // Emptied so that the source's destructor neither closes the descriptor nor unlinks the file
    // now owned here.
    other.fd_ = -1;
    other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        remove();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

TempFile::~TempFile() { remove(); }

void TempFile::sync() {
    if (::fsync(fd_) != 0) fail(path_.string());
}

void TempFile::moveTo(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) fail(target.string());
    // The old name is no longer ours; cleared so that remove does not unlink whatever may later
    // bear it.
    path_.clear();
    ::close(fd_);
    fd_ = -1;
}

void TempFile::remove() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("write");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeAt(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("write");
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

std::size_t readAt(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("read");
        // End of file: asking for 100 bytes at offset 950 of a 1000-byte file returns 50.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace tw
