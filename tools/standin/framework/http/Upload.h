#pragma once

#include "core/crypto/hash/Sha256.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tw::standin {

// A file with no name in the temporary folder: it goes with its last holder,
// or with the process however that ends. Throws std::system_error.
class SpooledFile {
public:
    SpooledFile();
    ~SpooledFile();
    SpooledFile(const SpooledFile&) = delete;
    SpooledFile& operator=(const SpooledFile&) = delete;

    void append(const std::uint8_t* data, std::size_t size);
    std::uint64_t size() const { return size_; }
    // Up to `max` bytes from `offset`; fewer only at the end.
    std::size_t read(std::uint64_t offset, std::uint8_t* out, std::size_t max) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Strict standard base64 with padding, as base64Decode, taken a piece at a
// time: the same texts are accepted and decode to the same bytes.
class Base64Stream {
public:
    // Decodes what it can of `text` into `out`, which has room for
    // maxOutput(text.size()) bytes; returns how many it wrote. After a fault
    // the rest is ignored.
    std::size_t feed(std::string_view text, std::uint8_t* out);
    static constexpr std::size_t maxOutput(std::size_t textSize) { return (textSize + 4) / 4 * 3; }
    // True when everything fed was one well-formed text.
    bool finish();

private:
    // One group of four characters; false on a fault.
    bool group(const unsigned char* c, std::uint8_t*& out);
    unsigned char carry_[4] = {};
    std::size_t carried_ = 0;
    bool ended_ = false; // a padded group came: nothing may follow
    bool failed_ = false;
};

// A request body taken as it arrives rather than held, for uploads of
// hundreds of MiB: a JSON object whose first member (`member`) is a base64
// text has that text decoded into a SpooledFile and hashed on the way, and
// its other members kept as JSON. A body of any other shape, and one whose
// text is short, is also kept whole, so that it can be read as before.
class UploadBody {
public:
    explicit UploadBody(std::string member);
    ~UploadBody();
    UploadBody(const UploadBody&) = delete;
    UploadBody& operator=(const UploadBody&) = delete;

    // The body's bytes in order; meanwhile other threads hash the body,
    // decode the archive and write it. Both throw std::system_error when
    // the file cannot take the archive.
    void append(const char* data, std::size_t size);
    void finish();

    const std::string& member() const { return member_; }
    std::uint64_t size() const { return size_; }
    const Sha256Digest& digest() const { return digest_; }
    // The raw body, when kept (see above).
    const std::optional<std::string>& whole() const { return whole_; }

    // The body starts with the member's text: what follows is about it.
    bool leading() const { return leading_; }
    // The text was closed and the rest of the body is JSON members.
    bool wellFormed() const { return wellFormed_; }
    std::uint64_t textSize() const { return textSize_; }
    // The other members (an object) when well formed.
    const nlohmann::json& rest() const { return rest_; }
    // The decoded text, or null when it is not strict base64.
    std::shared_ptr<const SpooledFile> file() const { return file_; }
    const Sha256Digest& fileDigest() const { return fileDigest_; }

    static constexpr std::size_t kKeptText = 1 << 20;

private:
    enum class Start { pending, leading, other };
    enum class Stage { text, escape, rest, broken };
    // A bounded queue between two of the threads below.
    template <typename T>
    class Pipe {
    public:
        explicit Pipe(std::size_t capacity) : capacity_(capacity) {}
        // False once stopped: the item is dropped.
        bool push(T item);
        // Empty at the end (closed and drained) or once stopped.
        std::optional<T> pop();
        void close();
        void stop();

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        std::deque<T> items_;
        std::size_t capacity_;
        bool closed_ = false;
        bool stopped_ = false;
    };
    using Block = std::shared_ptr<const std::string>;
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };
    using Decoded = std::shared_ptr<const Chunk>;

    void handOver();
    void startWorkers();
    void stopWorkers();
    void joinWorkers();
    void fail();
    void hashBody();
    void decodeText();
    void hashFile();
    void writeFile();
    void text(const char* data, std::size_t size);
    void escape(char c);
    void decode(std::string_view chars);
    void flushDecoded();

    // The appending thread's.
    std::string member_;
    std::string prefix_;
    Start start_ = Start::pending;
    std::optional<std::string> whole_ = std::string();
    std::string pending_;
    std::uint64_t size_ = 0;
    bool leading_ = false;
    // The hashing thread's while it runs.
    Sha256Hasher bodyHasher_;
    Sha256Digest digest_{};
    std::atomic<bool> textLong_ = false;

    // Reading, hashing the body, decoding, hashing the file and writing it
    // each run on a thread of their own, handing pieces on through bounded
    // queues.
    Pipe<Block> toHash_;
    Pipe<Block> toDecode_;
    Pipe<Decoded> toHashFile_;
    Pipe<Decoded> toWrite_;
    std::mutex failureMutex_;
    std::exception_ptr failure_;
    std::atomic<bool> failed_ = false;
    std::vector<std::thread> workers_;

    // The decoding thread's, until it is joined.
    Stage stage_ = Stage::text;
    std::string escape_;
    std::string restText_;
    std::uint64_t textSize_ = 0;
    Base64Stream decoder_;
    bool textValid_ = true;
    Chunk decoded_;
    // The file hashing and writing threads', until they are joined.
    Sha256Hasher fileHasher_;
    std::shared_ptr<SpooledFile> file_;

    // Made by finish().
    bool wellFormed_ = false;
    Sha256Digest fileDigest_{};
    nlohmann::json rest_;
};

} // namespace tw::standin
