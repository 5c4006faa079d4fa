/*
 * Seals notarisation archives with AES-256-GCM under an Argon2id key and opens them again, in
 * memory, from file to file, or straight from a ZIP as it is produced. A sealed file is header,
 * nonce, tag, ciphertext, and the header is authenticated as additional data; input without that
 * header is read as the legacy layout, which starts at the nonce and takes its key from a fixed
 * salt. The ZIP path feeds StreamSealer, whose workers encrypt segments while one thread writes
 * them, and the tag is filled in last. The QFuture methods run the synchronous ones in the
 * background on arguments they own.
 */
#include "features/security/data/archive/ArchiveCryptoService.h"

#include "core/async/Background.h"
#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "features/security/data/archive/SegmentedGcm.h"

#include <fcntl.h>
#include <zip.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tw {
namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'W', 'A', 'R'};
constexpr std::size_t kEnvelopeOverhead = kAesGcmNonceSize + kAesGcmTagSize; // 28

std::span<const std::uint8_t> utf8(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The limits are inclusive. Passes and lanes are single bytes in the header, so a 0 can be read
// from a file and has to be refused here along with values that are too large.
bool withinBounds(const ArchiveHeaderV2& h) {
    return h.kdfId == ArchiveCryptoService::kKdfArgon2id && h.memoryKiB >= ArchiveCryptoService::kMinMemoryKiB &&
           h.memoryKiB <= ArchiveCryptoService::kMaxMemoryKiB && h.passes >= 1 &&
           h.passes <= ArchiveCryptoService::kMaxPasses && h.lanes >= 1 && h.lanes <= ArchiveCryptoService::kMaxLanes;
}

// nonce | tag | ciphertext, decrypted under `aad`.
Bytes openSealed(const SecretBytes& key, std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> aad) {
    // Exactly 28 bytes is let through as an empty ciphertext. With 27 or fewer, the first and
    // subspan calls below would reach past the end of the span, which is undefined behaviour.
    if (sealed.size() < kEnvelopeOverhead) {
        throw ArchiveDataError();
    }
    const auto nonce = sealed.first(kAesGcmNonceSize);
    const auto tag = sealed.subspan(kAesGcmNonceSize, kAesGcmTagSize);
    const auto cipher = sealed.subspan(kEnvelopeOverhead);
    Bytes plain(cipher.size());
    aes256GcmDecryptInto(key.bytes(), nonce, aad, cipher, tag, plain);
    return plain;
}

// Streaming holds two buffers of at most 4 MiB, one plain and one cipher, so memory use does not
// grow with the archive.
constexpr std::size_t kStreamPiece = 4 << 20;

// Owns the descriptor for one scope. When open fails the constructor throws, so the destructor
// never runs on -1; copying is deleted because two copies would close the same descriptor twice.
struct OpenFile {
    int fd = -1;
    explicit OpenFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
    }
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// The first bytes of a file: enough for any version-2 header.
Bytes headOf(int fd) {
    Bytes head(ArchiveCryptoService::kFixedHeaderSize + ArchiveCryptoService::kMaxSaltSize);
    // Shrinks the buffer to what was really read, so that a short file fails the size checks of
    // tryParseHeaderV2 instead of being parsed with zero padding.
    head.resize(readAt(fd, head.data(), head.size(), 0));
    return head;
}

// nonce | tag | ciphertext at `offset` of `in`, decrypted under `aad` into a
// temporary file that is handed over only once the tag verifies.
TempFile openSealedFile(const SecretBytes& key, int in, std::uint64_t offset, std::span<const std::uint8_t> aad,
                        const std::filesystem::path& dir) {
    const off_t end = ::lseek(in, 0, SEEK_END);
    if (end < 0) throw std::system_error(errno, std::generic_category(), "seek");
    const std::uint64_t total = static_cast<std::uint64_t>(end);
    // The offset is 0 for a legacy file and the header's length otherwise. With a 29-byte header,
    // nonce and tag take bytes 29 to 56 and the ciphertext starts at 57; a file of 57 bytes
    // therefore holds an empty plaintext and one of 56 is refused.
    if (total < offset + kEnvelopeOverhead) throw ArchiveDataError();
    std::uint8_t nonceAndTag[kEnvelopeOverhead];
    if (readAt(in, nonceAndTag, kEnvelopeOverhead, offset) != kEnvelopeOverhead) throw ArchiveDataError();
    Aes256GcmStream gcm(Aes256GcmStream::Mode::Decrypt, key.bytes(), {nonceAndTag, kAesGcmNonceSize}, aad);
    TempFile plain = TempFile::create(dir);
    SecretBytes piece(std::min<std::uint64_t>(kStreamPiece, total));
    Bytes cipher(piece.size());
    std::uint64_t at = offset + kEnvelopeOverhead;
    std::uint64_t written = 0;
    while (at < total) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(cipher.size(), total - at));
        // The size was taken once at the top, so a file that shrinks in the meantime ends up here
        // as a short read.
        if (readAt(in, cipher.data(), n, at) != n) throw ArchiveDataError();
        gcm.update({cipher.data(), n}, {piece.data(), n});
        writeAt(plain.fd(), piece.data(), n, written);
        at += n;
        written += n;
    }
    // Everything written to the temporary file up to this point is unverified plaintext. The tag
    // can be checked only after the last piece, so the return has to stay behind this call.
    gcm.finishDecrypt({nonceAndTag + kAesGcmNonceSize, kAesGcmTagSize});
    return plain;
}

// Passwords handed to a worker are copies: wipe them however the work ends.
struct WipeOnExit {
    // A reference, so that the string captured by the task is wiped and not yet another copy. This
    // is why the lambdas that use it are mutable.
    std::string& text;
    ~WipeOnExit() { secureWipe(text); }
};

// The hash of a file read 1 MiB at a time into a buffer that stays in the
// cache: measured here, faster than 4 MiB reads, a mapping, or reading ahead
// on another thread (whose buffers reach the hashing core from farther away).
constexpr std::size_t kHashPiece = 1 << 20;

std::string sha256HexOf(int fd, std::uint64_t size) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256Hasher hasher;
    Bytes piece(static_cast<std::size_t>(std::min<std::uint64_t>(kHashPiece, size)));
    for (std::uint64_t at = 0; at < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
        // The expected size comes from the caller; a file that ends sooner is an error, since the
        // hash of a shorter file would look just as valid.
        if (readAt(fd, piece.data(), n, at) != n) throw std::runtime_error("the encrypted archive was cut short");
        hasher.update(piece.data(), n);
        at += n;
    }
    const Sha256Digest digest = hasher.finish();
    return hexEncode(digest.data(), digest.size());
}

// Receives the plain ZIP in order and encrypts it in segments on a pool of
// threads, each written at its place in the file. A segment that holds a
// local header not yet filled in waits for it (one per entry at most).
class StreamSealer {
public:
    StreamSealer(const SegmentedGcm& gcm, int fd, std::uint64_t base) : gcm_(gcm), fd_(fd), base_(base) {
        const unsigned hardware = std::max(2u, std::thread::hardware_concurrency());
        // Half the hardware threads, between 2 and 8. With 16 threads this gives 8 workers and 12
        // segments in flight, about 24 MiB of plaintext; when the thread count is unknown (0), it
        // gives 2 workers and 6 segments.
        const unsigned workers = std::clamp(hardware / 2, 2u, 8u);
        // A segment counts from its dispatch until it is written: plaintext
        // and ciphertext of at most this many are held at once.
        maxInFlight_ = workers + 4;
        for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
        writer_ = std::thread([this] { writeOut(); });
    }
    // Also runs when the ZIP writer throws halfway. Workers are joined before the writer because
    // they feed it: they first empty the queue, and the writer leaves once nothing is in flight or
    // a failure has been recorded.
    ~StreamSealer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wakeAll();
        for (auto& t : workers_) t.join();
        writer_.join();
    }
    StreamSealer(const StreamSealer&) = delete;
    StreamSealer& operator=(const StreamSealer&) = delete;

    void append(Bytes data, bool provisional) {
        // An empty piece would have the same offset as the piece after it, and provisional_ is
        // keyed by offset.
        if (data.empty()) return;
        // The offset is the position in the plain ZIP, so pieces must be appended in ZIP order. A
        // provisional piece is also indexed by that offset, where patch looks for it later.
        auto piece = std::make_shared<Piece>(Piece{std::move(data), appended_, provisional});
        appended_ += piece->bytes.size();
        if (provisional) provisional_[piece->offset] = piece;
        open_.push_back(std::move(piece));
        while (appended_ - cut_ >= kSegment) cut(kSegment);
    }

    // Fills in a provisional piece as a whole: offset and length must both match what was
    // appended. Changing the bytes without the lock works because a segment that touches a
    // provisional piece stays in held_, out of the workers' reach, until the flag is cleared.
    void patch(std::uint64_t offset, const Bytes& data) {
        const auto it = provisional_.find(offset);
        if (it == provisional_.end() || it->second->bytes.size() != data.size()) {
            throw std::logic_error("ZIP patch outside a provisional piece");
        }
        std::copy(data.begin(), data.end(), it->second->bytes.begin());
        it->second->provisional = false;
        provisional_.erase(it);
        // One piece can lie across two segments, and one segment can wait for several pieces, so
        // each held segment is tested again. Those still waiting for another header stay.
        for (auto seg = held_.begin(); seg != held_.end();) {
            if (ready(*seg)) {
                dispatch(std::move(*seg));
                seg = held_.erase(seg);
            } else {
                ++seg;
            }
        }
    }

    // Waits for every segment; the tag of `size` bytes of plaintext.
    SegmentedGcm::Block finish(std::uint64_t size) {
        // The ZIP writer's own total must agree with the bytes received, because the caller
        // derives the size of the sealed file from that total.
        if (size != appended_) throw std::logic_error("the ZIP's size differs from what it handed over");
        // Whatever is left becomes the last segment, the only one that may be shorter than
        // kSegment. A 5 MiB ZIP gives two segments of 2 MiB during append and one of 1 MiB here.
        if (appended_ > cut_) cut(static_cast<std::size_t>(appended_ - cut_));
        if (!held_.empty()) throw std::logic_error("a ZIP header was never filled in");
        std::unique_lock lock(mutex_);
        // inFlight_ falls to 0 only after the last write, so on return the ciphertext is in the
        // file and every share is set.
        room_.wait(lock, [&] { return failure_ || inFlight_ == 0; });
        if (failure_) std::rethrow_exception(failure_);
        return gcm_.tag(shares_, size);
    }

private:
    // 2 MiB a task: few tasks, and a worker's segment stays in its cache.
    static constexpr std::size_t kSegment = 2 << 20;
    struct Piece {
        Bytes bytes;
        std::uint64_t offset = 0;
        bool provisional = false;
    };
    // start and size are positions in the plain ZIP; index is the segment's slot in shares_. The
    // pieces are shared with open_ and with neighbouring segments, so each one lives until its
    // last user lets go.
    struct Segment {
        std::uint64_t start = 0;
        std::size_t size = 0;
        std::size_t index = 0;
        std::vector<std::shared_ptr<Piece>> pieces;
    };

    // Each waiter has its own condition: a wake-up goes to the one thread
    // that can act on it (a crowd woken on every segment costs dearly on a
    // loaded machine). Failures and the end wake everyone.
    void wakeAll() {
        work_.notify_all();
        write_.notify_all();
        room_.notify_all();
    }

    // Called from cut and patch only, so the provisional flags are read and changed on the ZIP's
    // thread alone and need no lock.
    static bool ready(const Segment& s) {
        return std::none_of(s.pieces.begin(), s.pieces.end(), [](const auto& p) { return p->provisional; });
    }

    // Takes the next n bytes as a segment without copying them. Pieces that end inside the segment
    // leave open_, while one that runs past its end stays at the front, because the next segment
    // needs the rest of it.
    void cut(std::size_t n) {
        Segment seg{cut_, n, segments_++, {}};
        const std::uint64_t end = cut_ + n;
        for (const auto& p : open_) {
            if (p->offset >= end) break;
            seg.pieces.push_back(p);
        }
        while (!open_.empty() && open_.front()->offset + open_.front()->bytes.size() <= end) open_.pop_front();
        cut_ = end;
        if (ready(seg)) {
            dispatch(std::move(seg));
        } else {
            // Later segments can overtake a held one. That is harmless, since each segment carries
            // its own position in the file and its own slot for the share.
            held_.push_back(std::move(seg));
        }
    }

    // Blocks the ZIP's thread while maxInFlight_ segments are unfinished, which keeps a fast ZIP
    // writer from piling up data. A failure on another thread is rethrown here, so that it stops
    // the ZIP early instead of surfacing only in finish.
    void dispatch(Segment seg) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return failure_ || inFlight_ < maxInFlight_; });
        if (failure_) std::rethrow_exception(failure_);
        // Segments may arrive out of order: if index 5 is dispatched while 3 is held, the vector
        // grows to 6 and slot 3 is filled later. Growing happens under the lock because workers
        // store their shares in the same vector.
        if (shares_.size() <= seg.index) shares_.resize(seg.index + 1);
        ++inFlight_;
        queue_.push_back(std::move(seg));
        work_.notify_one();
    }

    void work() {
        for (;;) {
            Segment seg;
            Bytes out;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                // Stopping is not enough to leave: segments already queued are still taken, so
                // that inFlight_ can come down to 0, the state the writer waits for when it is
                // stopping.
                if (queue_.empty()) return;
                seg = std::move(queue_.front());
                queue_.pop_front();
                if (!spare_.empty()) {
                    out = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            SegmentedGcm::Share share;
            // Errors are carried out of the try block as a value, because an exception that leaves
            // a thread's function ends the whole program.
            std::exception_ptr error;
            try {
                std::vector<ByteView> views;
                for (const auto& p : seg.pieces) {
                    // Clips each piece to this segment. A piece of 200,000 bytes at offset
                    // 2,000,000 crosses the boundary at 2,097,152: the first segment takes 97,152
                    // bytes of it, and the second the remaining 102,848.
                    const std::uint64_t from = std::max(p->offset, seg.start);
                    const std::uint64_t to = std::min(p->offset + p->bytes.size(), seg.start + seg.size);
                    views.emplace_back(p->bytes.data() + (from - p->offset), static_cast<std::size_t>(to - from));
                }
                out.resize(seg.size);
                share = gcm_.encrypt(seg.start, views, out);
            } catch (...) {
                error = std::current_exception();
            }
            // Lets go of the plaintext before taking the lock, so that freeing memory does not
            // hold up the other threads.
            seg.pieces.clear();
            std::lock_guard lock(mutex_);
            shares_[seg.index] = share;
            if (error) {
                // The first failure is kept and later ones are dropped. A failed segment never
                // reaches the writer, so it has to be taken off inFlight_ here; for the others the
                // writer does that after the write.
                if (!failure_) failure_ = error;
                --inFlight_;
                wakeAll();
            } else {
                written_.push_back({seg.start, std::move(out)});
                write_.notify_one();
            }
        }
    }

    // One thread writes: writes to one file from several threads queue on
    // its lock and spin there.
    void writeOut() {
        for (;;) {
            std::pair<std::uint64_t, Bytes> next;
            {
                std::unique_lock lock(mutex_);
                write_.wait(lock, [&] { return !written_.empty() || (stopping_ && inFlight_ == 0) || failure_; });
                // Returns only once written_ is empty, so segments already encrypted are still
                // written after a stop or a failure.
                if (written_.empty()) {
                    if (failure_ || stopping_) return;
                    continue;
                }
                next = std::move(written_.front());
                written_.pop_front();
            }
            std::exception_ptr error;
            try {
                // first is the segment's start in the plain ZIP. GCM ciphertext is as long as its
                // plaintext, so adding base_ gives its exact place and segments can be written in
                // any order.
                writeAt(fd_, next.second.data(), next.second.size(), base_ + next.first);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            --inFlight_;
            // The buffer goes back to the workers, which saves allocating a new one for each
            // segment.
            spare_.push_back(std::move(next.second));
            if (error && !failure_) failure_ = error;
            if (error) {
                wakeAll();
            } else {
                room_.notify_one();
            }
        }
    }

    // Held by reference, so the caller's SegmentedGcm must outlive the sealer and its threads.
    const SegmentedGcm& gcm_;
    const int fd_;
    // Where the ciphertext begins in the file, after header, nonce and tag.
    const std::uint64_t base_;
    // The ZIP's thread only.
    std::deque<std::shared_ptr<Piece>> open_;
    std::map<std::uint64_t, std::shared_ptr<Piece>> provisional_;
    std::vector<Segment> held_;
    std::uint64_t appended_ = 0;
    std::uint64_t cut_ = 0;
    std::size_t segments_ = 0;
    // Shared with the workers.
    std::mutex mutex_;
    std::condition_variable work_;  // the workers: a segment queued
    std::condition_variable write_; // the writer: a segment encrypted
    std::condition_variable room_;  // the ZIP's thread: a segment written
    std::deque<Segment> queue_;
    std::deque<std::pair<std::uint64_t, Bytes>> written_; // encrypted, to be written
    std::vector<Bytes> spare_;
    std::vector<SegmentedGcm::Share> shares_;
    std::size_t inFlight_ = 0;
    std::size_t maxInFlight_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread writer_;
};

} // namespace

const std::array<std::uint8_t, 16>& ArchiveCryptoService::v1LegacySalt() {
    // "TarnwickLegacyV1": chosen once for the first archive format, never to change.
    static const std::array<std::uint8_t, 16> salt = {0x54, 0x61, 0x72, 0x6e, 0x77, 0x69, 0x63, 0x6b,
                                                      0x4c, 0x65, 0x67, 0x61, 0x63, 0x79, 0x56, 0x31};
    return salt;
}

// Three outcomes: a header, nothing when the magic or version does not match (callers then take
// the legacy path), or an exception when they match but the salt length is out of range or the
// file ends inside the salt. The Argon2id settings are returned as read; deriveArchiveKeySync is
// what checks them.
std::optional<ArchiveHeaderV2> ArchiveCryptoService::tryParseHeaderV2(std::span<const std::uint8_t> file) {
    if (file.size() < kFixedHeaderSize || !std::equal(std::begin(kMagic), std::end(kMagic), file.begin()) ||
        file[4] != kVersion) {
        return std::nullopt;
    }
    const std::size_t saltSize = file[12];
    if (saltSize < kMinSaltSize || saltSize > kMaxSaltSize || file.size() < kFixedHeaderSize + saltSize) {
        throw ArchiveFormatError(kSaltError);
    }
    ArchiveHeaderV2 h;
    // The exact bytes are kept because they serve as additional data on decryption, and their
    // length tells where the nonce starts.
    h.bytes.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(kFixedHeaderSize + saltSize));
    h.kdfId = file[5];
    // Big-endian: the bytes 00 01 00 00 give 65536 KiB, that is 64 MiB.
    h.memoryKiB = (std::uint32_t{file[6]} << 24) | (std::uint32_t{file[7]} << 16) | (std::uint32_t{file[8]} << 8) |
                  std::uint32_t{file[9]};
    h.passes = file[10];
    h.lanes = file[11];
    h.salt.assign(h.bytes.begin() + kFixedHeaderSize, h.bytes.end());
    return h;
}

// Records kWriteParams next to the salt, so a file stays readable if those settings change later.
// The order of the fields must match the offsets that tryParseHeaderV2 reads: settings from byte
// 5, salt length at byte 12.
Bytes ArchiveCryptoService::buildHeaderV2(std::span<const std::uint8_t> salt) {
    if (salt.size() < kMinSaltSize || salt.size() > kMaxSaltSize) {
        throw ArchiveFormatError(kSaltError);
    }
    const std::uint32_t m = kWriteParams.memoryKiB;
    const std::array<std::uint8_t, kFixedHeaderSize> fixed = {kMagic[0],
                                                              kMagic[1],
                                                              kMagic[2],
                                                              kMagic[3],
                                                              kVersion,
                                                              kKdfArgon2id,
                                                              static_cast<std::uint8_t>(m >> 24),
                                                              static_cast<std::uint8_t>(m >> 16),
                                                              static_cast<std::uint8_t>(m >> 8),
                                                              static_cast<std::uint8_t>(m),
                                                              static_cast<std::uint8_t>(kWriteParams.passes),
                                                              static_cast<std::uint8_t>(kWriteParams.lanes),
                                                              static_cast<std::uint8_t>(salt.size())};
    Bytes header(fixed.size() + salt.size());
    std::copy(fixed.begin(), fixed.end(), header.begin());
    std::copy(salt.begin(), salt.end(), header.begin() + static_cast<std::ptrdiff_t>(fixed.size()));
    return header;
}

EncryptedPayload ArchiveCryptoService::encryptArchiveWithPasswordSync(const std::string& password,
                                                                      std::span<const std::uint8_t> plaintext) {
    const Bytes salt = secureRandomBytes(kSaltSize);
    const Bytes header = buildHeaderV2(salt);
    const SecretBytes key = argon2id(utf8(password), salt, kWriteParams);

    // One allocation for the whole file; the ciphertext is written in place.
    EncryptedPayload payload;
    payload.file.resize(header.size() + kEnvelopeOverhead + plaintext.size());
    std::span<std::uint8_t> out(payload.file);
    std::copy(header.begin(), header.end(), out.begin());
    const auto nonce = out.subspan(header.size(), kAesGcmNonceSize);
    secureRandomFill(nonce.data(), nonce.size());
    // The header goes in as additional data, so altering the stored salt or settings makes
    // decryption fail. The nonce has to be filled in before this call, which reads it from its
    // place in the file.
    aes256GcmEncryptInto(key.bytes(), nonce, header, plaintext, out.subspan(header.size() + kEnvelopeOverhead),
                         out.subspan(header.size() + kAesGcmNonceSize, kAesGcmTagSize));
    const Sha256Digest digest = sha256(payload.file);
    payload.fileHash = hexEncode(digest.data(), digest.size());
    return payload;
}

// Needs no more than the start of the file, which is why the file-based variant passes only the
// bytes from headOf. Without a version-2 header, the key comes from the fixed salt and
// kLegacyParams.
SecretBytes ArchiveCryptoService::deriveArchiveKeySync(std::span<const std::uint8_t> file,
                                                       const std::string& password) {
    const auto header = tryParseHeaderV2(file);
    if (!header) {
        return deriveKeySync(password, v1LegacySalt());
    }
    // Checked before Argon2id allocates what the header asks for.
    if (!withinBounds(*header)) {
        throw ArchiveFormatError(kBoundsError);
    }
    return argon2id(utf8(password), header->salt, Argon2idParams{header->passes, header->memoryKiB, header->lanes});
}

Bytes ArchiveCryptoService::decryptArchiveSync(const SecretBytes& key, std::span<const std::uint8_t> file) {
    const auto header = tryParseHeaderV2(file);
    if (!header) {
        return decryptZipSync(key, file);
    }
    // The key must come from the same file's header, as deriveArchiveKeySync produces it; the
    // settings are not looked at again here.
    return openSealed(key, file.subspan(header->bytes.size()), header->bytes);
}

// The legacy layout has no header, so the nonce is at byte 0 and there is no additional data.
Bytes ArchiveCryptoService::decryptZipSync(const SecretBytes& key, std::span<const std::uint8_t> legacyFile) {
    return openSealed(key, legacyFile, {});
}

SecretBytes ArchiveCryptoService::deriveKeySync(const std::string& password, std::span<const std::uint8_t> salt) {
    return argon2id(utf8(password), salt, kLegacyParams);
}

Bytes ArchiveCryptoService::decryptArchiveWithPasswordSync(std::span<const std::uint8_t> file,
                                                           const std::string& password) {
    // The first error is the one reported whenever the second attempt fails too, since it belongs
    // to the format the file appears to have.
    std::exception_ptr first;
    try {
        const SecretBytes key = deriveArchiveKeySync(file, password);
        return decryptArchiveSync(key, file);
    } catch (...) {
        first = std::current_exception();
    }
    std::optional<ArchiveHeaderV2> header;
    try {
        header = tryParseHeaderV2(file);
    } catch (...) {
        std::rethrow_exception(first);
    }
    // Without a header the first attempt was already the legacy one, and repeating it would only
    // cost another key derivation.
    if (!header) {
        std::rethrow_exception(first);
    }
    // A legacy file may begin with bytes that look like a version-2 header.
    try {
        // A wrong password on a version-2 file also ends up here, so it takes two Argon2id runs
        // before the error is reported.
        const SecretBytes legacyKey = deriveKeySync(password, v1LegacySalt());
        return decryptZipSync(legacyKey, file);
    } catch (...) {
        std::rethrow_exception(first);
    }
}

// Needs outFd open for reading as well as writing, because the hash is taken from the finished
// file. The file is not truncated here, so it should start out empty: bytes beyond the returned
// size would not be covered by the hash.
EncryptedFileInfo ArchiveCryptoService::encryptArchiveFileWithPasswordSync(const std::string& password, int plainFd,
                                                                         std::uint64_t plainSize, int outFd) {
    const Bytes salt = secureRandomBytes(kSaltSize);
    const Bytes header = buildHeaderV2(salt);
    const SecretBytes key = argon2id(utf8(password), salt, kWriteParams);
    Bytes nonce = secureRandomBytes(kAesGcmNonceSize);

    Bytes start = header;
    start.insert(start.end(), nonce.begin(), nonce.end());
    // With a 29-byte header, the nonce is at 29, the tag at 41 and the ciphertext at 57. From the
    // resize below on, start.size() is the ciphertext's offset.
    const std::uint64_t tagAt = start.size();
    start.resize(start.size() + kAesGcmTagSize); // the tag's place, filled in at the end
    writeAt(outFd, start.data(), start.size(), 0);

    Aes256GcmStream gcm(Aes256GcmStream::Mode::Encrypt, key.bytes(), nonce, header);
    SecretBytes plain(static_cast<std::size_t>(std::min<std::uint64_t>(kStreamPiece, plainSize)));
    Bytes cipher(plain.size());
    std::uint64_t done = 0;
    while (done < plainSize) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(plain.size(), plainSize - done));
        if (readAt(plainFd, plain.data(), n, done) != n) throw std::runtime_error("the plain archive is shorter than expected");
        gcm.update({plain.data(), n}, {cipher.data(), n});
        writeAt(outFd, cipher.data(), n, start.size() + done);
        done += n;
    }
    std::uint8_t tag[kAesGcmTagSize];
    gcm.finishEncrypt(tag);
    writeAt(outFd, tag, sizeof tag, tagAt);

    EncryptedFileInfo info;
    info.size = start.size() + plainSize;
    // Hashed by reading the file back: the tag precedes the ciphertext but is known only after it,
    // so a running hash could not take the bytes in file order.
    info.fileHash = sha256HexOf(outFd, info.size);
    return info;
}

EncryptedFileInfo ArchiveCryptoService::encryptZipToFileWithPasswordSync(const std::string& password,
                                                                        const NotarisationZipWriter& zip, int outFd,
                                                                        SealTimes* times) {
    const auto started = std::chrono::steady_clock::now();
    const Bytes salt = secureRandomBytes(kSaltSize);
    const SecretBytes key = argon2id(utf8(password), salt, kWriteParams);
    if (times) times->key = std::chrono::steady_clock::now() - started;
    return encryptZipToFileSync(key, salt, secureRandomBytes(kAesGcmNonceSize), zip, outFd, times);
}

// The key must have been derived from this same salt with kWriteParams, because the header written
// here says so and readers derive theirs from it. The nonce must be kAesGcmNonceSize bytes long
// and must not be used twice with one key, a basic rule of GCM.
EncryptedFileInfo ArchiveCryptoService::encryptZipToFileSync(const SecretBytes& key, std::span<const std::uint8_t> salt,
                                                             std::span<const std::uint8_t> nonce,
                                                             const NotarisationZipWriter& zip, int outFd,
                                                             SealTimes* times) {
    auto started = std::chrono::steady_clock::now();
    const Bytes header = buildHeaderV2(salt);
    Bytes start = header;
    start.insert(start.end(), nonce.begin(), nonce.end());
    const std::uint64_t tagAt = start.size();
    start.resize(start.size() + kAesGcmTagSize); // the tag's place, filled in at the end
    writeAt(outFd, start.data(), start.size(), 0);

    const SegmentedGcm gcm(key.bytes(), nonce, header);
    std::uint64_t plainSize = 0;
    SegmentedGcm::Block tag{};
    {
        // The inner scope joins the sealer's threads before the tag is written and the file is
        // hashed. Since gcm is declared outside it, it outlives those threads even when an
        // exception is thrown.
        StreamSealer sealer(gcm, outFd, start.size());
        plainSize = zip.encodeTo(NotarisationZipWriter::Sink{
            [&](Bytes data, bool provisional) { sealer.append(std::move(data), provisional); },
            [&](std::uint64_t offset, const Bytes& data) { sealer.patch(offset, data); }});
        tag = sealer.finish(plainSize);
    }
    writeAt(outFd, tag.data(), tag.size(), tagAt);
    auto now = std::chrono::steady_clock::now();
    if (times) times->seal = now - started;
    started = now;

    EncryptedFileInfo info;
    info.size = start.size() + plainSize;
    info.fileHash = sha256HexOf(outFd, info.size);
    if (times) times->hash = std::chrono::steady_clock::now() - started;
    return info;
}

std::string ArchiveCryptoService::sha256HexOfFile(int fd, std::uint64_t size) { return sha256HexOf(fd, size); }

SecretBytes ArchiveCryptoService::deriveArchiveKeyFromFileSync(const std::filesystem::path& file,
                                                               const std::string& password) {
    const OpenFile in(file);
    return deriveArchiveKeySync(headOf(in.fd), password);
}

TempFile ArchiveCryptoService::decryptArchiveFileSync(const SecretBytes& key, const std::filesystem::path& file,
                                                      const std::filesystem::path& dir) {
    const OpenFile in(file);
    const auto header = tryParseHeaderV2(headOf(in.fd));
    // The same split as in decryptArchiveSync: offset 0 and no additional data for legacy files,
    // otherwise the header's length and bytes.
    if (!header) return openSealedFile(key, in.fd, 0, {}, dir);
    return openSealedFile(key, in.fd, header->bytes.size(), header->bytes, dir);
}

// Follows decryptArchiveWithPasswordSync step by step, so the two should be changed together. Each
// step opens the file anew, and a failure to reopen it also reports the first error.
TempFile ArchiveCryptoService::decryptArchiveFileWithPasswordSync(const std::filesystem::path& file,
                                                                  const std::string& password,
                                                                  const std::filesystem::path& dir) {
    std::exception_ptr first;
    try {
        const SecretBytes key = deriveArchiveKeyFromFileSync(file, password);
        return decryptArchiveFileSync(key, file, dir);
    } catch (...) {
        first = std::current_exception();
    }
    std::optional<ArchiveHeaderV2> header;
    try {
        const OpenFile in(file);
        header = tryParseHeaderV2(headOf(in.fd));
    } catch (...) {
        std::rethrow_exception(first);
    }
    if (!header) std::rethrow_exception(first);
    try {
        const SecretBytes legacyKey = deriveKeySync(password, v1LegacySalt());
        const OpenFile in(file);
        return openSealedFile(legacyKey, in.fd, 0, {}, dir);
    } catch (...) {
        std::rethrow_exception(first);
    }
}

Bytes ArchiveCryptoService::createProofEnvelopeSync(std::span<const std::uint8_t> file,
                                                    const nlohmann::ordered_json& manifest,
                                                    const std::optional<std::string>& tsSignatureB64) {
    ZipWriter zip;
    zip.add(kEnvelopeArchiveName, Bytes(file.begin(), file.end()));
    // An empty token counts as no token, so the envelope then holds two entries; text that is not
    // base64 is refused instead of being left out.
    if (tsSignatureB64 && !tsSignatureB64->empty()) {
        auto token = base64Decode(*tsSignatureB64);
        if (!token) {
            throw ArchiveFormatError("Jeton d'horodatage invalide (base64).");
        }
        zip.add(kEnvelopeTokenName, std::move(*token));
    }
    zip.add(kEnvelopeManifestName, toBytes(manifest.dump()));
    return zip.encode();
}

TempFile ArchiveCryptoService::createProofEnvelopeFileSync(const std::filesystem::path& archive,
                                                          const nlohmann::ordered_json& manifest,
                                                          const std::optional<std::string>& tsSignatureB64,
                                                          const std::filesystem::path& dir) {
    // token and manifestText are declared before the ZIP is opened and must live until zip_close:
    // libzip does not copy these buffers and reads them only then. The same goes for the archive,
    // which must stay in place and unchanged until the close.
    std::optional<Bytes> token;
    if (tsSignatureB64 && !tsSignatureB64->empty()) {
        token = base64Decode(*tsSignatureB64);
        if (!token) throw ArchiveFormatError("Jeton d'horodatage invalide (base64).");
    }
    const std::string manifestText = manifest.dump();
    TempFile out = TempFile::create(dir);
    int code = 0;
    zip_t* za = zip_open(out.path().c_str(), ZIP_TRUNCATE, &code);
    if (za == nullptr) {
        // A failed zip_open returns no handle to ask for an error text, so the bare code is turned
        // into one through a temporary zip_error_t.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipError("ZIP: " + text);
    }
    const std::time_t mtime = std::time(nullptr);
    auto add = [&](const char* name, zip_source_t* source, zip_int32_t method) {
        if (source == nullptr) return false;
        const zip_int64_t index = zip_file_add(za, name, source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // libzip takes over the source only when zip_file_add succeeds; after a failure it
            // still belongs to the caller. After a success, freeing it here would be a double
            // free.
            zip_source_free(source);
            return false;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        return zip_set_file_compression(za, i, method, 0) == 0 && zip_file_set_mtime(za, i, mtime, 0) == 0;
    };
    // The same entries, in the same order, as the in-memory envelope.
    const bool added =
        add(kEnvelopeArchiveName, zip_source_file(za, archive.c_str(), 0, -1), ZIP_CM_STORE) &&
        (!token || add(kEnvelopeTokenName, zip_source_buffer(za, token->data(), token->size(), 0), ZIP_CM_DEFLATE)) &&
        add(kEnvelopeManifestName, zip_source_buffer(za, manifestText.data(), manifestText.size(), 0), ZIP_CM_DEFLATE);
    if (!added || zip_close(za) != 0) {
        // A failed zip_close leaves the handle open, so it still has to be discarded. The message
        // is copied first because it belongs to that handle.
        const std::string text = zip_strerror(za);
        zip_discard(za);
        throw ZipError("ZIP: " + text);
    }
    return out;
}

// Like the other QFuture methods, takes its arguments by value and moves them into the task, so
// the caller's own objects may be gone before the work runs.
QFuture<EncryptedPayload> ArchiveCryptoService::encryptArchiveWithPassword(std::string password,
                                                                           Bytes plaintext) const {
    return runInBackground([password = std::move(password), plaintext = std::move(plaintext)]() mutable {
        WipeOnExit wipe{password};
        return encryptArchiveWithPasswordSync(password, plaintext);
    });
}

QFuture<SecretBytes> ArchiveCryptoService::deriveArchiveKey(Bytes file, std::string password) const {
    return runInBackground([file = std::move(file), password = std::move(password)]() mutable {
        WipeOnExit wipe{password};
        return deriveArchiveKeySync(file, password);
    });
}

QFuture<Bytes> ArchiveCryptoService::decryptArchive(SecretBytes key, Bytes file) const {
    return runInBackground([key = std::move(key), file = std::move(file)] { return decryptArchiveSync(key, file); });
}

QFuture<Bytes> ArchiveCryptoService::decryptArchiveWithPassword(Bytes file, std::string password) const {
    return runInBackground([file = std::move(file), password = std::move(password)]() mutable {
        WipeOnExit wipe{password};
        return decryptArchiveWithPasswordSync(file, password);
    });
}

QFuture<Bytes> ArchiveCryptoService::decryptZip(SecretBytes key, Bytes legacyFile) const {
    return runInBackground(
        [key = std::move(key), file = std::move(legacyFile)] { return decryptZipSync(key, file); });
}

// Uses kLegacyParams whatever salt is given; deriveArchiveKey is the one that follows a file's
// header.
QFuture<SecretBytes> ArchiveCryptoService::deriveKey(std::string password, Bytes salt) const {
    return runInBackground([password = std::move(password), salt = std::move(salt)]() mutable {
        WipeOnExit wipe{password};
        return deriveKeySync(password, salt);
    });
}

QFuture<Bytes> ArchiveCryptoService::createProofEnvelope(Bytes file, nlohmann::ordered_json manifest,
                                                         std::optional<std::string> tsSignatureB64) const {
    return runInBackground([file = std::move(file), manifest = std::move(manifest),
                            token = std::move(tsSignatureB64)] { return createProofEnvelopeSync(file, manifest, token); });
}

QFuture<DecodedZip> ArchiveCryptoService::decodeZipIsolated(Bytes zip) {
    return runInBackground([zip = std::move(zip)] { return decodeZip(zip); });
}

} // namespace tw
