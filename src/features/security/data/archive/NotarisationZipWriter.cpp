/*
 * Builds a ZIP archive from data in memory and from open files, compressing on worker threads
 * while the calling thread writes. Encoding cuts the entries into a plan of chunks; workers take
 * them by index, compress them and leave the results in a ring, from which the writer takes them
 * in plan order. The writer emits a local header before an entry's first chunk, patches it after
 * the last one, and ends with the central directory. The public encoding methods differ only in
 * the sink they pass to the shared routine. Workers and writer share one mutex and one condition
 * variable.
 */
#include "features/security/data/archive/NotarisationZipWriter.h"

#include "core/files/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tw {

// Entries hold this through a shared_ptr, so copies of a writer share one open descriptor, which
// closes with the last of them. A negative `fd` means there is nothing to close.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// Deflate can refer back at most 32 KiB, so a longer dictionary would gain nothing.
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kTrialBytes = 64 * 1024;
// A first look at the chunk's start: text and most data shrink well within
// it, so only data that does not pays the full trial.
constexpr std::size_t kSampleBytes = 4096;
// In a ZIP field of 32 or 16 bits the all-ones value means "see the ZIP64 record". A size, offset
// or count equal to the limit is therefore already too large, hence the >= comparisons.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMax16 = 0xFFFF;

// An entry this large may not fit 32-bit sizes once compressed (stored
// blocks and flush markers add a little): its headers carry ZIP64 sizes.
bool needsZip64Sizes(std::uint64_t size) { return size + size / 256 + 65536 >= kMax32; }

// One unit of work. The plan sets the first four fields; compressChunk fills in `out` and `crc`.
struct Chunk {
    std::size_t entry = 0;
    std::uint64_t offset = 0;
    std::size_t size = 0;
    bool last = false;
    Bytes out;
    uLong crc = 0;
};

// Owns one zlib stream. It cannot be copied because zlib's internal state belongs to this very
// z_stream.
class Deflater {
public:
    explicit Deflater(int level) {
        // Negative window bits give raw deflate, without the zlib header and trailer that a ZIP
        // entry must not contain.
        if (deflateInit2(&zs_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw ZipError("deflate could not start");
        }
    }
    ~Deflater() { deflateEnd(&zs_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream* get() { return &zs_; }

private:
    z_stream zs_{};
};

// How many bytes deflate at level 1 makes of the first `n` bytes of `data`
// (more than n for data that does not shrink); nothing when it fails.
std::optional<std::size_t> deflatedSize(const std::uint8_t* data, std::size_t n) {
    Deflater d(1);
    Bytes out(deflateBound(d.get(), n));
    d.get()->next_in = const_cast<Bytef*>(data);
    d.get()->avail_in = static_cast<uInt>(n);
    d.get()->next_out = out.data();
    d.get()->avail_out = static_cast<uInt>(out.size());
    // The output has deflateBound bytes, so a single Z_FINISH call can complete; any other result
    // counts as no answer.
    if (deflate(d.get(), Z_FINISH) != Z_STREAM_END) return std::nullopt;
    return d.get()->total_out;
}

// True when deflate barely shrinks the start of the data. A sample that
// shrinks to 90 % or less settles it at once.
bool looksIncompressible(const std::uint8_t* data, std::size_t size) {
    const std::size_t n = std::min(size, kTrialBytes);
    // Short input is not worth a trial and is compressed at the normal level.
    if (n < kSampleBytes) return false;
    const auto sample = deflatedSize(data, kSampleBytes);
    // For the 4096-byte sample the border lies between 3686 bytes (settled as compressible) and
    // 3687 (goes on to the full trial).
    if (sample && *sample * 100 <= kSampleBytes * 90) return false;
    const auto trial = deflatedSize(data, n);
    // With a full 64 KiB trial, 63570 bytes or more count as incompressible. A failed trial counts
    // as compressible.
    return trial && *trial * 100 >= n * 97;
}

// `in` is the chunk, preceded by `dictionary` bytes of the data before it.
void compressChunk(const std::uint8_t* in, std::size_t dictionary, Chunk& chunk,
                   const NotarisationZipWriter::Settings& settings) {
    // The checksum covers this chunk's uncompressed bytes alone; the writer later combines the
    // chunks' values into the entry's.
    chunk.crc = crc32(0L, in, static_cast<uInt>(chunk.size));
    // Level 0 makes stored blocks inside a deflate stream, so such a chunk can sit beside
    // compressed ones in the same entry.
    const int level = settings.storeIncompressible && looksIncompressible(in, chunk.size) ? 0 : settings.level;
    Deflater d(level);
    z_stream* zs = d.get();
    // The dictionary must lie directly before `in` in memory. Stored blocks hold no back
    // references, so level 0 does without it.
    if (dictionary > 0 && level > 0) deflateSetDictionary(zs, in - dictionary, static_cast<uInt>(dictionary));
    // Only the last chunk may set deflate's final-block mark, or readers would stop early. A sync
    // flush ends the others on a byte boundary, which lets their outputs be joined as plain bytes.
    const int flush = chunk.last ? Z_FINISH : Z_SYNC_FLUSH;
    zs->next_in = const_cast<Bytef*>(in);
    zs->avail_in = static_cast<uInt>(chunk.size);
    // deflateBound does not allow for a flush marker, hence the extra bytes; the loop doubles the
    // buffer if even that is too little.
    chunk.out.resize(deflateBound(zs, chunk.size) + 64);
    std::size_t produced = 0;
    for (;;) {
        if (produced == chunk.out.size()) chunk.out.resize(chunk.out.size() * 2);
        zs->next_out = chunk.out.data() + produced;
        zs->avail_out = static_cast<uInt>(chunk.out.size() - produced);
        const int rc = deflate(zs, flush);
        produced = chunk.out.size() - zs->avail_out;
        if (rc == Z_STREAM_ERROR) throw ZipError("deflate failed");
        // After a sync flush, a full output buffer may mean that zlib still holds bytes back. The
        // flush is complete only when the input is used up and room is left over.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs->avail_in == 0 && zs->avail_out != 0)) break;
    }
    chunk.out.resize(produced);
    // A chunk that shrank may wait long for the writer: it gives back what it does not use.
    if (produced < chunk.out.capacity() / 2) chunk.out.shrink_to_fit();
}

// ZIP fields are little-endian; writing byte by byte gives that order on any host.
void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(Bytes& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}
// An offset of 5 GiB becomes 0xFFFFFFFF, which sends the reader to the ZIP64 field; smaller values
// pass unchanged.
std::uint32_t clamp32(std::uint64_t v) { return v >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(v); }

} // namespace

NotarisationZipWriter::NotarisationZipWriter(Settings settings, std::chrono::system_clock::time_point packingTime)
    : settings_(settings), packingTime_(packingTime) {
    // With chunks of at least 32 KiB, every chunk but an entry's first has a full window of data
    // before it.
    if (settings_.chunkSize < kWindow) settings_.chunkSize = kWindow;
    // A level of -1 becomes 0, so it does not select zlib's default, and 12 becomes 9.
    settings_.level = std::clamp(settings_.level, 0, 9);
}

void NotarisationZipWriter::add(std::string name, Bytes data) {
    if (name.size() > kMax16) throw ZipError("entry name too long for a ZIP");
    if (contains(name)) throw std::invalid_argument("duplicate archive entry: " + name);
    // Taken before the move below empties `data`.
    const std::uint64_t size = data.size();
    names_.insert(name);
    entries_.push_back({std::move(name), std::move(data), nullptr, size});
}

// The size is fixed here, from the opened descriptor and not from the path, so it belongs to the
// file that will be read. Each added file keeps a descriptor open as long as the writer lives.
void NotarisationZipWriter::addFile(std::string name, const std::filesystem::path& file) {
    if (name.size() > kMax16) throw ZipError("entry name too long for a ZIP");
    if (contains(name)) throw std::invalid_argument("duplicate archive entry: " + name);
    auto fd = std::make_shared<FileDescriptor>();
    fd->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd->fd < 0 || ::fstat(fd->fd, &st) != 0) {
        throw ZipReadError(name, file.string() + ": " + std::system_category().message(errno));
    }
    // Only a regular file has a size known beforehand, and the chunk plan depends on it.
    if (!S_ISREG(st.st_mode)) throw ZipReadError(name, file.string() + ": not a regular file");
    names_.insert(name);
    entries_.push_back({std::move(name), {}, std::move(fd), static_cast<std::uint64_t>(st.st_size)});
}

bool NotarisationZipWriter::contains(const std::string& name) const { return names_.contains(name); }

Bytes NotarisationZipWriter::encode() const {
    Bytes bytes;
    // Ignores the provisional flag: the whole archive stays in memory, so a patch can overwrite
    // bytes appended earlier.
    encodeInto({[&](Bytes data, bool) { bytes.insert(bytes.end(), data.begin(), data.end()); },
                [&](std::uint64_t offset, const Bytes& data) {
                    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
                }});
    return bytes;
}

std::uint64_t NotarisationZipWriter::encodeTo(int fd) const {
    std::uint64_t end = 0;
    try {
        // `end` is where the next appended piece goes; a patch writes at its own offset and leaves
        // `end` alone.
        return encodeInto({[&](Bytes data, bool) {
                               writeAt(fd, data.data(), data.size(), end);
                               end += data.size();
                           },
                           [&](std::uint64_t offset, const Bytes& data) { writeAt(fd, data.data(), data.size(), offset); }});
    } catch (const std::system_error& e) {
        throw ZipError(std::string("ZIP: ") + e.what());
    }
}

// The sink is called on the calling thread alone. What it throws reaches the caller once the
// workers have been joined.
std::uint64_t NotarisationZipWriter::encodeTo(const Sink& sink) const { return encodeInto(sink); }

std::uint64_t NotarisationZipWriter::encodeInto(const Sink& output) const {
    std::uint64_t size = 0;
    // `size` is both the archive's length so far and the offset of the next piece. It must be
    // raised before the move empties `data`; patches do not change it.
    const auto write = [&](Bytes&& data, bool provisional = false) {
        size += data.size();
        output.append(std::move(data), provisional);
    };
    std::vector<Chunk> plan;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::uint64_t size = entries_[i].size;
        std::uint64_t offset = 0;
        // Runs at least once, so an empty entry still gets a chunk, and with it a header and a
        // finished empty stream. An entry of 2.5 MiB with 1 MiB chunks gives offsets 0, 1 and 2
        // MiB, the last chunk holding 0.5 MiB.
        do {
            Chunk c;
            c.entry = i;
            c.offset = offset;
            c.size = static_cast<std::size_t>(std::min<std::uint64_t>(settings_.chunkSize, size - offset));
            offset += c.size;
            c.last = offset == size;
            plan.push_back(std::move(c));
        } while (offset < size);
    }

    // Workers compress ahead of the writer while the chunks taken and not yet
    // written hold at most `budget` bytes (a chunk counts its input until it
    // is done, then its output), so memory stays bounded however large the
    // entries are. Compressed chunks are small: many more of them may wait,
    // which keeps the workers busy while a write is slow.
    unsigned threads = settings_.threads ? settings_.threads : std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, plan.size())));
    // Four threads with 1 MiB chunks get 32 ring slots and a budget of 8 MiB. The budget is tested
    // before a chunk is added, so the last one taken may carry `held` past it.
    const std::size_t window = std::size_t{8} * threads;
    const std::uint64_t budget = std::uint64_t{2} * threads * settings_.chunkSize;
    std::mutex mutex;
    std::condition_variable changed;
    // Chunk i goes to slot i % window. With 32 slots, chunk 40 needs slot 8 and can be taken only
    // after the writer has removed chunk 8. The mutex guards the ring and the variables below.
    std::vector<std::optional<Chunk>> ring(window);
    std::size_t nextTake = 0;
    std::size_t nextWrite = 0;
    std::uint64_t held = 0;
    bool stopping = false;
    std::exception_ptr failure;

    const auto work = [&] {
        Bytes buffer;
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                // Chunks are taken in order, so the one the writer waits for is already taken, or
                // else nothing is held and the budget is open. The two sides therefore cannot wait
                // for each other forever.
                changed.wait(lock, [&] {
                    return stopping || nextTake >= plan.size() || (nextTake < nextWrite + window && held < budget);
                });
                if (stopping || nextTake >= plan.size()) return;
                i = nextTake++;
                held += plan[i].size;
            }
            // A copy, made without the lock: the plan is only read once the workers run.
            Chunk chunk = plan[i];
            try {
                const Entry& e = entries_[chunk.entry];
                const std::size_t dictionary = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.offset, kWindow));
                if (e.file) {
                    buffer.resize(dictionary + chunk.size);
                    // Reads the dictionary and the chunk in one go, so no worker depends on
                    // another's data. A chunk at 1048576 is read from 1015808 on.
                    const std::size_t got = readAt(e.file->fd, buffer.data(), buffer.size(), chunk.offset - dictionary);
                    // A short read means the file shrank after it was added. Growth goes
                    // unnoticed, as only the size recorded then is read.
                    if (got != buffer.size()) throw ZipReadError(e.name, e.name + ": the file changed while it was read");
                    compressChunk(buffer.data() + dictionary, dictionary, chunk, settings_);
                } else {
                    compressChunk(e.data.data() + chunk.offset, dictionary, chunk, settings_);
                }
            } catch (const std::system_error& error) {
                std::lock_guard lock(mutex);
                // The first failure is kept; later ones are often just its consequences. System
                // errors gain the entry's name here.
                if (!failure) failure = std::make_exception_ptr(ZipReadError(entries_[chunk.entry].name, error.what()));
                stopping = true;
                changed.notify_all();
                return;
            } catch (...) {
                // An exception leaving a thread's function would end the process, so it is carried
                // to the calling thread instead.
                std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
                stopping = true;
                changed.notify_all();
                return;
            }
            std::lock_guard lock(mutex);
            // Swaps the charge for the input against the memory the output really occupies; the
            // writer later subtracts the same capacity.
            held = held - chunk.size + chunk.out.capacity();
            ring[i % window] = std::move(chunk);
            // Writer and workers wait on the same condition variable, so waking just one thread
            // could miss the writer.
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    // Stops and joins the workers on every way out, including an exception from the sink. It
    // stands after the state the workers use, so it is destroyed first, and before the threads
    // start, so a failed start still joins the earlier ones.
    struct Join {
        std::vector<std::thread>& pool;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stopping;
        ~Join() {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            changed.notify_all();
            for (auto& t : pool) t.join();
        }
    } join{pool, mutex, changed, stopping};
    for (unsigned t = 0; t < threads && !plan.empty(); ++t) pool.emplace_back(work);

    const std::time_t t = std::chrono::system_clock::to_time_t(packingTime_);
    std::tm tm{};
    localtime_r(&t, &tm);
    // DOS dates count from 1980, so an earlier year is raised to it.
    const int year = std::max(tm.tm_year + 1900, 1980);
    const std::uint32_t dosDate = static_cast<std::uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Local time in steps of two seconds: 13:45:31 gives 28079, which reads back as 13:45:30.
    const std::uint32_t dosTime = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));

    // What the directory needs to know of an entry, gathered while its chunks are written.
    struct Central {
        std::uint64_t crc = 0, compressed = 0, size = 0, offset = 0;
        bool zip64Sizes = false;
    };
    std::vector<Central> central(entries_.size());
    // Called twice per entry: first with provisional values, then for the patch. Its length
    // depends only on the name and `zip64Sizes`, both settled before the first call, so the patch
    // fits exactly.
    const auto localHeader = [&](const Entry& e, const Central& c) {
        Bytes h;
        put32(h, 0x04034b50);
        put16(h, c.zip64Sizes ? 45 : 20); // version needed: deflate, or ZIP64
        put16(h, 0x0800);                 // UTF-8 names
        put16(h, 8);
        put16(h, dosTime);
        put16(h, dosDate);
        put32(h, static_cast<std::uint32_t>(c.crc));
        put32(h, c.zip64Sizes ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(c.compressed));
        put32(h, c.zip64Sizes ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(c.size));
        put16(h, static_cast<std::uint32_t>(e.name.size()));
        put16(h, c.zip64Sizes ? 20 : 0);
        h.insert(h.end(), e.name.begin(), e.name.end());
        if (c.zip64Sizes) {
            // The ZIP64 extra field: 4 bytes of id and length, then 16 of data, the uncompressed
            // size first.
            put16(h, 0x0001);
            put16(h, 16);
            put64(h, c.size);
            put64(h, c.compressed);
        }
        return h;
    };

    for (std::size_t i = 0; i < plan.size(); ++i) {
        Chunk chunk;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stopping || ring[i % window].has_value(); });
            // A chunk that is ready is still written while stopping; only a missing one ends the
            // loop, and the failure is rethrown below.
            if (!ring[i % window]) break; // a worker failed
            chunk = std::move(*ring[i % window]);
            // A moved-from optional still has a value. Without the reset the writer would take
            // this slot as filled when it comes round again.
            ring[i % window].reset();
            nextWrite = i + 1;
            held -= chunk.out.capacity();
        }
        changed.notify_all();
        const Entry& e = entries_[chunk.entry];
        Central& c = central[chunk.entry];
        if (chunk.offset == 0) {
            c.size = e.size;
            c.zip64Sizes = needsZip64Sizes(e.size);
            // Recorded before the header is written, while `size` still points at its start.
            c.offset = size;
            c.crc = chunk.crc;
            write(localHeader(e, c), true);
        } else {
            // Joins the checksum so far with that of the next bytes, which works only because
            // chunks arrive in order.
            c.crc = crc32_combine(static_cast<uLong>(c.crc), chunk.crc, static_cast<z_off_t>(chunk.size));
        }
        c.compressed += chunk.out.size();
        write(std::move(chunk.out));
        if (chunk.last) {
            // The header was written without ZIP64 fields, and they can no longer be added without
            // moving the data behind it.
            if (!c.zip64Sizes && c.compressed >= kMax32) throw ZipError("ZIP: an entry grew past 4 GiB");
            output.patch(c.offset, localHeader(e, c));
        }
    }
    {
        std::lock_guard lock(mutex);
        if (failure) std::rethrow_exception(failure);
    }

    const std::uint64_t centralOffset = size;
    Bytes dir;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const Central& c = central[i];
        // Sizes and offset go to ZIP64 independently: a small entry that starts past 4 GiB needs
        // only its offset there, 12 bytes of extra field in all.
        const bool offset64 = c.offset >= kMax32;
        const bool zip64 = c.zip64Sizes || offset64;
        Bytes extra;
        if (zip64) {
            put16(extra, 0x0001);
            put16(extra, (c.zip64Sizes ? 16 : 0) + (offset64 ? 8 : 0));
            if (c.zip64Sizes) {
                put64(extra, c.size);
                put64(extra, c.compressed);
            }
            if (offset64) put64(extra, c.offset);
        }
        put32(dir, 0x02014b50);
        put16(dir, (3 << 8) | (zip64 ? 45 : 20)); // made by: Unix
        put16(dir, zip64 ? 45 : 20);
        put16(dir, 0x0800);
        put16(dir, 8);
        put16(dir, dosTime);
        put16(dir, dosDate);
        put32(dir, static_cast<std::uint32_t>(c.crc));
        put32(dir, c.zip64Sizes ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(c.compressed));
        put32(dir, c.zip64Sizes ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(c.size));
        put16(dir, static_cast<std::uint32_t>(e.name.size()));
        put16(dir, static_cast<std::uint32_t>(extra.size()));
        put16(dir, 0); // comment
        put16(dir, 0); // disk
        put16(dir, 0); // internal attributes
        // A regular file with mode 0644, in the upper half, where readers look for it when the
        // archive was made by Unix.
        put32(dir, 0100644u << 16);
        put32(dir, clamp32(c.offset));
        dir.insert(dir.end(), e.name.begin(), e.name.end());
        dir.insert(dir.end(), extra.begin(), extra.end());
        // Hands the directory over in pieces of about 1 MiB, so many entries do not pile up in
        // memory.
        if (dir.size() >= (std::size_t{1} << 20)) {
            write(std::move(dir));
            dir.clear();
        }
    }
    write(std::move(dir));
    dir.clear();
    const std::uint64_t centralSize = size - centralOffset;
    const std::uint64_t count = entries_.size();
    if (count >= kMax16 || centralOffset >= kMax32 || centralSize >= kMax32) {
        const std::uint64_t zip64End = size;
        put32(dir, 0x06064b50);
        // The record's length without its signature and this field: 56 - 12 = 44 bytes.
        put64(dir, 44);
        put16(dir, (3 << 8) | 45);
        put16(dir, 45);
        put32(dir, 0);
        put32(dir, 0);
        put64(dir, count);
        put64(dir, count);
        put64(dir, centralSize);
        put64(dir, centralOffset);
        // The locator, which leads a reader coming from the end of the archive to the ZIP64 record
        // above.
        put32(dir, 0x07064b50);
        put32(dir, 0);
        put64(dir, zip64End);
        put32(dir, 1);
    }
    const std::uint32_t count16 = count >= kMax16 ? kMax16 : static_cast<std::uint32_t>(count);
    // The ordinary end record is written in either case; values that do not fit hold the all-ones
    // mark.
    put32(dir, 0x06054b50);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, count16);
    put16(dir, count16);
    put32(dir, clamp32(centralSize));
    put32(dir, clamp32(centralOffset));
    put16(dir, 0);
    write(std::move(dir));
    return size;
}

} // namespace tw
