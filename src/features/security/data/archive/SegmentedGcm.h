#pragma once

#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/Bytes.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct evp_cipher_st;

namespace tw {

// AES-256-GCM (12-byte nonce) whose ciphertext is made in segments, on as
// many threads as the caller likes, in any order; the tag is the one a single
// pass over the whole plaintext gives. GHASH is linear: each segment's share
// is hashed on its own and moved to its place by a power of H at the end.
class SegmentedGcm {
public:
    using Block = std::array<std::uint8_t, 16>;
    // What a segment adds to GHASH, before it is moved to its place.
    struct Share {
        Block value{};
        std::uint64_t blocks = 0;
    };

    SegmentedGcm(ByteView key, ByteView nonce, ByteView aad);
    ~SegmentedGcm();
    SegmentedGcm(const SegmentedGcm&) = delete;
    SegmentedGcm& operator=(const SegmentedGcm&) = delete;

    // Encrypts the plaintext at `offset` (a multiple of 16) given as the
    // concatenation of `pieces` into `out` (their total length). Only the
    // last segment of the plaintext may end off a block boundary.
    // Thread-safe.
    Share encrypt(std::uint64_t offset, std::span<const ByteView> pieces, MutableByteView out) const;
    // The tag of `size` bytes of plaintext from the shares of all its
    // segments, in the order of their offsets.
    Block tag(std::span<const Share> shares, std::uint64_t size) const;

    static constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32; // GCM's own limit

private:
    Share hashShare(ByteView data) const;
    evp_cipher_st* gcm_ = nullptr;
    evp_cipher_st* ctr_ = nullptr;
    Bytes key_;
    Bytes nonce_;
    Block h_{};       // E(K, 0)
    Block maskJ0_{};  // E(K, nonce || 1)
    Share aadShare_;
    std::uint64_t aadBytes_ = 0;
};

} // namespace tw
