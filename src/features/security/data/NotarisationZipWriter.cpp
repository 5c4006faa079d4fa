/*
 * Builds a whole ZIP in memory from the entries collected so far. Encoding first cuts the entries
 * into a flat list of chunks in entry order, then lets workers claim chunks through a shared
 * atomic counter, each writing only to the chunk it claimed. After all workers have joined, one
 * thread walks the list in order, merges the checksums and lays out local headers, data, central
 * directory and end record. The bytes produced therefore do not depend on which worker finished
 * first.
 */
#include "features/security/data/NotarisationZipWriter.h"

#include "features/security/data/ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tw {
namespace {

// The farthest back a deflate match can reach, so more history than this would be of no use to a
// chunk.
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kTrialBytes = 64 * 1024;
constexpr std::uint64_t kZipLimit = std::numeric_limits<std::uint32_t>::max();

// The first four fields are set before the workers start; out and crc belong to the one worker
// that claims the chunk. The crc covers the uncompressed bytes.
struct Chunk {
    std::size_t entry = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
    bool last = false;
    Bytes out;
    uLong crc = 0;
};

class Deflater {
public:
    // Negative window bits give raw deflate without the zlib header and trailer, as ZIP entries
    // require.
    explicit Deflater(int level) {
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

// True when deflate barely shrinks the start of the data.
bool looksIncompressible(const std::uint8_t* data, std::size_t size) {
    const std::size_t n = std::min(size, kTrialBytes);
    // Inputs under 4096 bytes skip the trial and go straight to the configured level.
    if (n < 4096) return false;
    Deflater d(1);
    Bytes out(deflateBound(d.get(), n));
    d.get()->next_in = const_cast<Bytef*>(data);
    d.get()->avail_in = static_cast<uInt>(n);
    d.get()->next_out = out.data();
    d.get()->avail_out = static_cast<uInt>(out.size());
    if (deflate(d.get(), Z_FINISH) != Z_STREAM_END) return false;
    // At least 97% of the input size counts as incompressible: for a full 65536-byte trial, 63570
    // bytes or more.
    return d.get()->total_out * 100 >= n * 97;
}

void compressChunk(const Bytes& data, Chunk& chunk, const NotarisationZipWriter::Settings& settings) {
    const std::uint8_t* in = data.data() + chunk.offset;
    chunk.crc = crc32(0L, in, static_cast<uInt>(chunk.size));
    // Level 0 still emits a valid deflate stream, made of stored blocks, so the entry's method
    // stays 8 and such chunks can sit beside compressed ones.
    const int level = settings.storeIncompressible && looksIncompressible(in, chunk.size) ? 0 : settings.level;
    Deflater d(level);
    z_stream* zs = d.get();
    // The dictionary must be set before the first deflate call. A chunk at offset 1048576 is
    // primed from 1015808; a reader has just decoded those same bytes, so matches into them
    // resolve. Stored blocks contain no matches and need none.
    if (chunk.offset > 0 && level > 0) {
        const std::size_t start = chunk.offset > kWindow ? chunk.offset - kWindow : 0;
        deflateSetDictionary(zs, data.data() + start, static_cast<uInt>(chunk.offset - start));
    }
    // Only the entry's last chunk may carry the final-block mark, or a reader would stop early. A
    // sync flush ends the others on a byte boundary, so they can be joined by plain appending.
    const int flush = chunk.last ? Z_FINISH : Z_SYNC_FLUSH;
    zs->next_in = const_cast<Bytef*>(in);
    zs->avail_in = static_cast<uInt>(chunk.size);
    chunk.out.resize(deflateBound(zs, chunk.size) + 64);
    std::size_t produced = 0;
    for (;;) {
        if (produced == chunk.out.size()) chunk.out.resize(chunk.out.size() * 2);
        zs->next_out = chunk.out.data() + produced;
        zs->avail_out = static_cast<uInt>(chunk.out.size() - produced);
        const int rc = deflate(zs, flush);
        produced = chunk.out.size() - zs->avail_out;
        if (rc == Z_STREAM_ERROR) throw ZipError("deflate failed");
        // With a sync flush, a full output buffer may mean that bytes are still pending, so the
        // loop ends only when input is used up and room is left. Otherwise the buffer doubles and
        // deflate continues.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs->avail_in == 0 && zs->avail_out != 0)) break;
    }
    chunk.out.resize(produced);
}

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low byte first, as ZIP demands: 0x04034b50 becomes 50 4B 03 04.
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Throws rather than letting a size or offset wrap: 4294967296 would otherwise be written as 0.
std::uint32_t checked32(std::uint64_t v) {
    if (v > kZipLimit) throw ZipError("archive too large for a ZIP without ZIP64");
    return static_cast<std::uint32_t>(v);
}

} // namespace

NotarisationZipWriter::NotarisationZipWriter(Settings settings, std::chrono::system_clock::time_point packingTime)
    : settings_(settings), packingTime_(packingTime) {
    // The minimum also keeps the cutting loop in encode() moving; a chunk size of 0 would never
    // advance the offset.
    if (settings_.chunkSize < kWindow) settings_.chunkSize = kWindow;
    settings_.level = std::clamp(settings_.level, 0, 9);
}

void NotarisationZipWriter::add(std::string name, Bytes data) {
    if (name.size() > 0xFFFF) throw ZipError("entry name too long for a ZIP");
    // Must come before the name is moved into the entry.
    if (contains(name)) throw std::invalid_argument("duplicate archive entry: " + name);
    entries_.push_back({std::move(name), std::move(data)});
}

bool NotarisationZipWriter::contains(const std::string& name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
}

Bytes NotarisationZipWriter::encode() const {
    if (entries_.size() > 0xFFFF) throw ZipError("too many entries for a ZIP without ZIP64");
    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::size_t size = entries_[i].data.size();
        // Called only for its throw; it guarantees that the later casts of chunk sizes to zlib's
        // uInt lose nothing.
        checked32(size);
        std::size_t offset = 0;
        // Runs at least once, so an empty entry gets one zero-length last chunk and thus a
        // properly finished deflate stream. With 1 MiB chunks, 2.5 MiB gives three, the last of
        // 0.5 MiB.
        do {
            Chunk c;
            c.entry = i;
            c.offset = offset;
            c.size = std::min(settings_.chunkSize, size - offset);
            offset += c.size;
            c.last = offset == size;
            chunks.push_back(std::move(c));
        } while (offset < size);
    }

    unsigned threads = settings_.threads ? settings_.threads : std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, chunks.size()));
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        for (std::size_t i = next++; i < chunks.size(); i = next++) {
            // An exception leaving a thread would terminate the process, so the first is kept and
            // rethrown on the calling thread after the join.
            try {
                compressChunk(entries_[chunks[i].entry].data, chunks[i], settings_);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        // Counts from 1 because the calling thread works too.
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
    }
    if (failure) std::rethrow_exception(failure);

    const std::time_t t = std::chrono::system_clock::to_time_t(packingTime_);
    std::tm tm{};
    localtime_r(&t, &tm);
    // DOS dates start at 1980; an earlier year is raised to it, month and day staying as they are.
    const int year = std::max(tm.tm_year + 1900, 1980);
    const std::uint32_t dosDate = static_cast<std::uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are stored in steps of two: 13:45:31 becomes 28079 and reads back as 13:45:30.
    const std::uint32_t dosTime = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));

    std::size_t total = 22;
    for (const auto& c : chunks) total += c.out.size();
    for (const auto& e : entries_) total += 30 + 46 + 2 * e.name.size();
    Bytes out;
    out.reserve(total);

    struct Central {
        std::uint32_t crc = 0, compressed = 0, size = 0, offset = 0;
    };
    std::vector<Central> central(entries_.size());
    std::size_t ci = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        std::size_t first = ci;
        std::uint64_t compressed = 0;
        uLong crc = 0;
        for (; ci < chunks.size() && chunks[ci].entry == i; ++ci) {
            compressed += chunks[ci].out.size();
            // Merges the checksums from the chunk lengths alone, without reading the data again;
            // the order must be that of the data.
            crc = ci == first ? chunks[ci].crc : crc32_combine(crc, chunks[ci].crc, static_cast<z_off_t>(chunks[ci].size));
        }
        Central& c = central[i];
        c.crc = static_cast<std::uint32_t>(crc);
        c.compressed = checked32(compressed);
        c.size = checked32(e.data.size());
        // Taken before the header is appended, since the central directory must point at the
        // header's first byte.
        c.offset = checked32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);     // version needed: deflate
        put16(out, 0x0800); // UTF-8 names
        put16(out, 8);
        put16(out, dosTime);
        put16(out, dosDate);
        put32(out, c.crc);
        put32(out, c.compressed);
        put32(out, c.size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        for (std::size_t k = first; k < ci; ++k) out.insert(out.end(), chunks[k].out.begin(), chunks[k].out.end());
    }
    const std::uint32_t centralOffset = checked32(out.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const Central& c = central[i];
        put32(out, 0x02014b50);
        put16(out, (3 << 8) | 20); // made by: Unix, 2.0
        put16(out, 20);
        put16(out, 0x0800);
        put16(out, 8);
        put16(out, dosTime);
        put16(out, dosDate);
        put32(out, c.crc);
        put32(out, c.compressed);
        put32(out, c.size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0); // extra
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        // The upper half holds the Unix mode: a regular file, rw-r--r--.
        put32(out, 0100644u << 16);
        put32(out, c.offset);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    const std::uint32_t centralSize = checked32(out.size() - centralOffset);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The count is written twice: entries on this disk and entries in total, equal in a
    // single-part archive.
    put16(out, static_cast<std::uint32_t>(entries_.size()));
    put16(out, static_cast<std::uint32_t>(entries_.size()));
    put32(out, centralSize);
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

} // namespace tw
