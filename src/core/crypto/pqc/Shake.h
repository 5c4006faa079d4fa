#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace tw::pqc {

// SHAKE128/SHAKE256 output stream over OpenSSL. OpenSSL 3.0 can finish an XOF only
// once, so the stream computes a generous prefix at once and, on the rare call that
// runs past it, recomputes a longer prefix from its (short) input.
class ShakeStream {
public:
    enum class Kind { Shake128, Shake256 };

    ShakeStream(Kind kind, std::initializer_list<std::span<const std::uint8_t>> input, std::size_t initialBytes);
    ~ShakeStream();
    ShakeStream(const ShakeStream&) = delete;
    ShakeStream& operator=(const ShakeStream&) = delete;

    std::uint8_t next() {
        if (pos_ == buffer_.size()) {
            grow();
        }
        return buffer_[pos_++];
    }
    void read(std::uint8_t* out, std::size_t size);

    // Bytes still available without recomputing.
    std::size_t available() const { return buffer_.size() - pos_; }

private:
    void grow();
    void fill(std::size_t size);

    Kind kind_;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
};

// One-shot SHAKE: writes `outSize` bytes of the XOF of the concatenated inputs.
void shake(ShakeStream::Kind kind, std::initializer_list<std::span<const std::uint8_t>> input, std::uint8_t* out,
           std::size_t outSize);

} // namespace tw::pqc
