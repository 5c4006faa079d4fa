#include "features/security/data/notarise/AnchoringBody.h"

#include "core/crypto/Bytes.h"
#include "core/crypto/Encoding.h"
#include "core/files/TempFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tw {
namespace {

constexpr std::size_t kFilePiece = 3 << 20; // a multiple of 3: base64 pieces join without padding

// Standard padded base64 of `data`, appended to `out`; large inputs are
// encoded on several threads (the archive can be hundreds of MiB).
void appendBase64(std::string& out, std::span<const std::uint8_t> data) {
    const std::size_t start = out.size();
    out.resize(start + base64Size(data.size()));
    char* dest = out.data() + start;
    const auto encode = [&](std::size_t from, std::size_t to) { // byte offsets, from a multiple of 3
        base64EncodeInto(data.data() + from, to - from, dest + from / 3 * 4);
    };
    constexpr std::size_t kPiece = 3 * (1 << 20);
    const std::size_t pieces = (data.size() + kPiece - 1) / kPiece;
    const unsigned threads = static_cast<unsigned>(
        std::min<std::size_t>(pieces, std::max(1u, std::thread::hardware_concurrency())));
    if (threads <= 1) {
        encode(0, data.size());
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t p = next++; p < pieces; p = next++) {
            encode(p * kPiece, std::min(data.size(), (p + 1) * kPiece));
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}

// The anchoring body, `head` + base64 of the archive file + `tail`, encoded
// a piece at a time while it is sent: straight into the sender's buffer
// when it has room for whole groups, through `pending_` otherwise.
class StreamedAnchoringBody {
public:
    StreamedAnchoringBody(std::string head, int file, std::uint64_t fileSize, std::string tail)
        : head_(std::move(head)), tail_(std::move(tail)), file_(file), fileSize_(fileSize) {}

    std::uint64_t size() const { return head_.size() + (fileSize_ + 2) / 3 * 4 + tail_.size(); }

    std::size_t read(char* out, std::size_t max) {
        std::size_t done = 0;
        while (done < max) {
            if (at_ == pending_.size()) {
                pending_.clear();
                at_ = 0;
                if (stage_ == 1 && fileAt_ < fileSize_ && max - done >= 4) {
                    done += encodeInto(out + done, max - done);
                    continue;
                }
                if (!refill()) break;
            }
            const std::size_t n = std::min(max - done, pending_.size() - at_);
            std::memcpy(out + done, pending_.data() + at_, n);
            at_ += n;
            done += n;
        }
        return done;
    }

private:
    // Whole groups of the archive into `out` (room for at least one).
    std::size_t encodeInto(char* out, std::size_t room) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({room / 4 * 3, kFilePiece, fileSize_ - fileAt_}));
        piece_.resize(n);
        if (readAt(file_, piece_.data(), n, fileAt_) != n) throw std::runtime_error("the archive file was cut short");
        fileAt_ += n;
        base64EncodeInto(piece_.data(), n, out);
        return base64Size(n);
    }

    bool refill() {
        if (stage_ == 0) {
            pending_ = head_;
            stage_ = 1;
        } else if (stage_ == 1 && fileAt_ < fileSize_) {
            // Less room than one group: encode it aside.
            pending_.resize(4);
            encodeInto(pending_.data(), 4);
        } else if (stage_ == 1) {
            pending_ = tail_;
            stage_ = 2;
        }
        return !pending_.empty();
    }

    std::string head_;
    std::string tail_;
    int file_;
    std::uint64_t fileSize_;
    std::uint64_t fileAt_ = 0;
    int stage_ = 0;
    Bytes piece_;
    std::string pending_;
    std::size_t at_ = 0;
};

} // namespace

void setAnchoringBody(net::BackendRequestInput& input, int file, std::uint64_t fileSize,
                      const nlohmann::ordered_json& rest, std::uint64_t inMemoryLimit) {
    // The archive goes in first; base64 needs no escaping, so the body is
    // spliced rather than built as one huge JSON value.
    const std::string head = "{\"fileBytesB64\":\"";
    const std::string restText = rest.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string tail = rest.empty() ? std::string("\"}") : "\"," + restText.substr(1);
    if (fileSize <= inMemoryLimit) {
        Bytes bytes(static_cast<std::size_t>(fileSize));
        if (readAt(file, bytes.data(), bytes.size(), 0) != bytes.size()) {
            throw std::runtime_error("the archive file was cut short");
        }
        std::string body;
        body.reserve((bytes.size() + 2) / 3 * 4 + head.size() + tail.size());
        body += head;
        appendBase64(body, bytes);
        body += tail;
        input.jsonBody = std::move(body);
        input.jsonBodyStream.reset();
        return;
    }
    auto streamed = std::make_shared<StreamedAnchoringBody>(head, file, fileSize, tail);
    input.jsonBody.clear();
    input.jsonBodyStream = std::make_shared<net::HttpBodyStream>();
    input.jsonBodyStream->size = streamed->size();
    input.jsonBodyStream->read = [streamed](char* out, std::size_t max) { return streamed->read(out, max); };
}

} // namespace tw
