/*
 * Takes a request body in pieces and, when it opens with the expected member, decodes that
 * member's base64 text into an unnamed file while hashing both the body and the decoded bytes. The
 * caller's thread runs append, which matches the opening bytes, starts four threads and hands
 * blocks to two of them: one hashes the body, the other decodes. The decoder passes chunks on to
 * the last two, which hash and write the file. Bounded queues slow the caller down when a thread
 * lags, and a failure in any thread stops them all. finish closes the queues and joins the
 * threads, and only after it may the results be read.
 */
#include "framework/http/Upload.h"

#include "core/files/TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tw::standin {
namespace {

// Each queue holds at most kQueued pieces of about 1 MiB: some 16 MiB in
// flight at most (bench/standin measures it), whatever the size of the body.
constexpr std::size_t kFlush = 1 << 20;  // decoded bytes gathered before a write
// Also sets how far decoded_ can pass kFlush, since the size is checked only between slices.
constexpr std::size_t kSlice = 64 << 10; // text decoded at a time
// A slice starts with at most kFlush - 1 bytes gathered and adds at most (65536 + 4) / 4 * 3 =
// 49155, so the buffer can't overflow.
constexpr std::size_t kDecoded = kFlush + Base64Stream::maxOutput(kSlice);
// A threshold, not a limit: a single append of 5 MiB is handed over as one block of at least that
// size.
constexpr std::size_t kBlock = 1 << 20;  // body handed over at a time
constexpr std::size_t kQueued = 4;       // pieces waiting in each queue at most

// Value of each character, 'A' 0 to '/' 63, and 0xFF for all others, '=' included. Callers test
// for "above 63".
constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(0xFF);
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}();

// The 12 bits of every pair of characters, or 0xFFFF when either is not of
// the alphabet: half the lookups of one per character.
const std::array<std::uint16_t, 65536>& pairValues() {
    // Built once, on first use; the language makes other threads wait for it. The first character
    // is the low byte of the index and the second the high byte, which feed must match. "QU" gives
    // 16 << 6 | 20 = 1044.
    static const auto table = [] {
        auto t = std::make_unique<std::array<std::uint16_t, 65536>>();
        for (std::size_t i = 0; i < t->size(); ++i) {
            const std::uint8_t a = kValues[i & 0xFF], b = kValues[i >> 8];
            (*t)[i] = a > 63 || b > 63 ? 0xFFFF : static_cast<std::uint16_t>(a << 6 | b);
        }
        return t;
    }();
    return *table;
}

#if defined(__x86_64__)
// 32 characters to 24 bytes when all are of the alphabet; false (nothing
// written) otherwise, for the careful path to deal with.
// Signed compares: bytes from 0x80 are negative and match no range.
__attribute__((target("avx2"))) inline __m256i within(__m256i c, char low, char high) {
    // The compare is strictly "greater", so each bound is moved out by one to include low and high
    // themselves.
    return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(low - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), c));
}

__attribute__((target("avx2"))) bool decode32(const unsigned char* in, std::uint8_t* out) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i upper = within(c, 'A', 'Z');
    const __m256i lower = within(c, 'a', 'z');
    const __m256i digit = within(c, '0', '9');
    const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
    const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
    const __m256i valid = _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(digit, _mm256_or_si256(plus, slash)));
    // The mask has one bit per byte, so -1 means that all 32 are of the alphabet. A single '=' is
    // enough to refuse the block.
    if (_mm256_movemask_epi8(valid) != -1) return false;
    // What each kind of character is away from its value.
    __m256i shift = _mm256_and_si256(upper, _mm256_set1_epi8(-'A'));
    shift = _mm256_or_si256(shift, _mm256_and_si256(lower, _mm256_set1_epi8(26 - 'a')));
    shift = _mm256_or_si256(shift, _mm256_and_si256(digit, _mm256_set1_epi8(52 - '0')));
    shift = _mm256_or_si256(shift, _mm256_and_si256(plus, _mm256_set1_epi8(62 - '+')));
    shift = _mm256_or_si256(shift, _mm256_and_si256(slash, _mm256_set1_epi8(63 - '/')));
    // A character belongs to one kind at most, so the ORs above never mix two shifts. 'b' is 98
    // and its shift 26 - 97 = -71, which gives 27.
    const __m256i values = _mm256_add_epi8(c, shift);
    // Pairs of 6 bits to 12, pairs of 12 to 24 (value a<<18|b<<12|c<<6|d in each 32 bits)...
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    // The multipliers are 64 and 1 for the pairs, then 4096 and 1. "QUJD" has the values 16, 20,
    // 9, 3: the pairs are 1044 and 579, and 1044 * 4096 + 579 = 0x414243, the bytes of "ABC".
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    // ... then its three bytes, high first, packed at the start of each half ...
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i packed = _mm256_shuffle_epi8(groups, order);
    // ... and the two halves side by side.
    const __m256i bytes = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    // 16 bytes and then 8: exactly 24 are written, so the output needs no spare room past
    // maxOutput.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
    return true;
}

// Must be asked before decode32 is called, as a processor without AVX2 can't run it.
bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#else
// On other platforms feed uses the pair table alone.
bool decode32(const unsigned char*, std::uint8_t*) { return false; }
bool haveAvx2() { return false; }
#endif

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

SpooledFile::SpooledFile() {
    const std::string dir = std::filesystem::temp_directory_path().string();
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // File systems without unnamed files: a named one, unlinked at once.
        TempFile named = TempFile::create(dir);
        // The duplicate is this object's own descriptor, which the destructor closes; it keeps the
        // data reachable once the name is gone.
        fd_ = ::dup(named.fd());
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "dup");
    }
}

SpooledFile::~SpooledFile() {
    if (fd_ >= 0) ::close(fd_);
}

void SpooledFile::append(const std::uint8_t* data, std::size_t size) {
    // Writes at an explicit offset rather than at the file's position, so reads never disturb
    // where the next piece goes. size_ grows only after the write has returned.
    writeAt(fd_, data, size, size_);
    size_ += size;
}

std::size_t SpooledFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t max) const {
    return readAt(fd_, out, max, offset);
}

// ---------------------------------------------------------------------------

bool Base64Stream::group(const unsigned char* c, std::uint8_t*& out) {
    // '=' and foreign characters give 0xFF here. The first two of a group must be real characters,
    // and after a padded group nothing more is accepted.
    const std::uint32_t a = kValues[c[0]], b = kValues[c[1]], d2 = kValues[c[2]], d3 = kValues[c[3]];
    if (ended_ || a > 63 || b > 63) return false;
    if (d2 <= 63 && d3 <= 63) {
        const std::uint32_t v = a << 18 | b << 12 | d2 << 6 | d3;
        *out++ = static_cast<std::uint8_t>(v >> 16);
        *out++ = static_cast<std::uint8_t>(v >> 8);
        *out++ = static_cast<std::uint8_t>(v);
        return true;
    }
    // Padding ends the text; the bits it leaves over must be zero, so that
    // every text has one decoding only.
    ended_ = true;
    // One byte is left. "QQ==" has 16 and 16, which give 16 << 2 | 16 >> 4 = 65, 'A'. "QR==" is
    // refused, as 17 leaves a bit over.
    if (c[2] == '=' && c[3] == '=' && (b & 15) == 0) {
        *out++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
        return true;
    }
    // Two bytes are left. "QUI=" gives "AB": its third value, 8, has its two low bits clear.
    if (d2 <= 63 && c[3] == '=' && (d2 & 3) == 0) {
        const std::uint32_t v = a << 18 | b << 12 | d2 << 6;
        *out++ = static_cast<std::uint8_t>(v >> 16);
        *out++ = static_cast<std::uint8_t>(v >> 8);
        return true;
    }
    return false;
}

// Pieces may be cut anywhere: up to three characters wait in carry_ for the next call. "QUJ"
// writes nothing, and "DQUI=" after it first completes "ABC" and then adds "AB". Those waiting
// characters are why maxOutput adds 4 to the size.
std::size_t Base64Stream::feed(std::string_view text, std::uint8_t* out) {
    if (failed_) return 0;
    std::uint8_t* const start = out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (carried_ > 0 && carried_ < 4 && p < end) carry_[carried_++] = *p++;
    if (carried_ == 4) {
        carried_ = 0;
        if (!group(carry_, out)) {
            failed_ = true;
            return static_cast<std::size_t>(out - start);
        }
    }
    const auto& pairs = pairValues();
    const bool wide = haveAvx2();
    for (; end - p >= 4; p += 4) {
        // Runs of plain characters 32 at a time; a group with padding or a
        // fault goes the careful way below.
        while (wide && !ended_ && end - p >= 32 && decode32(p, out)) {
            p += 32;
            out += 24;
        }
        // The wide loop may have left fewer than four characters since the loop condition was
        // tested, and the lookups below read four.
        if (end - p < 4) break;
        const std::uint32_t high = pairs[p[0] | p[1] << 8], low = pairs[p[2] | p[3] << 8];
        // Valid pairs are at most 0xFFF, so the top bit is set only by the 0xFFFF mark. Padding
        // sets it too and is sorted out by group.
        if (((high | low) & 0x8000) == 0 && !ended_) {
            const std::uint32_t v = high << 12 | low;
            out[0] = static_cast<std::uint8_t>(v >> 16);
            out[1] = static_cast<std::uint8_t>(v >> 8);
            out[2] = static_cast<std::uint8_t>(v);
            out += 3;
        } else if (!group(p, out)) {
            failed_ = true;
            return static_cast<std::size_t>(out - start);
        }
    }
    while (p < end) carry_[carried_++] = *p++;
    // No more than three characters can be left over, and carry_ is empty whenever there are any,
    // so it can't overflow.
    return static_cast<std::size_t>(out - start);
}

// Characters still waiting mean that the length was not a multiple of four. An empty text passes.
bool Base64Stream::finish() { return !failed_ && carried_ == 0; }

// ---------------------------------------------------------------------------

template <typename T>
bool UploadBody::Pipe<T>::push(T item) {
    std::unique_lock lock(mutex_);
    // A full queue makes the producer wait, which is what bounds the memory in use.
    changed_.wait(lock, [&] { return items_.size() < capacity_ || stopped_; });
    if (stopped_) return false;
    items_.push_back(std::move(item));
    // Producers and consumers wait on the same condition variable, so all are woken: waking one
    // could pick a thread that still can't go on.
    changed_.notify_all();
    return true;
}

template <typename T>
std::optional<T> UploadBody::Pipe<T>::pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty() || closed_ || stopped_; });
    // After close, the items still queued are handed out before the end is reported; after stop,
    // nothing more is.
    if (stopped_ || items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    changed_.notify_all();
    return item;
}

// Called by the producing side when it has no more to give; the consumer drains the queue and then
// ends.
template <typename T>
void UploadBody::Pipe<T>::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

// Frees what is queued and wakes both sides, so no thread stays blocked in push or pop. May be
// called repeatedly.
template <typename T>
void UploadBody::Pipe<T>::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    items_.clear();
    changed_.notify_all();
}

// member_ is declared before prefix_ and so is already set when prefix_ is built from it. The name
// goes in unescaped and without blanks, so only a body that opens with exactly these bytes counts
// as leading.
UploadBody::UploadBody(std::string member)
    : member_(std::move(member)), prefix_("{\"" + member_ + "\":\""), toHash_(kQueued), toDecode_(kQueued),
      toHashFile_(kQueued), toWrite_(kQueued) {}

// The queues are stopped first, as threads waiting in pop would otherwise never end and the join
// would hang. After finish both calls find nothing left to do.
UploadBody::~UploadBody() {
    stopWorkers();
    joinWorkers();
}

void UploadBody::append(const char* data, std::size_t size) {
    size_ += size;
    if (whole_) whole_->append(data, size);
    if (start_ == Start::pending) {
        const std::size_t seen = whole_->size();
        const std::size_t compared = std::min(seen, prefix_.size());
        // Compares only what has come so far, so an opening split over several pieces is still
        // recognised.
        if (whole_->compare(0, compared, prefix_, 0, compared) != 0) {
            start_ = Start::other;
        } else if (seen < prefix_.size()) {
            // Too early to tell. No thread runs yet, so the piece is hashed here; later branches
            // then hash only their own piece.
            bodyHasher_.update(reinterpret_cast<const std::uint8_t*>(data), size);
            return;
        } else {
            start_ = Start::leading;
            leading_ = true;
            // The part of this piece that completes the prefix. With a prefix of 6 bytes, 4 seen
            // before and a piece of 10, seen is 14 and used is 10 - (14 - 6) = 2; the other 8 go
            // through the queues.
            const std::size_t used = size - (seen - prefix_.size());
            bodyHasher_.update(reinterpret_cast<const std::uint8_t*>(data), used);
            data += used;
            size -= used;
            file_ = std::make_shared<SpooledFile>();
            // Must come after the prefix is hashed and file_ is made: from here on bodyHasher_ and
            // file_ belong to the threads.
            startWorkers();
        }
    }
    if (start_ != Start::leading) {
        bodyHasher_.update(reinterpret_cast<const std::uint8_t*>(data), size);
        return;
    }
    // A long text is not kept: the log shows its length only.
    if (whole_ && textLong_) whole_.reset();
    pending_.append(data, size);
    if (pending_.size() >= kBlock) handOver();
}

void UploadBody::startWorkers() {
    // The extra 64 KiB lets an append of up to that size cross the threshold without reallocating.
    pending_.reserve(kBlock + (64 << 10));
    workers_.emplace_back([this] { hashBody(); });
    workers_.emplace_back([this] { decodeText(); });
    workers_.emplace_back([this] { hashFile(); });
    workers_.emplace_back([this] { writeFile(); });
}

void UploadBody::stopWorkers() {
    toHash_.stop();
    toDecode_.stop();
    toHashFile_.stop();
    toWrite_.stop();
}

void UploadBody::joinWorkers() {
    for (std::thread& worker : workers_) {
        // Skips threads already joined, since the destructor calls this again after finish.
        if (worker.joinable()) worker.join();
    }
}

// The first failure of any thread stops them all; the reading thread
// rethrows it.
void UploadBody::fail() {
    {
        std::lock_guard lock(failureMutex_);
        // Needs a catch block around the call for current_exception to find anything. The failure
        // is stored before the queues stop, so that handOver finds the cause when its push is
        // refused.
        if (!failure_) failure_ = std::current_exception();
    }
    failed_ = true;
    stopWorkers();
}

void UploadBody::handOver() {
    // The hashing and decoding threads share one read-only block, which is freed when the last of
    // them lets go.
    auto block = std::make_shared<const std::string>(std::move(pending_));
    // A moved-from string has no promised content, so it is set anew before it is filled again.
    pending_ = std::string();
    pending_.reserve(kBlock + (64 << 10));
    if (!toHash_.push(block) || !toDecode_.push(std::move(block))) {
        std::lock_guard lock(failureMutex_);
        if (failure_) std::rethrow_exception(failure_);
        throw std::runtime_error("the upload was stopped");
    }
}

void UploadBody::hashBody() {
    try {
        // A single thread takes the blocks in the order pushed, as the digest requires.
        while (const auto block = toHash_.pop()) {
            bodyHasher_.update(reinterpret_cast<const std::uint8_t*>((*block)->data()), (*block)->size());
        }
    } catch (...) {
        fail();
    }
}

void UploadBody::decodeText() {
    try {
        while (const auto block = toDecode_.pop()) {
            const std::string& piece = **block;
            if (stage_ == Stage::rest) {
                restText_.append(piece);
            } else {
                text(piece.data(), piece.size());
            }
            // Tells the appending thread to drop whole_. That string is not this thread's to
            // touch, hence the atomic flag.
            if (textSize_ > kKeptText) textLong_ = true;
        }
        // The last chunk is usually below kFlush and would otherwise be lost. It is passed on only
        // if the text was closed.
        if (stage_ == Stage::rest && !failed_) flushDecoded();
    } catch (...) {
        fail();
    }
    // Done after a failure or a broken text as well: without it the two file threads would wait
    // forever and finish could not join them.
    toHashFile_.close();
    toWrite_.close();
}

void UploadBody::hashFile() {
    try {
        while (const auto chunk = toHashFile_.pop()) fileHasher_.update((*chunk)->bytes.get(), (*chunk)->size);
    } catch (...) {
        fail();
    }
}

void UploadBody::writeFile() {
    try {
        while (const auto chunk = toWrite_.pop()) file_->append((*chunk)->bytes.get(), (*chunk)->size);
    } catch (...) {
        // An error from the file, such as a full disk, reaches the caller through the next
        // handOver or finish.
        fail();
    }
}

void UploadBody::text(const char* data, std::size_t size) {
    while (size > 0) {
        if (stage_ == Stage::escape) {
            ++textSize_;
            escape(*data++);
            --size;
            continue;
        }
        // After a bad escape the remaining text is ignored, but decodeText still empties its
        // queue, so append doesn't block.
        if (stage_ != Stage::text) break;
        std::size_t run = size;
        // Finds the nearest quote or backslash: the second search covers only the part before the
        // quote. Everything up to there is plain and is decoded in one go.
        if (const void* quote = std::memchr(data, '"', run)) run = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
        if (const void* slash = std::memchr(data, '\\', run)) run = static_cast<std::size_t>(static_cast<const char*>(slash) - data);
        textSize_ += run;
        decode({data, run});
        data += run;
        size -= run;
        if (size == 0) break;
        if (*data == '"') {
            stage_ = Stage::rest;
            // Keeps what follows the quote in this piece; decodeText adds later pieces unparsed.
            restText_.append(data + 1, size - 1);
            return;
        }
        ++textSize_;
        escape_ = "\\";
        stage_ = Stage::escape;
        ++data;
        --size;
    }
}

// JSON escapes inside the text: base64 needs none, but a writer may still
// escape "/" (or anything) and the text stays the same.
void UploadBody::escape(char c) {
    // Grows by one character per call, with the backslash already in it, so an escape may be split
    // between two pieces.
    escape_ += c;
    const char kind = escape_[1];
    char plain = 0;
    if (escape_.size() == 2 && kind == 'u') return;
    if (escape_.size() == 2) {
        static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
        const auto at = kFrom.find(kind);
        if (at == std::string_view::npos) {
            stage_ = Stage::broken;
            return;
        }
        plain = kTo[at];
    } else if (escape_.size() < 6) {
        if (hexDigit(c) < 0) stage_ = Stage::broken;
        return;
    } else {
        int code = 0;
        for (std::size_t i = 2; i < 6; ++i) code = code * 16 + hexDigit(escape_[i]);
        if (code >= 0x80) {
            // Not a base64 character, whatever it is.
            textValid_ = false;
            stage_ = Stage::text;
            return;
        }
        plain = static_cast<char>(code);
    }
    stage_ = Stage::text;
    // Goes through the same decoder as plain runs, so \/ counts as '/', while \n becomes a line
    // break, which the decoder refuses.
    decode({&plain, 1});
}

void UploadBody::decode(std::string_view chars) {
    while (!chars.empty() && textValid_) {
        // flushDecoded gives the buffer away, so a new one is made when the next text comes. Its
        // bytes are left unset, as feed writes them before they are used.
        if (!decoded_.bytes) decoded_.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kDecoded);
        const std::string_view slice = chars.substr(0, kSlice);
        chars.remove_prefix(slice.size());
        decoded_.size += decoder_.feed(slice, decoded_.bytes.get() + decoded_.size);
        if (decoded_.size >= kFlush) flushDecoded();
    }
}

void UploadBody::flushDecoded() {
    if (decoded_.size == 0) return;
    // Leaves decoded_ empty and moves the buffer without copying it; the hashing and writing
    // threads then share the chunk.
    auto chunk = std::make_shared<const Chunk>(std::exchange(decoded_, Chunk{}));
    if (toHashFile_.push(chunk)) toWrite_.push(std::move(chunk));
}

// To be called once, after the last append. The queues are closed before the join, so that the
// threads finish what is queued and then end.
void UploadBody::finish() {
    // Also covers a body that ended within the prefix. No threads were started, so the digest is
    // complete already.
    if (!leading_) {
        digest_ = bodyHasher_.finish();
        return;
    }
    if (!pending_.empty()) handOver();
    toHash_.close();
    toDecode_.close();
    joinWorkers();
    if (failure_) std::rethrow_exception(failure_);
    digest_ = bodyHasher_.finish();
    // Repeats the test in append, as the decoder may have passed the limit only after the last
    // append had looked.
    if (textSize_ > kKeptText) whole_.reset();
    if (stage_ != Stage::rest) return; // the text never closed
    fileDigest_ = fileHasher_.finish();
    // fileDigest_ is set even then, over the bytes decoded before the fault, so test file() for
    // null before using it.
    if (!textValid_ || !decoder_.finish()) file_.reset();

    // What follows the text, read as the members of an object.
    const auto first = restText_.find_first_not_of(" \t\r\n");
    // The body ended right after the text, without its closing brace, so wellFormed_ stays false.
    if (first == std::string::npos) return;
    std::string members;
    if (restText_[first] == '}') {
        members = "{" + restText_.substr(first);
    } else if (restText_[first] == ',') {
        // The comma is swapped for an opening brace: ,"b":1} is read as {"b":1}. A lone } above
        // becomes {}, an object without members.
        members = "{" + restText_.substr(first + 1);
    } else {
        return;
    }
    // Parses without exceptions; anything after the closing brace other than blanks makes it fail,
    // and the body then counts as not well formed.
    auto parsed = nlohmann::json::parse(members, nullptr, false);
    if (!parsed.is_object()) return;
    rest_ = std::move(parsed);
    wellFormed_ = true;
}

} // namespace tw::standin
