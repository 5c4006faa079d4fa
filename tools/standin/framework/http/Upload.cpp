#include "framework/http/Upload.h"

#include "core/files/TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tw::standin {
namespace {

constexpr std::size_t kFlush = 1 << 20;  // decoded bytes gathered before a write
constexpr std::size_t kSlice = 64 << 10; // text decoded at a time
constexpr std::size_t kBlock = 1 << 20;  // body handed over to the decoding thread at a time
constexpr std::size_t kQueued = 4;       // blocks waiting for it at most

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
        fd_ = ::dup(named.fd());
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "dup");
    }
}

SpooledFile::~SpooledFile() {
    if (fd_ >= 0) ::close(fd_);
}

void SpooledFile::append(const std::uint8_t* data, std::size_t size) {
    writeAt(fd_, data, size, size_);
    size_ += size;
}

std::size_t SpooledFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t max) const {
    return readAt(fd_, out, max, offset);
}

// ---------------------------------------------------------------------------

bool Base64Stream::group(const unsigned char* c, std::uint8_t*& out) {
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
    if (c[2] == '=' && c[3] == '=' && (b & 15) == 0) {
        *out++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
        return true;
    }
    if (d2 <= 63 && c[3] == '=' && (d2 & 3) == 0) {
        const std::uint32_t v = a << 18 | b << 12 | d2 << 6;
        *out++ = static_cast<std::uint8_t>(v >> 16);
        *out++ = static_cast<std::uint8_t>(v >> 8);
        return true;
    }
    return false;
}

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
    for (; end - p >= 4; p += 4) {
        const std::uint32_t high = pairs[p[0] | p[1] << 8], low = pairs[p[2] | p[3] << 8];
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
    return static_cast<std::size_t>(out - start);
}

bool Base64Stream::finish() { return !failed_ && carried_ == 0; }

// ---------------------------------------------------------------------------

UploadBody::UploadBody(std::string member) : member_(std::move(member)), prefix_("{\"" + member_ + "\":\"") {}

UploadBody::~UploadBody() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        blocks_.clear();
    }
    changed_.notify_all();
    worker_.join();
}

void UploadBody::append(const char* data, std::size_t size) {
    size_ += size;
    bodyHasher_.update(reinterpret_cast<const std::uint8_t*>(data), size);
    if (whole_) whole_->append(data, size);
    if (start_ == Start::pending) {
        const std::size_t seen = whole_->size();
        const std::size_t compared = std::min(seen, prefix_.size());
        if (whole_->compare(0, compared, prefix_, 0, compared) != 0) {
            start_ = Start::other;
        } else if (seen >= prefix_.size()) {
            start_ = Start::leading;
            leading_ = true;
            file_ = std::make_shared<SpooledFile>();
            decoded_.resize(kFlush + Base64Stream::maxOutput(kSlice));
            worker_ = std::thread([this] { work(); });
            const std::size_t used = size - (seen - prefix_.size());
            data += used;
            size -= used;
        }
    }
    if (start_ != Start::leading) return;
    // A long text is not kept: the log shows its length only.
    if (whole_ && textLong_) whole_.reset();
    pending_.append(data, size);
    if (pending_.size() >= kBlock) handOver();
}

void UploadBody::handOver() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return blocks_.size() < kQueued || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    blocks_.push_back(std::move(pending_));
    pending_ = std::string();
    pending_.reserve(kBlock + 4096);
    changed_.notify_all();
}

// Decoding, hashing and writing run beside the reading of the next pieces.
void UploadBody::work() {
    for (;;) {
        std::string block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !blocks_.empty() || closed_; });
            if (blocks_.empty()) return;
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        changed_.notify_all();
        try {
            if (stage_ == Stage::rest) {
                restText_.append(block);
            } else {
                text(block.data(), block.size());
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        if (textSize_ > kKeptText) textLong_ = true;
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
        if (stage_ != Stage::text) break;
        std::size_t run = size;
        if (const void* quote = std::memchr(data, '"', run)) run = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
        if (const void* slash = std::memchr(data, '\\', run)) run = static_cast<std::size_t>(static_cast<const char*>(slash) - data);
        textSize_ += run;
        decode({data, run});
        data += run;
        size -= run;
        if (size == 0) break;
        if (*data == '"') {
            stage_ = Stage::rest;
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
    decode({&plain, 1});
}

void UploadBody::decode(std::string_view chars) {
    while (!chars.empty() && textValid_) {
        const std::string_view slice = chars.substr(0, kSlice);
        chars.remove_prefix(slice.size());
        decodedSize_ += decoder_.feed(slice, decoded_.data() + decodedSize_);
        if (decodedSize_ >= kFlush) flushDecoded();
    }
}

void UploadBody::flushDecoded() {
    if (decodedSize_ == 0) return;
    fileHasher_.update(decoded_.data(), decodedSize_);
    file_->append(decoded_.data(), decodedSize_);
    decodedSize_ = 0;
}

void UploadBody::finish() {
    digest_ = bodyHasher_.finish();
    if (!leading_) return;
    if (!pending_.empty()) handOver();
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    worker_.join();
    if (failure_) std::rethrow_exception(failure_);
    if (textSize_ > kKeptText) whole_.reset();
    if (stage_ != Stage::rest) return; // the text never closed
    flushDecoded();
    fileDigest_ = fileHasher_.finish();
    if (!textValid_ || !decoder_.finish()) file_.reset();
    decoded_ = {};

    // What follows the text, read as the members of an object.
    const auto first = restText_.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return;
    std::string members;
    if (restText_[first] == '}') {
        members = "{" + restText_.substr(first);
    } else if (restText_[first] == ',') {
        members = "{" + restText_.substr(first + 1);
    } else {
        return;
    }
    auto parsed = nlohmann::json::parse(members, nullptr, false);
    if (!parsed.is_object()) return;
    rest_ = std::move(parsed);
    wellFormed_ = true;
}

} // namespace tw::standin
