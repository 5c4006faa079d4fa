/*
 * Implements the polynomial arithmetic, seed expansion and bit encodings that signing and
 * verification are built from. The transform constants are computed and checked at compile time.
 * Products go through ntt, a pointwise step that leaves a factor 2^-32, and invnttToMont, which
 * removes it. Additions are mostly left unreduced, so callers must respect the input ranges and
 * call freezePoly or freeze where a value in [0, q) is needed.
 */
#include "core/crypto/pqc/Poly.h"

#include "core/crypto/Bytes.h"
#include "core/crypto/pqc/Shake.h"

#include <algorithm>

namespace tw::pqc::detail {

namespace {

// Square-and-multiply. Both factors stay below q < 2^23, so a product is below 2^46 and fits 64
// bits.
constexpr std::int64_t modPow(std::int64_t base, std::int64_t exponent) {
    std::int64_t result = 1;
    base %= kQ;
    while (exponent > 0) {
        if (exponent & 1) {
            result = result * base % kQ;
        }
        base = base * base % kQ;
        exponent >>= 1;
    }
    return result;
}

// Needs an odd q. The start x = q is right in its low 3 bits, as an odd square is 1 mod 8; the
// steps then reach 6, 12, 24 and 48 bits, past the 32 needed.
constexpr std::uint32_t inverseModPow2_32(std::uint32_t q) {
    // Newton iteration: each step doubles the number of correct low bits.
    std::uint32_t x = q;
    for (int i = 0; i < 5; ++i) {
        x *= 2u - q * x;
    }
    return x;
}
static_assert(inverseModPow2_32(static_cast<std::uint32_t>(kQ)) == kQInv);

constexpr std::int32_t centred(std::int64_t v) {
    v %= kQ;
    if (v < 0) {
        v += kQ;
    }
    return static_cast<std::int32_t>(v > kQ / 2 ? v - kQ : v);
}

// Scaling each table entry by 2^32 cancels the 2^-32 of montgomeryReduce, so a butterfly
// multiplies by the plain power of zeta.
constexpr std::int64_t kMont = (std::int64_t{1} << 32) % kQ;
constexpr std::int32_t kZeta = 1753; // primitive 512-th root of unity mod q

// Mirrors the low eight bits, e.g. 1 becomes 128 and 6 becomes 96.
constexpr unsigned bitReverse8(unsigned k) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) {
        r = (r << 1) | ((k >> i) & 1u);
    }
    return r;
}

// zeta^BitRev8(k) in Montgomery form.
constexpr std::array<std::int32_t, kN> makeZetas() {
    std::array<std::int32_t, kN> z{};
    for (unsigned k = 0; k < kN; ++k) {
        z[k] = centred(modPow(kZeta, bitReverse8(k)) * kMont);
    }
    return z;
}
constexpr std::array<std::int32_t, kN> kZetas = makeZetas();

// 2^64 / 256 mod q: undoes the 2^-32 of a pointwise product and divides by 256.
constexpr std::int32_t kInvNttFactor = centred(modPow(2, 56));

static_assert(modPow(kZeta, 256) == kQ - 1, "zeta must have order 512");

} // namespace

// Eight layers of in-place butterflies, with block halves from 128 down to 1. Nothing is reduced
// between layers: each adds less than q to the magnitude, so the total stays far below 2^31.
void ntt(Poly& p) {
    std::size_t m = 0;
    for (std::size_t len = 128; len >= 1; len >>= 1) {
        for (std::size_t start = 0; start < kN; start += 2 * len) {
            // The increment comes first, so entry 0 is skipped and the 255 blocks use entries 1 to
            // 255. invnttToMont walks the same entries backwards.
            const std::int64_t zeta = kZetas[++m];
            for (std::size_t j = start; j < start + len; ++j) {
                const std::int32_t t = montgomeryReduce(zeta * p.c[j + len]);
                // Must be written before p.c[j], whose old value it needs.
                p.c[j + len] = p.c[j] - t;
                p.c[j] = p.c[j] + t;
            }
        }
    }
}

void invnttToMont(Poly& p) {
    // Brings every input below q so that the 256-fold growth of the sums stays below 2^31.
    for (auto& v : p.c) {
        // reduce32 leaves at most 6283008, and 256 times that is 1608450048, below 2^31 =
        // 2147483648.
        v = reduce32(v);
    }
    std::size_t m = kN;
    for (std::size_t len = 1; len < kN; len <<= 1) {
        for (std::size_t start = 0; start < kN; start += 2 * len) {
            // The negated entry acts as the inverse root, since zeta^256 = -1.
            const std::int64_t zeta = -kZetas[--m];
            for (std::size_t j = start; j < start + len; ++j) {
                const std::int32_t t = p.c[j];
                p.c[j] = t + p.c[j + len];
                p.c[j + len] = montgomeryReduce(zeta * (t - p.c[j + len]));
            }
        }
    }
    for (auto& v : p.c) {
        v = montgomeryReduce(static_cast<std::int64_t>(kInvNttFactor) * v);
    }
}

void pointwiseMontgomery(Poly& out, const Poly& a, const Poly& b) {
    for (std::size_t i = 0; i < kN; ++i) {
        out.c[i] = montgomeryReduce(static_cast<std::int64_t>(a.c[i]) * b.c[i]);
    }
}

void pointwiseAccumulate(Poly& out, const Poly& a, const Poly& b) {
    for (std::size_t i = 0; i < kN; ++i) {
        // Adds without reducing, so the caller must bound the number of terms.
        out.c[i] += montgomeryReduce(static_cast<std::int64_t>(a.c[i]) * b.c[i]);
    }
}

void freezePoly(Poly& p) {
    for (auto& v : p.c) {
        v = freeze(v);
    }
}

// Collects failures in a sign mask instead of leaving early. For v = q - 5, x is -5 and magnitude
// 5; with bound 5 the difference is -1, so bad becomes -1.
bool normBelow(const Poly& p, std::int32_t bound) {
    std::int32_t bad = 0;
    for (const std::int32_t v : p.c) {
        const std::int32_t x = centre(v);
        const std::int32_t sign = x >> 31;
        const std::int32_t magnitude = (x ^ sign) - sign;
        bad |= (bound - 1 - magnitude) >> 31;
    }
    return bad == 0;
}

// Expects a in [0, q) and leaves low in -4095..4096: 4096 gives high 0 and low 4096, while 4097
// gives high 1 and low -4095.
void power2Round(std::int32_t a, std::int32_t& high, std::int32_t& low) {
    high = (a + (1 << (kD - 1)) - 1) >> kD;
    low = a - (high << kD);
}

std::int32_t useHint(std::int32_t a, bool hint) {
    std::int32_t high = 0, low = 0;
    decompose(a, high, low);
    if (!hint) {
        return high;
    }
    // Steps to the neighbouring high part on the side low points to, modulo 16. For a = q - 1,
    // decompose gives high 0 and low -1, so a hint yields 15.
    return low > 0 ? (high + 1) & 15 : (high - 1) & 15;
}

// The sampled coefficients count as already transformed, so callers multiply by them without ntt.
// The column goes into the hash before the row; swapping them gives a different matrix.
void expandA(Matrix& a, std::span<const std::uint8_t, 32> rho) {
    for (std::size_t r = 0; r < kK; ++r) {
        for (std::size_t s = 0; s < kL; ++s) {
            const std::uint8_t index[2] = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(r)};
            ShakeStream xof(ShakeStream::Kind::Shake128, {rho, index}, 5 * 168);
            Poly& p = a[r][s];
            std::size_t j = 0;
            while (j < kN) {
                const std::int32_t b0 = xof.next(), b1 = xof.next(), b2 = xof.next();
                const std::int32_t z = b0 | (b1 << 8) | ((b2 & 0x7f) << 16);
                // Candidates have 23 bits. The 8191 values from q upwards are skipped, not
                // reduced, which would favour small results.
                if (z < kQ) {
                    p.c[j++] = z;
                }
            }
        }
    }
}

void rejBoundedPoly(Poly& p, std::span<const std::uint8_t, 64> rhoPrime, std::uint16_t nonce) {
    const std::uint8_t index[2] = {static_cast<std::uint8_t>(nonce & 0xff), static_cast<std::uint8_t>(nonce >> 8)};
    ShakeStream xof(ShakeStream::Kind::Shake256, {rhoPrime, index}, 2 * 136);
    std::size_t j = 0;
    while (j < kN) {
        const std::uint8_t b = xof.next();
        const std::int32_t z0 = b & 0x0f;
        const std::int32_t z1 = b >> 4;
        // eta = 2: half-bytes 0..14 map to 2 - (b mod 5); 15 is rejected.
        if (z0 < 15) {
            p.c[j++] = 2 - (z0 % 5);
        }
        // The first half may have just filled slot 255, so j is tested again before the write.
        if (z1 < 15 && j < kN) {
            p.c[j++] = 2 - (z1 % 5);
        }
    }
}

void expandMask(PolyVecL& y, std::span<const std::uint8_t, 64> rhoPrimePrime, std::uint16_t kappa) {
    std::uint8_t buffer[kZPolyBytes];
    for (std::size_t r = 0; r < kL; ++r) {
        const auto nonce = static_cast<std::uint16_t>(kappa + r);
        const std::uint8_t index[2] = {static_cast<std::uint8_t>(nonce & 0xff), static_cast<std::uint8_t>(nonce >> 8)};
        shake(ShakeStream::Kind::Shake256, {rhoPrimePrime, index}, buffer, sizeof buffer);
        unpackBits(buffer, kN, 20, y[r].c.data());
        for (auto& v : y[r].c) {
            // Maps 0..2^20 - 1 to -524287..524288.
            v = kGamma1 - v;
        }
    }
    // The buffer encodes y, and y together with a published z would give away c*s1.
    secureWipe(buffer, sizeof buffer);
}

void sampleInBall(Poly& c, std::span<const std::uint8_t> cTilde) {
    ShakeStream xof(ShakeStream::Kind::Shake256, {cTilde}, 136);
    std::uint8_t signBytes[8];
    xof.read(signBytes, 8);
    std::uint64_t signs = 0;
    for (int i = 0; i < 8; ++i) {
        signs |= static_cast<std::uint64_t>(signBytes[i]) << (8 * i);
    }
    c.c.fill(0);
    // A shuffle that leaves exactly 60 coefficients at 1 or -1. Each step picks j in 0..i,
    // redrawing larger bytes, moves the old c[j] to the still empty slot i, and puts a new sign at
    // j. The move must come first, or an earlier entry would be lost.
    for (std::size_t i = kN - kTau; i < kN; ++i) {
        std::size_t j = 0;
        do {
            j = xof.next();
        } while (j > i);
        c.c[i] = c.c[j];
        c.c[j] = 1 - 2 * static_cast<std::int32_t>(signs & 1u);
        signs >>= 1;
    }
}

void packBits(const std::int32_t* values, std::size_t count, int bits, std::uint8_t* out) {
    std::uint64_t acc = 0;
    int held = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Values are not masked, so one that is too wide would spill into its neighbour. With 3
        // bits, 1 then 2 gives 1 | 2 << 3 = 17.
        acc |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(values[i])) << held;
        held += bits;
        while (held >= 8) {
            *out++ = static_cast<std::uint8_t>(acc);
            acc >>= 8;
            held -= 8;
        }
    }
    if (held > 0) {
        *out = static_cast<std::uint8_t>(acc);
    }
}

void unpackBits(const std::uint8_t* in, std::size_t count, int bits, std::int32_t* values) {
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    std::uint64_t acc = 0;
    int held = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Fetches a byte only when needed, so exactly count * bits / 8 bytes are read, rounded up.
        while (held < bits) {
            acc |= static_cast<std::uint64_t>(*in++) << held;
            held += 8;
        }
        values[i] = static_cast<std::int32_t>(acc & mask);
        acc >>= bits;
        held -= bits;
    }
}

void packW1(const PolyVecK& w1, std::uint8_t* out) {
    for (std::size_t i = 0; i < kK; ++i) {
        packBits(w1[i].c.data(), kN, 4, out + i * kW1PolyBytes);
    }
}

// Writes the positions of all set hints in one list, then a running total per polynomial.
// Positions 3 and 9 in the first, none in the second and 4 in the third give 3, 9, 4 and totals 2,
// 2, 3. At most 75 hints may be set.
void packHints(const PolyVecK& h, std::uint8_t* out) {
    std::fill(out, out + kHintBytes, 0);
    std::size_t index = 0;
    for (std::size_t i = 0; i < kK; ++i) {
        for (std::size_t j = 0; j < kN; ++j) {
            if (h[i].c[j] != 0) {
                out[index++] = static_cast<std::uint8_t>(j);
            }
        }
        out[kOmega + i] = static_cast<std::uint8_t>(index);
    }
}

// Accepts one encoding per hint vector, so a signature cannot be re-encoded into different valid
// bytes. On false, h may be partly filled.
bool unpackHints(const std::uint8_t* in, PolyVecK& h) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < kK; ++i) {
        h[i].c.fill(0);
        const std::size_t end = in[kOmega + i];
        if (end < index || end > kOmega) {
            return false;
        }
        const std::size_t first = index;
        for (; index < end; ++index) {
            // The order is checked within one polynomial only; the first position of the next may
            // be smaller.
            if (index > first && in[index - 1] >= in[index]) {
                return false;
            }
            h[i].c[in[index]] = 1;
        }
    }
    for (; index < kOmega; ++index) {
        if (in[index] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace tw::pqc::detail
