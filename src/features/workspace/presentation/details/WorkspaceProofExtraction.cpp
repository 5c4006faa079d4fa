/*
 * Checks which archive entries would replace something in a chosen folder, and writes the entries
 * there. Both public functions pass each name through safeExtractionPath first, so a refused name
 * is left out of the list in one and reported as skipped in the other. Writing opens the chosen
 * folder once, then descends one path component at a time, each opened relative to the descriptor
 * before it, so a path is not resolved again from the top between check and write. Links below the
 * folder make an entry skipped, while system errors are thrown and end the run.
 */
#include "features/workspace/presentation/details/WorkspaceProofExtraction.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/files/TempFile.h"
#include "features/security/data/records/ProofIdentifiers.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tw {

namespace {

// Owns one file descriptor and closes it on destruction; -1 means it holds none. The move
// operations leave the source at -1, so a descriptor is closed once, and their presence rules out
// copying.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

[[noreturn]] void systemFailure(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Opens (creating it when missing) the sub-folder `name` of `dir` without
// following a link; none when a link stands there.
std::optional<Fd> enterFolder(int dir, const std::string& name) {
    // EEXIST only says the name is taken, perhaps by a file or a link; the open below decides
    // whether it is a real folder.
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) systemFailure(errno, name);
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved first because fstatat may overwrite errno, and the exception must carry the reason
        // the open failed.
        const int error = errno;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return std::nullopt;
        systemFailure(error, name);
    }
    return Fd(fd);
}

bool isLink(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The bytes land beside the target and are renamed over it: a rename
// replaces whatever name is there and never follows it.
void writeBeside(int dir, const std::string& name, const Bytes& data) {
    // The temporary file shares the target's folder so the rename stays within one directory. With
    // O_EXCL, a clash of the 24 random hex digits fails instead of overwriting a file.
    const std::string temporary = ".tarnwick-" + hexEncode(secureRandomBytes(12)) + ".tmp";
    Fd file(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) systemFailure(errno, name);
    try {
        writeAll(file.get(), data.data(), data.size());
        // Flushed before the rename, so the final name is not given to data still waiting to reach
        // the disk.
        if (::fsync(file.get()) != 0) systemFailure(errno, name);
        file.reset();
        if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) systemFailure(errno, name);
    } catch (...) {
        ::unlinkat(dir, temporary.c_str(), 0);
        throw;
    }
}

// Works on the path text alone: folder /out and target /out/a/b.txt give "a" and "b.txt".
std::vector<std::string> componentsBelow(const std::filesystem::path& folder, const std::filesystem::path& target) {
    std::vector<std::string> out;
    for (const auto& part : target.lexically_relative(folder)) out.push_back(part.string());
    return out;
}

} // namespace

std::vector<std::string> existingExtractionTargets(const std::filesystem::path& folder,
                                                   const WorkspaceProofContents& contents) {
    std::vector<std::string> out;
    for (const auto& [name, data] : contents) {
        std::filesystem::path target;
        try {
            target = safeExtractionPath(folder, name);
        } catch (const UnsafeArchiveEntryError&) {
            continue;
        }
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(target, ec);
        if (!ec && std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) out.push_back(name);
    }
    return out;
}

WorkspaceExtraction extractWorkspaceEntries(const std::filesystem::path& folder, const WorkspaceProofContents& contents) {
    WorkspaceExtraction result;
    // The chosen folder itself is the user's choice and may be reached through a link.
    const Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) systemFailure(errno, folder.string());
    for (const auto& [name, data] : contents) {
        std::filesystem::path target;
        try {
            target = safeExtractionPath(folder, name);
        } catch (const UnsafeArchiveEntryError&) {
            result.skipped.push_back(name);
            continue;
        }
        const std::vector<std::string> parts = componentsBelow(folder, target);
        if (parts.empty()) {
            result.skipped.push_back(name);
            continue;
        }
        // Keeps the current sub-folder open while dir borrows its number; at the top level it
        // stays empty and dir is the root's.
        Fd held;
        int dir = root.get();
        bool refused = false;
        // Stops before the last part, which is the file name: a/b/c.txt enters a, then b, while
        // c.txt enters nothing.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            std::optional<Fd> next = enterFolder(dir, parts[i]);
            if (!next) {
                refused = true;
                break;
            }
            // Closes the parent only now, after the child has been opened through it.
            held = std::move(*next);
            dir = held.get();
        }
        // The rename would replace a link rather than follow it, but a link at the target is left
        // in place and the entry skipped.
        if (refused || isLink(dir, parts.back())) {
            result.skipped.push_back(name);
            continue;
        }
        writeBeside(dir, parts.back(), data);
        ++result.written;
    }
    return result;
}

} // namespace tw
