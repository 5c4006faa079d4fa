/*
 * Defines the byte buffer type, its conversions to and from text, and a holder for secrets that
 * clears its memory on destruction. SecretBytes relies on secureWipe both in its destructor and
 * before a move assignment gives up the old buffer.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

using Bytes = std::vector<std::uint8_t>;

// Bytes are copied one for one, with no check of the text encoding.
inline Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string toString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Overwrites memory that held a secret, in a way the optimiser keeps.
void secureWipe(void* data, std::size_t size);
inline void secureWipe(Bytes& bytes) { secureWipe(bytes.data(), bytes.size()); }
inline void secureWipe(std::string& text) { secureWipe(text.data(), text.size()); }

// A byte buffer that wipes itself when it goes out of scope.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    // Move the buffer in: a caller that passes an lvalue keeps its own copy, which this class does
    // not wipe.
    explicit SecretBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
    SecretBytes(const SecretBytes&) = default;
    SecretBytes& operator=(const SecretBytes&) = default;
    // Moving takes over the other's allocation, so no second copy of the secret arises.
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        // Without this test a self-move would wipe the secret it is meant to keep.
        if (this != &other) {
            // The old contents must be cleared first, since the assignment below releases their
            // memory.
            secureWipe(bytes_);
            bytes_ = std::move(other.bytes_);
        }
        return *this;
    }
    ~SecretBytes() { secureWipe(bytes_); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

} // namespace tw
