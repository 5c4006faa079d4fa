/*
 * Keeps a whole key-value store in memory and makes it durable through an append-only file of
 * frames. A put or remove changes memory at once under the mutex, then queues a task; a single
 * worker encodes, appends and flushes it before the future completes. A failed write is cut from
 * the file and undone in memory. Opening takes the lock, replays the frames and sets a damaged
 * tail aside. When dead frames pile up, the worker copies the live ones to a new file and renames
 * it over the box. Closing drains the queue before giving up the files and lock.
 */
#include "core/store/EncryptedBox.h"

#include "core/log/Console.h"
#include "core/crypto/Encoding.h"
#include "core/store/BoxFrame.h"

#include <QPromise>
#include <QFuture>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace fs = std::filesystem;

namespace {

// A flush threshold, not a cap: the copy buffer is written out once it reaches this size, and may
// exceed it by a frame.
constexpr std::size_t kCompactionBufferSize = 64000;
constexpr std::size_t kCompactionMinDeleted = 60;
constexpr double kCompactionRatio = 0.15;

// Reads errno, so call it straight after the failing system call, before anything else can change
// it.
std::string errnoText(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Sole owner of a file descriptor, with -1 for none. Moving empties the source, so a descriptor is
// closed once.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Gives up ownership without closing; the caller must close the descriptor.
    int release() { return std::exchange(fd_, -1); }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

Fd openOrThrow(const fs::path& path, int flags, mode_t mode = 0600) {
    // O_CLOEXEC keeps descriptors out of programs started by this process; an inherited lock
    // descriptor would hold the flock after we closed ours. The mode counts only when the call
    // creates the file.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) throw BoxError(errnoText("cannot open", path));
    return Fd(fd);
}

// pwrite may take only part of the data, so the loop moves on by what was taken: if 60 of 100
// bytes at offset 40 are written, the next call writes 40 at offset 100.
void writeAll(int fd, const std::uint8_t* data, std::size_t size, off_t offset, const fs::path& path) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw BoxError(errnoText("cannot write", path));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

void readAll(int fd, std::uint8_t* data, std::size_t size, off_t offset, const fs::path& path) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw BoxError(errnoText("cannot read", path));
        }
        // A read of zero bytes means end of file; without this check the loop would never finish.
        if (n == 0) throw BoxError("unexpected end of file in " + path.string());
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

// fdatasync also flushes the metadata needed to read the data back, such as a grown file size.
void syncOrThrow(int fd, const fs::path& path) {
    if (::fdatasync(fd) != 0) throw BoxError(errnoText("cannot flush", path));
}

// Makes a new or renamed directory entry durable.
void syncFolder(const fs::path& folder) {
    Fd dir = openOrThrow(folder, O_RDONLY | O_DIRECTORY);
    if (::fsync(dir.get()) != 0) throw BoxError(errnoText("cannot flush", folder));
}

// Box names are used in lower case for every file of the box.
std::string lowerCaseName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// Local time to the second, so two calls within one second give the same text; callers must handle
// a name already in use.
std::string timestampForFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%S", &tm);
    return buffer;
}

} // namespace

// The mutex guards the maps, counters, flags and queue. The descriptors are not under it while in
// use: the opening thread uses them before the worker starts, then the worker alone, and close()
// resets them once the queue is idle. The key and its CRC seed do not change after opening.
class EncryptedBox::Impl {
public:
    struct Value {
        std::string text;
        std::uint64_t seq = 0;
    };
    // Where a live frame lies in the box file; the length covers the whole frame, with its length
    // field and CRC.
    struct Frame {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
    };
    // What a queued write changes in memory, kept so a failed write can be undone.
    struct Change {
        std::string key;
        std::optional<std::string> value; // absent: deletion
        std::optional<Value> previous;
        std::uint64_t previousSeq = 0; // the call that gave the key its previous state; 0: as opened
        std::uint64_t seq = 0;
    };
    // The state a key returns to, and the call that produced it; no value means the key was
    // absent.
    struct Restore {
        std::optional<Value> value;
        std::uint64_t seq = 0;
    };

    fs::path boxPath;
    fs::path compactPath;
    fs::path lockFilePath;
    SecretBytes storeKey;
    std::uint32_t keyCrc = 0;

    // Declared before the descriptors, so destruction closes them first and gives up the lock
    // last, also when opening fails halfway.
    std::optional<BoxLock> boxLock;
    Fd readFd;
    Fd appendFd;

    mutable std::mutex mutex;
    std::unordered_map<std::string, Value> values; // what readers see
    std::unordered_map<std::string, std::uint64_t> lastSeq; // last call that touched a key
    std::unordered_map<std::string, Frame> frames; // live frames on disk
    // Failed calls whose key a later call had already changed, by sequence
    // number: what the key held before them, for when that later call fails too.
    std::unordered_map<std::uint64_t, Restore> failedSuperseded;
    // Goes up when a frame replaces or deletes a live one. A put and then a remove of one key
    // counts 1, as the deletion frame itself is not counted.
    std::size_t deletedEntries = 0;
    // The end of the last good frame, where the next append starts.
    std::uint64_t writePosition = 0;
    // Raised before use, so the first call gets 1 and 0 stays free to mean the state as opened.
    std::uint64_t nextSeq = 0;
    // Set once a compaction fails, so that later writes do not each try again.
    bool compactionDisabled = false;
    bool closing = false; // no new write is accepted
    bool closed = false;  // the files are closed

    // The write queue: one worker, tasks in call order.
    std::thread worker;
    std::deque<std::function<void()>> queue;
    std::condition_variable queueChanged;
    mutable std::condition_variable idle;
    // True while a task runs. That task has already left the queue, so an empty queue alone does
    // not mean idle.
    bool busy = false;
    bool stopping = false;

    // The worker uses these members and must end before they go; destroying a joinable std::thread
    // would also terminate the program.
    ~Impl() { stopWorker(); }

    void startWorker() {
        worker = std::thread([this] { run(); });
    }

    // Lets the worker finish what is queued, then joins it. The flag is set under the mutex so the
    // worker cannot miss it between its test and its wait. A second call finds nothing to join.
    void stopWorker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        queueChanged.notify_all();
        if (worker.joinable()) worker.join();
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            queueChanged.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty()) return; // stopping, and everything queued is done
            auto task = std::move(queue.front());
            queue.pop_front();
            busy = true;
            // Tasks run unlocked because they take this mutex themselves, and so that reads can go
            // on during disk work.
            lock.unlock();
            task();
            lock.lock();
            busy = false;
            if (queue.empty()) idle.notify_all();
        }
    }

    void enqueue(std::function<void()> task) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(task));
        }
        queueChanged.notify_one();
    }

    // Must not be called from a queued task: busy stays true while that task runs, so the wait
    // would never end.
    void waitForIdle() const {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return queue.empty() && !busy; });
    }

    // --- opening -------------------------------------------------------

    // Lock first (the caller holds it): until we own the lock, another
    // process may be in the middle of a compaction, and its files are not
    // ours to touch.
    void open() {
        // Must come first: it settles which file is the box and makes sure that one exists.
        resolveFiles();
        readFd = openOrThrow(boxPath, O_RDONLY);
        // Opened without O_APPEND because writes go to explicit offsets; on Linux, O_APPEND makes
        // pwrite ignore its offset.
        appendFd = openOrThrow(boxPath, O_WRONLY);
        loadIndex();
    }

    void resolveFiles() {
        if (fs::exists(boxPath)) {
            if (fs::exists(compactPath)) {
                // The rename comes last in a compaction, so while the box exists it is complete,
                // and the copy may be partial.
                fs::remove(compactPath);
                consoleLine("[STORE] Removed an unfinished compaction file.");
            }
        } else if (fs::exists(compactPath)) {
            // The interrupted compaction had already removed the old box.
            fs::rename(compactPath, boxPath);
            syncFolder(boxPath.parent_path());
            consoleLine("[STORE] Restored the store from a completed compaction file.");
        } else {
            openOrThrow(boxPath, O_WRONLY | O_CREAT);
            // A crash must not lose the new entry with the frames written into it.
            syncFolder(boxPath.parent_path());
        }
    }

    // Replays the file from the start, later frames overriding earlier ones. It runs before the
    // worker starts, so it takes no lock.
    void loadIndex() {
        struct stat st{};
        if (::fstat(readFd.get(), &st) != 0) throw BoxError(errnoText("cannot inspect", boxPath));
        Bytes file(static_cast<std::size_t>(st.st_size));
        readAll(readFd.get(), file.data(), file.size(), 0, boxPath);

        std::size_t offset = 0;
        box::ParsedFrame parsed;
        while (offset < file.size()) {
            box::ParseOutcome outcome;
            try {
                outcome = box::parseFrame(file, offset, storeKey.bytes(), keyCrc, parsed);
            } catch (const box::FrameDecodeError& e) {
                // A good checksum means the bytes are as written but not readable here. Opening
                // fails rather than cutting them off as a damaged tail.
                throw BoxError("the store cannot be read at offset " + std::to_string(offset) + ": " + e.what());
            }
            if (outcome == box::ParseOutcome::Stop) break;
            applyLoadedFrame(parsed, offset);
            // parseFrame accepts no length below 8, so the loop moves forward on each round.
            offset += parsed.length;
        }
        writePosition = offset;
        if (offset < file.size()) {
            recoverTail(file, offset);
        }
        secureWipe(file);
    }

    void applyLoadedFrame(const box::ParsedFrame& parsed, std::size_t offset) {
        // For the frames put A, put A, delete A, this counts 2 and leaves A in neither map.
        if (frames.count(parsed.key) != 0) {
            ++deletedEntries;
        }
        if (parsed.value) {
            // Sequence 0 marks a value that was loaded, not set by a call.
            values[parsed.key] = Value{*parsed.value, 0};
            frames[parsed.key] = Frame{offset, parsed.length};
        } else {
            values.erase(parsed.key);
            frames.erase(parsed.key);
        }
    }

    // A torn or foreign tail is cut off so the box opens with what is good,
    // but the cut bytes are kept beside it first: under a wrong key they are
    // the whole store, and the cut cannot be undone.
    void recoverTail(const Bytes& file, std::size_t offset) {
        const std::size_t cut = file.size() - offset;
        fs::path side = boxPath;
        side += "." + timestampForFileName() + ".discarded";
        // A name already in use gets "-2", then "-3" and so on before the extension.
        for (int n = 2; fs::exists(side); ++n) {
            side = boxPath;
            side += "." + timestampForFileName() + "-" + std::to_string(n) + ".discarded";
        }
        try {
            // O_EXCL makes the open fail if the name appeared after the check, so an earlier copy
            // is not overwritten.
            Fd out = openOrThrow(side, O_WRONLY | O_CREAT | O_EXCL);
            try {
                writeAll(out.get(), file.data() + offset, cut, 0, side);
                syncOrThrow(out.get(), side);
            } catch (...) {
                // On a full disk each attempt would leave one more useless copy.
                out.reset();
                std::error_code ec;
                fs::remove(side, ec);
                throw;
            }
        } catch (const BoxError& e) {
            throw BoxError(std::string("the damaged end of the store could not be kept aside, nothing was cut: ") +
                           e.what());
        }
        // The copy's directory entry must be durable before the cut, or a crash could lose the
        // bytes from both files.
        syncFolder(boxPath.parent_path());
        if (::ftruncate(appendFd.get(), static_cast<off_t>(offset)) != 0) {
            throw BoxError(errnoText("cannot truncate", boxPath));
        }
        syncOrThrow(appendFd.get(), boxPath);
        consoleLine("[STORE] Recovered the store: " + std::to_string(cut) + " bytes after offset " +
                    std::to_string(offset) + " did not form valid frames and were moved to " +
                    side.filename().string() + ".");
    }

    // --- writing -------------------------------------------------------

    QFuture<void> write(std::vector<Change> changes) {
        // Shared because std::function needs a copyable callable, while QPromise can only be
        // moved.
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> future = promise->future();
        enqueue([this, promise, changes = std::move(changes)]() mutable {
            try {
                writeChanges(changes);
                promise->finish();
            } catch (...) {
                // Hands the error to the caller's future; an exception leaving the task would end
                // the worker thread and the program.
                promise->setException(std::current_exception());
                promise->finish();
            }
        });
        return future;
    }

    // Runs on the worker. The changes go out as one append with one flush, and the frame index is
    // updated only after both succeed.
    void writeChanges(std::vector<Change>& changes) {
        Bytes buffer;
        std::vector<std::uint32_t> lengths;
        std::uint64_t start = 0;
        {
            std::lock_guard lock(mutex);
            // A call can pass its closing check just before close() starts and be queued after the
            // queue went idle. Its change is taken back here, with the variant for a mutex already
            // held.
            if (closed) {
                undoLocked(changes);
                throw BoxError("the store is closed");
            }
            // Only the worker moves this position once the box is open, so the copy stays right
            // after the lock is dropped.
            start = writePosition;
        }
        try {
            for (const auto& change : changes) {
                Bytes frame = box::encodeFrame(change.key, change.value, storeKey.bytes(), keyCrc);
                lengths.push_back(static_cast<std::uint32_t>(frame.size()));
                buffer.insert(buffer.end(), frame.begin(), frame.end());
            }
            writeAll(appendFd.get(), buffer.data(), buffer.size(), static_cast<off_t>(start), boxPath);
            // The flush comes before the index update, so frames, writePosition and a successful
            // future speak only of durable data.
            syncOrThrow(appendFd.get(), boxPath);
        } catch (...) {
            // Whatever reached the file past the last good end is dropped,
            // and memory goes back to what is on disk.
            if (::ftruncate(appendFd.get(), static_cast<off_t>(start)) != 0) {
                consoleLine("[STORE] Could not cut a failed write back: " + std::string(std::strerror(errno)));
            }
            undo(changes);
            throw;
        }

        bool compact = false;
        {
            std::lock_guard lock(mutex);
            std::uint64_t offset = start;
            for (std::size_t i = 0; i < changes.size(); ++i) {
                const auto& change = changes[i];
                // This change is on disk, so the key can no longer fall back to what a failed
                // earlier call had replaced. A previousSeq of 0 matches no record.
                failedSuperseded.erase(change.previousSeq);
                // The key's earlier frame stays in the file, but is now dead.
                if (frames.count(change.key) != 0) ++deletedEntries;
                if (change.value) {
                    // With start 100 and lengths 30 and 20, the frames lie at 100 and 130, and the
                    // next write starts at 150.
                    frames[change.key] = Frame{offset, lengths[i]};
                } else {
                    frames.erase(change.key);
                }
                offset += lengths[i];
            }
            writePosition = offset;
            compact = shouldCompact();
        }
        if (compact) {
            // The write is on disk whatever happens here.
            try {
                // Runs inside the write's task, so the future of this write completes only after
                // the compaction. An error is logged instead of thrown, or a stored write would be
                // reported as failed.
                this->compact();
            } catch (const std::exception& e) {
                consoleLine(std::string("[STORE] Compaction failed; the store keeps growing until it is reopened: ") +
                            e.what());
            }
        }
    }

    void undo(const std::vector<Change>& changes) {
        std::lock_guard lock(mutex);
        undoLocked(changes);
    }

    // Needs the mutex held. Say a key opened as A gets B in call 1 and C in call 2. If call 1
    // fails, C stays visible and A is recorded under 1. If call 2 fails too, its previous value B
    // came from call 1, so the record leads on to A. Going backwards makes several changes to one
    // key unwind to the oldest state.
    void undoLocked(const std::vector<Change>& changes) {
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            // A later call has set this key again; its state wins, but should
            // it fail as well, the key goes back to what it held before this one.
            if (lastSeq[it->key] != it->seq) {
                failedSuperseded[it->seq] = Restore{it->previous, it->previousSeq};
                continue;
            }
            // Skip states set by earlier calls that never reached the disk.
            Restore restore{it->previous, it->previousSeq};
            // Each step removes the record it follows, so the chain is used once and the loop
            // ends.
            for (auto f = failedSuperseded.find(restore.seq); restore.seq != 0 && f != failedSuperseded.end();
                 f = failedSuperseded.find(restore.seq)) {
                restore = std::move(f->second);
                failedSuperseded.erase(f);
            }
            if (restore.value) {
                values[it->key] = *restore.value;
            } else {
                values.erase(it->key);
            }
            // lastSeq must name the call whose state is now visible, or a later undo would take
            // the wrong branch; no entry stands for 0.
            if (restore.seq != 0) {
                lastSeq[it->key] = restore.seq;
            } else {
                lastSeq.erase(it->key);
            }
        }
    }

    // Needs the mutex held. With 60 dead frames nothing happens; with 61, up to 406 live frames
    // give a ratio above 0.15, and 407 do not.
    bool shouldCompact() const {
        if (compactionDisabled || deletedEntries <= kCompactionMinDeleted) return false;
        // With no live frame the ratio would divide by zero, and the whole file is dead weight.
        if (frames.empty()) return true;
        return static_cast<double>(deletedEntries) / static_cast<double>(frames.size()) > kCompactionRatio;
    }

    // Copies the live frames byte for byte into a new file that replaces the box.
    void compact() {
        // A snapshot is enough: frames changes only on the worker, which is busy here.
        std::vector<std::pair<std::string, Frame>> live;
        {
            std::lock_guard lock(mutex);
            live.assign(frames.begin(), frames.end());
        }
        // The map has no useful order. By offset, the box is read front to back, and the new
        // offsets can later be summed in the same order.
        std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.second.offset < b.second.offset; });

        try {
            Fd out = openOrThrow(compactPath, O_WRONLY | O_CREAT | O_TRUNC);
            struct stat st{};
            if (::fstat(readFd.get(), &st) != 0) throw BoxError(errnoText("cannot inspect", boxPath));
            const auto fileSize = static_cast<std::uint64_t>(st.st_size);

            Bytes buffer;
            buffer.reserve(kCompactionBufferSize);
            std::uint64_t written = 0;
            auto flush = [&] {
                writeAll(out.get(), buffer.data(), buffer.size(), static_cast<off_t>(written), compactPath);
                written += buffer.size();
                buffer.clear();
            };
            for (const auto& [key, frame] : live) {
                // Catches a box file that became shorter than the index says, before any bytes are
                // read for the copy.
                if (frame.offset + frame.length > fileSize) {
                    throw BoxError("unexpected end of file while compacting " + boxPath.string());
                }
                const std::size_t at = buffer.size();
                buffer.resize(at + frame.length);
                readAll(readFd.get(), buffer.data() + at, frame.length, static_cast<off_t>(frame.offset), boxPath);
                if (buffer.size() >= kCompactionBufferSize) flush();
            }
            if (!buffer.empty()) flush();
            // The copy must be on disk before it takes the box's name, or a crash could leave a
            // box without its data.
            syncOrThrow(out.get(), compactPath);
        } catch (...) {
            // Errors are ignored: the next opening removes a leftover copy while the box exists.
            std::error_code ec;
            fs::remove(compactPath, ec);
            std::lock_guard lock(mutex);
            compactionDisabled = true;
            throw;
        }

        // Both descriptors belong to the old file and would keep pointing at it after the rename,
        // so later writes would go to a file without a name.
        readFd.reset();
        appendFd.reset();
        std::error_code ec;
        // On POSIX the rename swaps the files in one step, so the box path names either the old
        // file or the new one. The error is held back so the files are reopened in both cases.
        fs::rename(compactPath, boxPath, ec);
        if (!ec) {
            try {
                syncFolder(boxPath.parent_path());
            } catch (const BoxError& e) {
                consoleLine(std::string("[STORE] ") + e.what());
            }
        }
        try {
            // If the rename failed, this reopens the old box, whose offsets in frames still hold,
            // so writing can go on.
            readFd = openOrThrow(boxPath, O_RDONLY);
            appendFd = openOrThrow(boxPath, O_WRONLY);
        } catch (...) {
            // With no descriptor to append to, later writes fail and are undone; reads still work,
            // as they come from memory.
            std::lock_guard lock(mutex);
            compactionDisabled = true;
            throw;
        }
        if (ec) {
            std::lock_guard lock(mutex);
            compactionDisabled = true;
            throw BoxError("cannot replace the store with its compacted copy: " + ec.message());
        }

        std::lock_guard lock(mutex);
        // The frames were copied without gaps, so each new offset is the sum of the lengths before
        // it: lengths 30, 40 and 20 land at 0, 30 and 70, and the next write goes to 90.
        std::uint64_t offset = 0;
        for (const auto& [key, frame] : live) {
            frames[key] = Frame{offset, frame.length};
            offset += frame.length;
        }
        writePosition = offset;
        deletedEntries = 0;
    }

    // Ends writing and releases the files and the lock, but leaves the worker running;
    // EncryptedBox::close() stops it afterwards.
    void close() {
        {
            // Writes already queued still reach the file; none may join them.
            std::lock_guard lock(mutex);
            // A second caller returns at once, even while the first is still waiting for the
            // queue.
            if (closing) return;
            closing = true;
        }
        // Called without the lock, since it takes the mutex itself and the worker needs it to
        // finish.
        waitForIdle();
        std::lock_guard lock(mutex);
        closed = true;
        // The descriptors go before the lock, so the next owner cannot meet one of ours still open
        // on the box.
        readFd.reset();
        appendFd.reset();
        boxLock.reset(); // deletes the lock file, then releases the lock
    }
};

// Takes an exclusive flock without waiting, so a store that is in use fails at once with
// BoxLockedError. The flock is what counts: a lock file left by a crash does not block, since the
// system drops the lock with its process.
BoxLock BoxLock::acquire(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw BoxError("cannot create " + folder.string() + ": " + ec.message());
    const std::string lower = lowerCaseName(name);
    const fs::path path = folder / (lower + EncryptedBox::kLockExtension);
    // A closing owner deletes the lock file before releasing it; a lock won
    // on that deleted file proves nothing, so take the one on the path.
    for (int attempt = 0;; ++attempt) {
        Fd fd = openOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err == EWOULDBLOCK) {
                throw BoxLockedError("the store " + lower + " is already open in another process");
            }
            // errnoText reads errno, so the saved value is put back first.
            errno = err;
            throw BoxError(errnoText("cannot lock", path));
        }
        struct stat held{};
        struct stat onPath{};
        // The same device and inode on both sides prove that the locked file is the one other
        // processes will find at the path.
        if (::fstat(fd.get(), &held) == 0 && ::stat(path.c_str(), &onPath) == 0 && held.st_dev == onPath.st_dev &&
            held.st_ino == onPath.st_ino) {
            // release() moves the descriptor to the BoxLock; otherwise Fd would close it here and
            // drop the lock.
            return BoxLock(fd.release(), path);
        }
        // Gives up after the eleventh try. Before each new try, Fd closes the outdated file and
        // with it that lock.
        if (attempt == 10) throw BoxError("cannot lock " + path.string() + ": it keeps being replaced");
    }
}

// The source is left with -1, so its destructor neither deletes the lock file nor closes anything.
BoxLock::BoxLock(BoxLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

BoxLock& BoxLock::operator=(BoxLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is given up first; its descriptor and file would otherwise be left
        // behind.
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

BoxLock::~BoxLock() { release(); }

// The file is deleted while the lock is still held. In the reverse order, another process could
// lock the file and then have it deleted under it. Calling this again does nothing.
void BoxLock::release() {
    if (fd_ < 0) return;
    std::error_code ec;
    fs::remove(path_, ec);
    ::close(fd_); // closing releases the lock
    fd_ = -1;
}

EncryptedBox::EncryptedBox(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Waits for queued writes, so dropping the last reference can block on the disk.
EncryptedBox::~EncryptedBox() {
    if (impl_) close();
}

std::shared_ptr<EncryptedBox> EncryptedBox::open(const fs::path& folder, const std::string& name, const Bytes& key) {
    // Checked before the lock is taken, so a bad key creates neither folder nor lock file.
    if (key.size() != 32) {
        throw BoxError("the store key must be 32 bytes, got " + std::to_string(key.size()));
    }
    return open(folder, name, key, BoxLock::acquire(folder, name));
}

// For a caller that already holds the lock. The lock is taken by value, so it is released if
// opening fails.
std::shared_ptr<EncryptedBox> EncryptedBox::open(const fs::path& folder, const std::string& name, const Bytes& key,
                                                 BoxLock lock) {
    if (key.size() != 32) {
        throw BoxError("the store key must be 32 bytes, got " + std::to_string(key.size()));
    }
    const std::string lower = lowerCaseName(name);

    auto impl = std::make_unique<Impl>();
    impl->boxPath = folder / (lower + kDataExtension);
    impl->compactPath = folder / (lower + kCompactionExtension);
    impl->lockFilePath = folder / (lower + kLockExtension);
    // Paths are compared as text: "data" and "./data" differ, so the lock must be acquired with
    // the same folder spelling.
    if (lock.path() != impl->lockFilePath) {
        throw BoxError("the lock given is not the lock of " + impl->boxPath.string());
    }
    // The lock moves in before any file is touched, so it lasts as long as the descriptors do.
    impl->boxLock.emplace(std::move(lock));
    impl->storeKey = SecretBytes(key);
    // Computed once, since each frame's CRC starts from this seed.
    impl->keyCrc = box::keyChecksum(key);
    try {
        impl->open();
    } catch (const fs::filesystem_error& e) {
        // Callers then get a file system failure as the same BoxError as other opening errors.
        throw BoxError(e.what());
    }
    // Started only after loading, which uses the maps and descriptors without the lock.
    impl->startWorker();
    return std::shared_ptr<EncryptedBox>(new EncryptedBox(std::move(impl)));
}

// Answers from memory, so it also shows a put or remove still waiting for the disk. The text is
// copied under the mutex, because the worker may undo a failed change.
std::optional<std::string> EncryptedBox::get(const std::string& key) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->values.find(key);
    if (it == impl_->values.end()) return std::nullopt;
    return it->second.text;
}

QFuture<void> EncryptedBox::put(const std::string& key, const std::string& value) {
    if (key.size() > kMaxKeyBytes) {
        return QtFuture::makeExceptionalFuture(
            std::make_exception_ptr(BoxError("store key longer than 255 bytes: " + std::to_string(key.size()))));
    }
    // parseFrame rejects text that is not UTF-8, so one such frame would stop the whole box from
    // opening next time.
    if (!isValidUtf8(key) || !isValidUtf8(value)) {
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(BoxError("store key or value is not UTF-8")));
    }
    Impl::Change change{key, value, std::nullopt, 0, 0};
    {
        std::lock_guard lock(impl_->mutex);
        // Tested under the same lock as the change below, so once closing is set no new value
        // enters memory.
        if (impl_->closing) {
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(BoxError("the store is closed")));
        }
        change.seq = ++impl_->nextSeq;
        // The old state is recorded before it is overwritten; undo needs both the value and the
        // call it came from.
        if (const auto it = impl_->values.find(key); it != impl_->values.end()) change.previous = it->second;
        if (const auto it = impl_->lastSeq.find(key); it != impl_->lastSeq.end()) change.previousSeq = it->second;
        // Readers see the new value from here on, before it is on disk; a failed write takes it
        // back.
        impl_->values[key] = Impl::Value{value, change.seq};
        impl_->lastSeq[key] = change.seq;
    }
    return impl_->write({std::move(change)});
}

QFuture<void> EncryptedBox::remove(const std::string& key) {
    Impl::Change change{key, std::nullopt, std::nullopt, 0, 0};
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->closing) {
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(BoxError("the store is closed")));
        }
        const auto it = impl_->values.find(key);
        // A missing key needs no deletion frame, so no sequence number is used and nothing is
        // queued.
        if (it == impl_->values.end()) return QtFuture::makeReadyFuture();
        change.seq = ++impl_->nextSeq;
        change.previous = it->second;
        if (const auto last = impl_->lastSeq.find(key); last != impl_->lastSeq.end()) change.previousSeq = last->second;
        impl_->values.erase(it);
        // The entry stays although the key is gone, so a failed earlier put can tell that a later
        // call has changed the key.
        impl_->lastSeq[key] = change.seq;
    }
    return impl_->write({std::move(change)});
}

// The order matters: the first call needs a live worker to drain the queue, the second ends it.
// Not for use on the worker thread, which would wait for itself.
void EncryptedBox::close() {
    impl_->close();
    impl_->stopWorker();
}

// Closes first, so no queued write is still using the file. A box file that is already gone is no
// error, and copies set aside by recoverTail stay in the folder.
void EncryptedBox::deleteFromDisk() {
    close();
    std::error_code ec;
    fs::remove(impl_->boxPath, ec);
    if (ec) throw BoxError("cannot delete " + impl_->boxPath.string() + ": " + ec.message());
}

// Counts what readers see, with writes that are still queued.
std::size_t EncryptedBox::liveKeyCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->values.size();
}

// Follows the file instead: it changes once a write is on disk, and a compaction sets it back to
// 0.
std::size_t EncryptedBox::deletedEntryCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->deletedEntries;
}

fs::path EncryptedBox::filePath() const { return impl_->boxPath; }
fs::path EncryptedBox::lockPath() const { return impl_->lockFilePath; }
fs::path EncryptedBox::compactionPath() const { return impl_->compactPath; }

void EncryptedBox::waitForIdle() const { impl_->waitForIdle(); }

} // namespace tw
