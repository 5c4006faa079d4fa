#pragma once

// Arithmetic of the ring Z_q[X]/(X^256 + 1) shared by ML-DSA-87 and round-3 Dilithium5.
// Internal to this folder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tw::pqc::detail {

constexpr std::int32_t kQ = 8380417;
constexpr std::size_t kN = 256;
constexpr int kD = 13;
constexpr std::int32_t kGamma1 = 1 << 19;
constexpr std::int32_t kGamma2 = (kQ - 1) / 32;
constexpr int kTau = 60;
constexpr std::int32_t kEta = 2;
constexpr std::int32_t kBeta = kTau * kEta;
constexpr std::size_t kOmega = 75;
constexpr std::size_t kK = 8;
constexpr std::size_t kL = 7;

constexpr std::size_t kT1PolyBytes = 320;  // 10 bits per coefficient
constexpr std::size_t kT0PolyBytes = 416;  // 13 bits
constexpr std::size_t kEtaPolyBytes = 96;  // 3 bits
constexpr std::size_t kZPolyBytes = 640;   // 20 bits
constexpr std::size_t kW1PolyBytes = 128;  // 4 bits
constexpr std::size_t kHintBytes = kOmega + kK;

struct Poly {
    std::array<std::int32_t, kN> c{};
};
using PolyVecL = std::array<Poly, kL>;
using PolyVecK = std::array<Poly, kK>;
using Matrix = std::array<PolyVecL, kK>;

constexpr std::uint32_t kQInv = 58728449; // q^-1 mod 2^32
static_assert(static_cast<std::uint32_t>(kQ) * kQInv == 1u);

// a * 2^-32 mod q, in (-q, q) for |a| < 2^31 * q. Inline: it is the inner step of every
// transform and product.
inline std::int32_t montgomeryReduce(std::int64_t a) {
    const std::int32_t t = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * kQInv);
    return static_cast<std::int32_t>((a - static_cast<std::int64_t>(t) * kQ) >> 32);
}
// |result| <= 6283008 for |a| < 2^31 - 2^22.
inline std::int32_t reduce32(std::int32_t a) {
    const std::int32_t t = (a + (1 << 22)) >> 23;
    return a - t * kQ;
}
// Representative in [0, q) of any a with |a| < 2^31 - 2^22.
inline std::int32_t freeze(std::int32_t a) {
    a = reduce32(a);
    return a + ((a >> 31) & kQ);
}
// Centred representative in [-(q-1)/2, (q-1)/2] of a in [0, q).
inline std::int32_t centre(std::int32_t a) { return a - (((((kQ - 1) / 2) - a) >> 31) & kQ); }

// Forward transform; input coefficients below 2^23 in magnitude, output below 9q.
void ntt(Poly& p);
// Inverse transform times the Montgomery factor, cancelling the factor 2^-32 left by
// pointwiseMontgomery. Any input below 2^31 - 2^22; output in (-q, q).
void invnttToMont(Poly& p);
void pointwiseMontgomery(Poly& out, const Poly& a, const Poly& b);
void pointwiseAccumulate(Poly& out, const Poly& a, const Poly& b);
void freezePoly(Poly& p);

// Constant-time: true when every coefficient (in [0, q)) has centred magnitude below bound.
bool normBelow(const Poly& p, std::int32_t bound);

void power2Round(std::int32_t a, std::int32_t& high, std::int32_t& low);
// For a in [0, q): a = high * 2 * gamma2 + low with low in (-gamma2, gamma2], and the wrap
// at q - 1 folded to high 0. Branch-free.
inline void decompose(std::int32_t a, std::int32_t& high, std::int32_t& low) {
    constexpr std::uint32_t alpha = 2 * kGamma2;
    std::uint32_t h = (static_cast<std::uint32_t>(a) + kGamma2 - 1) / alpha; // by a constant: no branch
    std::int32_t l = a - static_cast<std::int32_t>(h * alpha);
    // a - low = q - 1 would give high 16; FIPS 204 folds it to high 0 and low - 1.
    const std::uint32_t wrap = 0u - static_cast<std::uint32_t>(h == (kQ - 1) / alpha);
    h &= ~wrap;
    l -= static_cast<std::int32_t>(wrap & 1u);
    high = static_cast<std::int32_t>(h);
    low = l;
}
std::int32_t useHint(std::int32_t a, bool hint);

// Expansions of FIPS 204 (section 7.3), each from the given seed.
void expandA(Matrix& a, std::span<const std::uint8_t, 32> rho);
void rejBoundedPoly(Poly& p, std::span<const std::uint8_t, 64> rhoPrime, std::uint16_t nonce);
void expandMask(PolyVecL& y, std::span<const std::uint8_t, 64> rhoPrimePrime, std::uint16_t kappa);
void sampleInBall(Poly& c, std::span<const std::uint8_t> cTilde);

// Bit packing, least significant bit first. Values must be in [0, 2^bits).
void packBits(const std::int32_t* values, std::size_t count, int bits, std::uint8_t* out);
void unpackBits(const std::uint8_t* in, std::size_t count, int bits, std::int32_t* values);

void packW1(const PolyVecK& w1, std::uint8_t* out);
void packHints(const PolyVecK& h, std::uint8_t* out);
// Fails (false) on anything a packer would not produce: unsorted or repeated indices,
// counts out of order or above omega, non-zero padding.
bool unpackHints(const std::uint8_t* in, PolyVecK& h);

} // namespace tw::pqc::detail
