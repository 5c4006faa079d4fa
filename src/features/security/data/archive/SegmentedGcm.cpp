#include "features/security/data/archive/SegmentedGcm.h"

#include "core/crypto/CryptoError.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace tw {
namespace {

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// Encrypting and hashing a segment a slice at a time keeps it in cache between the two.
constexpr std::size_t kSlice = 256 * 1024;

// GF(2^128) in GCM's bit order, as two big-endian halves.
struct Field {
    std::uint64_t hi = 0, lo = 0;
    static Field of(const SegmentedGcm::Block& b) {
        Field f;
        for (int i = 0; i < 8; ++i) {
            f.hi = (f.hi << 8) | b[static_cast<std::size_t>(i)];
            f.lo = (f.lo << 8) | b[static_cast<std::size_t>(i + 8)];
        }
        return f;
    }
    SegmentedGcm::Block block() const {
        SegmentedGcm::Block b{};
        for (int i = 0; i < 8; ++i) {
            b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hi >> (56 - 8 * i));
            b[static_cast<std::size_t>(i + 8)] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
        }
        return b;
    }
    Field operator^(Field o) const { return {hi ^ o.hi, lo ^ o.lo}; }
    // The shift-and-add product of the GCM definition: only a handful are
    // needed per archive, whatever its size. Masks instead of branches, so
    // its timing says nothing of H.
    Field operator*(Field y) const {
        Field z;
        Field v = y;
        for (int i = 0; i < 128; ++i) {
            const std::uint64_t word = i < 64 ? hi : lo;
            const std::uint64_t take = 0 - ((word >> (63 - (i % 64))) & 1);
            z.hi ^= v.hi & take;
            z.lo ^= v.lo & take;
            const std::uint64_t carry = 0 - (v.lo & 1);
            v.lo = (v.lo >> 1) | (v.hi << 63);
            v.hi = (v.hi >> 1) ^ (0xE100000000000000ull & carry);
        }
        return z;
    }
};

Field power(Field h, std::uint64_t e) {
    Field result{0x8000000000000000ull, 0}; // the unit
    for (Field base = h; e > 0; e >>= 1) {
        if (e & 1) result = result * base;
        base = base * base;
    }
    return result;
}

// The length block of GCM: bit lengths of the associated data and the ciphertext.
Field lengths(std::uint64_t aadBytes, std::uint64_t cipherBytes) { return {aadBytes * 8, cipherBytes * 8}; }

SegmentedGcm::Block ecb(ByteView key, const SegmentedGcm::Block& in) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    SegmentedGcm::Block out{};
    int n = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1) {
        throw CryptoError("AES unavailable");
    }
    return out;
}

Ctx gcmForHashing(const EVP_CIPHER* gcm, ByteView key, ByteView nonce) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), gcm, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
        throw CryptoError("AES-GCM unavailable");
    }
    return ctx;
}

void hashInto(EVP_CIPHER_CTX* ctx, ByteView data) {
    int n = 0;
    if (!data.empty() && EVP_EncryptUpdate(ctx, nullptr, &n, data.data(), static_cast<int>(data.size())) != 1) {
        throw CryptoError("AES-GCM failed");
    }
}

SegmentedGcm::Block finishHash(EVP_CIPHER_CTX* ctx) {
    SegmentedGcm::Block tag{};
    int n = 0;
    if (EVP_EncryptFinal_ex(ctx, nullptr, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
        throw CryptoError("AES-GCM failed");
    }
    return tag;
}

} // namespace

SegmentedGcm::SegmentedGcm(ByteView key, ByteView nonce, ByteView aad)
    : key_(key.begin(), key.end()), nonce_(nonce.begin(), nonce.end()), aadBytes_(aad.size()) {
    // Fetched once: an implicit fetch at every segment's start takes a lock
    // shared by all threads.
    gcm_ = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    ctr_ = EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr);
    if (gcm_ == nullptr || ctr_ == nullptr) {
        EVP_CIPHER_free(gcm_);
        EVP_CIPHER_free(ctr_);
        throw CryptoError("AES-GCM unavailable");
    }
    if (key.size() != kAesGcmKeySize) throw CryptoError("AES-GCM: the key must be 32 bytes");
    if (nonce.size() != kAesGcmNonceSize) throw CryptoError("AES-GCM: the nonce must be 12 bytes");
    if (aad.size() > kSlice) throw CryptoError("AES-GCM: associated data too large");
    h_ = ecb(key_, Block{});
    Block j0{};
    std::copy(nonce.begin(), nonce.end(), j0.begin());
    j0[15] = 1;
    maskJ0_ = ecb(key_, j0);
    aadShare_ = hashShare(aad);
}

SegmentedGcm::~SegmentedGcm() {
    EVP_CIPHER_free(gcm_);
    EVP_CIPHER_free(ctr_);
    secureWipe(key_);
    h_.fill(0);
    maskJ0_.fill(0);
}

// GCM over `data` as associated data alone gives GHASH(data, its length
// block) masked by E(K, J0): unmasked and without the length block, it is
// the data's share.
SegmentedGcm::Share SegmentedGcm::hashShare(ByteView data) const {
    Ctx ctx = gcmForHashing(gcm_, key_, nonce_);
    hashInto(ctx.get(), data);
    return {(Field::of(finishHash(ctx.get())) ^ Field::of(maskJ0_) ^ lengths(data.size(), 0) * Field::of(h_)).block(),
            (data.size() + 15) / 16};
}

SegmentedGcm::Share SegmentedGcm::encrypt(std::uint64_t offset, std::span<const ByteView> pieces,
                                          MutableByteView out) const {
    std::size_t total = 0;
    for (const ByteView p : pieces) total += p.size();
    if (offset % 16 != 0 || total != out.size() || offset + total > kMaxPlaintext) {
        throw CryptoError("AES-GCM: segment out of bounds");
    }
    // GCM's counter block for the segment's first block: nonce, then 2 + its index.
    Block counter{};
    std::copy(nonce_.begin(), nonce_.end(), counter.begin());
    const auto index = static_cast<std::uint32_t>(2 + offset / 16);
    for (int i = 0; i < 4; ++i) counter[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(index >> (24 - 8 * i));
    Ctx ctr(EVP_CIPHER_CTX_new());
    if (!ctr || EVP_EncryptInit_ex(ctr.get(), ctr_, nullptr, key_.data(), counter.data()) != 1) {
        throw CryptoError("AES-CTR unavailable");
    }
    Ctx ghash = gcmForHashing(gcm_, key_, nonce_);
    std::size_t at = 0;
    for (const ByteView piece : pieces) {
        for (std::size_t done = 0; done < piece.size();) {
            const std::size_t n = std::min(kSlice, piece.size() - done);
            int written = 0;
            if (EVP_EncryptUpdate(ctr.get(), out.data() + at, &written, piece.data() + done, static_cast<int>(n)) != 1 ||
                static_cast<std::size_t>(written) != n) {
                throw CryptoError("AES-CTR failed");
            }
            hashInto(ghash.get(), out.subspan(at, n));
            at += n;
            done += n;
        }
    }
    return {(Field::of(finishHash(ghash.get())) ^ Field::of(maskJ0_) ^ lengths(total, 0) * Field::of(h_)).block(),
            (total + 15) / 16};
}

SegmentedGcm::Block SegmentedGcm::tag(std::span<const Share> shares, std::uint64_t size) const {
    const Field h = Field::of(h_);
    // Horner over the segments: each share ends up multiplied by H to the
    // number of blocks that follow it.
    Field sum = Field::of(aadShare_.value);
    std::uint64_t blocks = 0;
    std::uint64_t lastBlocks = 0;
    Field lastPower{0x8000000000000000ull, 0};
    for (const Share& share : shares) {
        if (share.blocks != lastBlocks) {
            lastPower = power(h, share.blocks);
            lastBlocks = share.blocks;
        }
        sum = sum * lastPower ^ Field::of(share.value);
        blocks += share.blocks;
    }
    if (blocks != (size + 15) / 16) throw CryptoError("AES-GCM: segments do not cover the plaintext");
    return (sum ^ lengths(aadBytes_, size) * h ^ Field::of(maskJ0_)).block();
}

} // namespace tw
