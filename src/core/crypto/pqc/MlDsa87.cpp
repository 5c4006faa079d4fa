/*
 * Generates ML-DSA-87 keys, signs with them, and verifies ML-DSA-87 and round-3 Dilithium5
 * signatures. The signing functions hash a message to the 64-byte mu, or take mu as given, and end
 * in signWithMu, which draws masks until one yields values within all bounds. The verifying
 * functions obtain mu likewise and end in verifyWithMu, which recomputes the challenge seed and
 * compares it with the one in the signature. Polynomials are multiplied by ntt, a pointwise
 * product and invnttToMont, in that order. Each operation keeps its large working state in its own
 * Wiped struct, so calls share nothing mutable.
 */
#include "core/crypto/pqc/MlDsa87.h"

#include "core/crypto/CryptoError.h"
#include "core/crypto/hash/Hmac.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/pqc/Poly.h"
#include "core/crypto/pqc/Shake.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tw::pqc {

using namespace detail;

namespace {

constexpr std::size_t kRhoBytes = 32;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kTrBytes = 64;
constexpr std::size_t kCTildeBytes = 64; // lambda / 4 for ML-DSA-87

// Offsets inside an encoded secret key.
constexpr std::size_t kSkRho = 0;
// Each offset adds the size of the field before it: key at 32, tr at 64, s1 at 128, s2 at 128 + 7
// * 96 = 800, t0 at 800 + 8 * 96 = 1568.
constexpr std::size_t kSkKey = kSkRho + kRhoBytes;
constexpr std::size_t kSkTr = kSkKey + kKeyBytes;
constexpr std::size_t kSkS1 = kSkTr + kTrBytes;
constexpr std::size_t kSkS2 = kSkS1 + kL * kEtaPolyBytes;
constexpr std::size_t kSkT0 = kSkS2 + kK * kEtaPolyBytes;
// Ties the layouts to the public sizes at build time, here 1568 + 8 * 416 = 4896 and for a
// signature 64 + 7 * 640 + 83 = 4627. The pointer arithmetic below relies on these sums.
static_assert(kSkT0 + kK * kT0PolyBytes == mldsa87::kSecretKeyBytes);
static_assert(kRhoBytes + kK * kT1PolyBytes == mldsa87::kPublicKeyBytes);
static_assert(kCTildeBytes + kL * kZPolyBytes + kHintBytes == mldsa87::kSignatureBytes);
static_assert(32 + kL * kZPolyBytes + kHintBytes == dilithium5::kSignatureBytes);

using Span = std::span<const std::uint8_t>;

// Working memory of one operation; on the heap (the matrix alone is 56 KiB) and wiped
// when released, since most of it is secret while signing.
template <typename T>
struct Wiped {
    std::unique_ptr<T> value = std::make_unique<T>();
    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    // The body runs before the unique_ptr frees the block, also when an exception or early return
    // ends the operation. It clears just the sizeof(T) bytes, so T must hold its data inline, as
    // the state structs do with their arrays.
    ~Wiped() { secureWipe(value.get(), sizeof(T)); }
    T* operator->() { return value.get(); }
};

void require(bool condition, const char* what) {
    if (!condition) {
        throw CryptoError(what);
    }
}

// Works on transformed operands. The first product overwrites out[i], so out needs no clearing.
// The sum of seven terms, each in (-q, q), stays below 7q, about 58.7 million, and so fits 32 bits
// unreduced. The result still carries the factor 2^-32 that invnttToMont cancels.
void matrixTimesVector(PolyVecK& out, const Matrix& a, const PolyVecL& vHat) {
    for (std::size_t i = 0; i < kK; ++i) {
        pointwiseMontgomery(out[i], a[i][0], vHat[0]);
        for (std::size_t j = 1; j < kL; ++j) {
            pointwiseAccumulate(out[i], a[i][j], vHat[j]);
        }
    }
}

// The caller picks the length: 64 bytes for ML-DSA-87, 32 or 48 for the Dilithium5 versions.
void hashTr(Span publicKey, std::uint8_t* tr, std::size_t trBytes) {
    shake(ShakeStream::Kind::Shake256, {publicKey}, tr, trBytes);
}

// ---- key generation -------------------------------------------------------

struct KeyGenState {
    // One hash output cut in three: rho at 0, the 64-byte seed of s1 and s2 at 32, key at 96.
    std::uint8_t seeds[kRhoBytes + 64 + kKeyBytes];
    Matrix a;
    // Kept beside s1Hat because the secret key stores plain coefficients while the matrix product
    // needs transformed ones.
    PolyVecL s1;
    PolyVecL s1Hat;
    PolyVecK s2;
    PolyVecK t;
    PolyVecK t1;
    PolyVecK t0;
};

// ---- signing --------------------------------------------------------------

struct SignState {
    // Seed of every mask in one signing; computed once, before the first round.
    std::uint8_t rhoPrimePrime[64];
    std::uint8_t cTilde[kCTildeBytes];
    std::uint8_t w1Packed[kK * kW1PolyBytes];
    Matrix a;
    PolyVecL s1Hat;
    PolyVecK s2Hat;
    PolyVecK t0Hat;
    PolyVecL y;
    // Serves twice per round: first the transform of y for the matrix product, then the response z
    // = y + c*s1.
    PolyVecL z;
    PolyVecK w;
    PolyVecK w1;
    PolyVecK r;      // w - c*s2
    PolyVecK ct0;
    PolyVecK hints;
    Poly c;
    Poly tmp;
};

// Signs by rejection: each round commits to a mask y through w = A*y, derives the challenge c from
// the high bits of w, and is thrown away if z, the low bits or the hints break a bound. The size
// checks come first because the fixed offsets into the key depend on them.
Bytes signWithMu(Span secretKey, Span mu, Span rnd) {
    require(secretKey.size() == mldsa87::kSecretKeyBytes, "ML-DSA-87 secret key must be 4896 bytes");
    require(mu.size() == mldsa87::kMuBytes, "ML-DSA-87 message representative must be 64 bytes");
    require(rnd.size() == mldsa87::kRndBytes, "ML-DSA-87 signing randomness must be 32 bytes");

    Wiped<SignState> st;
    const std::uint8_t* sk = secretKey.data();

    expandA(st->a, std::span<const std::uint8_t, 32>(sk + kSkRho, 32));
    for (std::size_t i = 0; i < kL; ++i) {
        unpackBits(sk + kSkS1 + i * kEtaPolyBytes, kN, 3, st->s1Hat[i].c.data());
        // Coefficients are stored as eta - v so that they are unsigned: -2..2 becomes 4..0 in
        // three bits. The same subtraction undoes it.
        for (auto& v : st->s1Hat[i].c) {
            v = kEta - v;
        }
        ntt(st->s1Hat[i]);
    }
    for (std::size_t i = 0; i < kK; ++i) {
        unpackBits(sk + kSkS2 + i * kEtaPolyBytes, kN, 3, st->s2Hat[i].c.data());
        for (auto& v : st->s2Hat[i].c) {
            v = kEta - v;
        }
        ntt(st->s2Hat[i]);
        unpackBits(sk + kSkT0 + i * kT0PolyBytes, kN, kD, st->t0Hat[i].c.data());
        for (auto& v : st->t0Hat[i].c) {
            // t0 lies in -4095..4096 and is stored as 4096 - v, which is 0..8191 and fills 13 bits
            // exactly.
            v = (1 << (kD - 1)) - v;
        }
        ntt(st->t0Hat[i]);
    }

    // Hashing mu in beside the key and rnd gives different messages different masks even if rnd is
    // fixed.
    shake(ShakeStream::Kind::Shake256, {Span(sk + kSkKey, kKeyBytes), rnd, mu}, st->rhoPrimePrime,
          sizeof st->rhoPrimePrime);

    // A rejected round gets here through continue, so round 0 uses nonces 0 to 6 and round 1 uses
    // 7 to 13. Reusing a mask under two challenges would expose s1, as the difference of the two z
    // values is (c - c') * s1. The limit below leaves room for kappa + 6 in 16 bits.
    for (std::uint32_t kappa = 0;; kappa += kL) {
        // kappa never comes near 2^16 in practice (each round succeeds with probability ~1/4).
        require(kappa <= 0xffff - kL, "ML-DSA-87 signing did not terminate");
        expandMask(st->y, std::span<const std::uint8_t, 64>(st->rhoPrimePrime), static_cast<std::uint16_t>(kappa));

        for (std::size_t j = 0; j < kL; ++j) {
            // y itself must stay untransformed, because z is later formed by adding to its plain
            // coefficients.
            st->z[j] = st->y[j];
            ntt(st->z[j]);
        }
        matrixTimesVector(st->w, st->a, st->z);
        for (std::size_t i = 0; i < kK; ++i) {
            invnttToMont(st->w[i]);
            // decompose needs coefficients in [0, q). The frozen w is also used again below for r.
            freezePoly(st->w[i]);
            for (std::size_t n = 0; n < kN; ++n) {
                std::int32_t low = 0;
                decompose(st->w[i].c[n], st->w1[i].c[n], low);
            }
        }
        packW1(st->w1, st->w1Packed);
        shake(ShakeStream::Kind::Shake256, {mu, Span(st->w1Packed)}, st->cTilde, kCTildeBytes);
        sampleInBall(st->c, st->cTilde);
        ntt(st->c);

        // z = y + c*s1
        bool accept = true;
        // The loop finishes all seven polynomials even if one has failed, so the work done does
        // not depend on which one it was. The bound keeps z from showing the shift by c*s1, whose
        // coefficients are at most 60 * 2 = 120 in size.
        for (std::size_t j = 0; j < kL; ++j) {
            pointwiseMontgomery(st->tmp, st->c, st->s1Hat[j]);
            invnttToMont(st->tmp);
            for (std::size_t n = 0; n < kN; ++n) {
                st->z[j].c[n] = freeze(st->y[j].c[n] + st->tmp.c[n]);
            }
            accept &= normBelow(st->z[j], kGamma1 - kBeta);
        }
        if (!accept) {
            continue;
        }
        // r = w - c*s2; its low part must stay clear of the rounding boundary.
        for (std::size_t i = 0; i < kK; ++i) {
            pointwiseMontgomery(st->tmp, st->c, st->s2Hat[i]);
            invnttToMont(st->tmp);
            std::int32_t bad = 0;
            for (std::size_t n = 0; n < kN; ++n) {
                const std::int32_t v = freeze(st->w[i].c[n] - st->tmp.c[n]);
                st->r[i].c[n] = v;
                std::int32_t high = 0, low = 0;
                decompose(v, high, low);
                const std::int32_t sign = low >> 31;
                // Sets bad to -1 without branching when |low| >= 261888 - 120 = 261768: a
                // magnitude of 261768 gives -1 >> 31 = -1, while 261767 gives 0. Since c*s2 moves
                // a coefficient by at most 120, passing means r has the same high bits as w, which
                // the verifier must reproduce.
                bad |= (kGamma2 - kBeta - 1 - ((low ^ sign) - sign)) >> 31;
            }
            accept &= bad == 0;
        }
        if (!accept) {
            continue;
        }
        std::size_t hintCount = 0;
        for (std::size_t i = 0; i < kK; ++i) {
            pointwiseMontgomery(st->ct0[i], st->c, st->t0Hat[i]);
            invnttToMont(st->ct0[i]);
            freezePoly(st->ct0[i]);
            // With c*t0 below gamma2, adding it moves the high part by at most one step, which is
            // what a single hint bit can correct.
            accept &= normBelow(st->ct0[i], kGamma2);
            for (std::size_t n = 0; n < kN; ++n) {
                std::int32_t h1 = 0, h2 = 0, low = 0;
                decompose(st->r[i].c[n], h1, low);
                // The verifier can only compute r + c*t0, as t0 is not in the public key. The hint
                // marks where its high bits differ from those of r.
                decompose(freeze(st->r[i].c[n] + st->ct0[i].c[n]), h2, low);
                const std::int32_t differs = (h1 ^ h2) != 0;
                st->hints[i].c[n] = differs;
                hintCount += static_cast<std::size_t>(differs);
            }
        }
        // The hint encoding has room for 75 positions; a larger count would make packHints write
        // over its count bytes.
        if (!accept || hintCount > kOmega) {
            continue;
        }

        Bytes signature(mldsa87::kSignatureBytes);
        std::uint8_t* out = signature.data();
        std::memcpy(out, st->cTilde, kCTildeBytes);
        out += kCTildeBytes;
        for (std::size_t j = 0; j < kL; ++j) {
            for (auto& v : st->z[j].c) {
                // The accepted z is at most 524167 in magnitude, so 524288 - z lies in
                // 121..1048455 and fits 20 bits. centre is needed because z is held in [0, q).
                v = kGamma1 - centre(v);
            }
            packBits(st->z[j].c.data(), kN, 20, out);
            out += kZPolyBytes;
        }
        packHints(st->hints, out);
        return signature;
    }
}

// The length byte separates context from message: context "ab" with message "c" hashes 0, 2,
// "abc", while "a" with "bc" hashes 0, 1, "abc". Callers must have limited the context to 255
// bytes, or the cast would drop high bits.
void formattedMessageHash(Span tr, Span context, Span message, std::uint8_t* mu) {
    const std::uint8_t prefix[2] = {0, static_cast<std::uint8_t>(context.size())};
    shake(ShakeStream::Kind::Shake256, {tr, Span(prefix), context, message}, mu, mldsa87::kMuBytes);
}

// ---- verification ---------------------------------------------------------

struct VerifyState {
    std::uint8_t w1Packed[kK * kW1PolyBytes];
    // Receives the recomputed seed. It holds 64 bytes, so cTildeBytes must not exceed that; the
    // callers pass 64 or 32.
    std::uint8_t cTilde[kCTildeBytes];
    Matrix a;
    PolyVecL z;
    PolyVecK t1;
    PolyVecK hints;
    PolyVecK w;
    Poly c;
    Poly tmp;
};

// Shared by ML-DSA-87 and round-3 Dilithium5, which differ only in the length of the
// challenge seed and in how mu was formed by the caller.
bool verifyWithMu(Span publicKey, Span mu, Span signature, std::size_t cTildeBytes) {
    // This check has to precede the unpacking below, which reads at fixed offsets: for a 64-byte
    // seed, z starts at 64 and the hints at 64 + 4480 = 4544.
    if (publicKey.size() != mldsa87::kPublicKeyBytes ||
        signature.size() != cTildeBytes + kL * kZPolyBytes + kHintBytes) {
        return false;
    }
    Wiped<VerifyState> st;
    const std::uint8_t* sig = signature.data();
    const Span cTilde(sig, cTildeBytes);
    for (std::size_t j = 0; j < kL; ++j) {
        unpackBits(sig + cTildeBytes + j * kZPolyBytes, kN, 20, st->z[j].c.data());
        for (auto& v : st->z[j].c) {
            v = kGamma1 - v;
        }
    }
    if (!unpackHints(sig + cTildeBytes + kL * kZPolyBytes, st->hints)) {
        return false;
    }
    for (std::size_t j = 0; j < kL; ++j) {
        for (auto& v : st->z[j].c) {
            // Unpacking gives values in -524287..524288, while normBelow expects [0, q). Dropping
            // the bound check would admit z values that signWithMu never emits.
            v = freeze(v);
        }
        if (!normBelow(st->z[j], kGamma1 - kBeta)) {
            return false;
        }
    }

    expandA(st->a, std::span<const std::uint8_t, 32>(publicKey.data(), 32));
    for (std::size_t i = 0; i < kK; ++i) {
        unpackBits(publicKey.data() + kRhoBytes + i * kT1PolyBytes, kN, 10, st->t1[i].c.data());
        for (auto& v : st->t1[i].c) {
            // Restores the scale removed by power2Round. The largest value is 1023 * 8192 =
            // 8380416 = q - 1, still below the 2^23 limit of ntt.
            v <<= kD;
        }
        ntt(st->t1[i]);
    }
    sampleInBall(st->c, cTilde);
    ntt(st->c);
    for (std::size_t j = 0; j < kL; ++j) {
        for (auto& v : st->z[j].c) {
            v = centre(v);
        }
        ntt(st->z[j]);
    }
    matrixTimesVector(st->w, st->a, st->z);
    for (std::size_t i = 0; i < kK; ++i) {
        pointwiseMontgomery(st->tmp, st->c, st->t1[i]);
        for (std::size_t n = 0; n < kN; ++n) {
            // Subtracting before the inverse transform saves a second one. Both terms carry the
            // same factor 2^-32, so they can be combined directly.
            st->w[i].c[n] = reduce32(st->w[i].c[n]) - st->tmp.c[n];
        }
        invnttToMont(st->w[i]);
        for (std::size_t n = 0; n < kN; ++n) {
            st->w[i].c[n] = useHint(freeze(st->w[i].c[n]), st->hints[i].c[n] != 0);
        }
    }
    packW1(st->w, st->w1Packed);
    shake(ShakeStream::Kind::Shake256, {mu, Span(st->w1Packed)}, st->cTilde, cTildeBytes);
    // The local cTilde still views the signature, while st->cTilde is the fresh hash.
    return constantTimeEquals(st->cTilde, cTildeBytes, cTilde.data(), cTildeBytes);
}

} // namespace

namespace mldsa87 {

// Deterministic: the same xi gives the same pair. It computes t = A*s1 + s2, splits it, publishes
// the high part t1 and keeps the low part t0 in the secret key.
KeyPair keyGenInternal(Span xi) {
    require(xi.size() == kSeedBytes, "ML-DSA-87 key generation seed must be 32 bytes");
    Wiped<KeyGenState> st;

    // The dimensions 8 and 7 are hashed after the seed, so one seed gives unrelated keys under
    // another parameter set.
    const std::uint8_t dims[2] = {static_cast<std::uint8_t>(kK), static_cast<std::uint8_t>(kL)};
    shake(ShakeStream::Kind::Shake256, {xi, Span(dims)}, st->seeds, sizeof st->seeds);
    const std::span<const std::uint8_t, 32> rho(st->seeds, 32);
    const std::span<const std::uint8_t, 64> rhoPrime(st->seeds + 32, 64);
    const std::uint8_t* key = st->seeds + 96;

    expandA(st->a, rho);
    for (std::size_t j = 0; j < kL; ++j) {
        rejBoundedPoly(st->s1[j], rhoPrime, static_cast<std::uint16_t>(j));
        st->s1Hat[j] = st->s1[j];
        ntt(st->s1Hat[j]);
    }
    for (std::size_t i = 0; i < kK; ++i) {
        // Nonces go on from s1: 0 to 6 there, 7 to 14 here. A shared nonce would give two equal
        // secret polynomials.
        rejBoundedPoly(st->s2[i], rhoPrime, static_cast<std::uint16_t>(kL + i));
    }
    matrixTimesVector(st->t, st->a, st->s1Hat);
    for (std::size_t i = 0; i < kK; ++i) {
        invnttToMont(st->t[i]);
        for (std::size_t n = 0; n < kN; ++n) {
            power2Round(freeze(st->t[i].c[n] + st->s2[i].c[n]), st->t1[i].c[n], st->t0[i].c[n]);
        }
    }

    KeyPair pair;
    pair.publicKey.resize(kPublicKeyBytes);
    std::uint8_t* pk = pair.publicKey.data();
    std::memcpy(pk, rho.data(), kRhoBytes);
    for (std::size_t i = 0; i < kK; ++i) {
        packBits(st->t1[i].c.data(), kN, 10, pk + kRhoBytes + i * kT1PolyBytes);
    }

    pair.secretKey = SecretBytes(kSecretKeyBytes);
    std::uint8_t* sk = pair.secretKey.data();
    std::memcpy(sk + kSkRho, rho.data(), kRhoBytes);
    std::memcpy(sk + kSkKey, key, kKeyBytes);
    // Hashes the packed public key, so it must follow the loop that writes t1.
    hashTr(pair.publicKey, sk + kSkTr, kTrBytes);
    for (std::size_t j = 0; j < kL; ++j) {
        for (auto& v : st->s1[j].c) {
            // Turns s1 into its stored form in place, which is possible only now that s1Hat has
            // been taken from it.
            v = kEta - v;
        }
        packBits(st->s1[j].c.data(), kN, 3, sk + kSkS1 + j * kEtaPolyBytes);
    }
    for (std::size_t i = 0; i < kK; ++i) {
        for (auto& v : st->s2[i].c) {
            v = kEta - v;
        }
        packBits(st->s2[i].c.data(), kN, 3, sk + kSkS2 + i * kEtaPolyBytes);
        for (auto& v : st->t0[i].c) {
            v = (1 << (kD - 1)) - v;
        }
        packBits(st->t0[i].c.data(), kN, kD, sk + kSkT0 + i * kT0PolyBytes);
    }
    return pair;
}

Bytes signInternalMu(Span secretKey, Span mu, Span rnd) { return signWithMu(secretKey, mu, rnd); }

Bytes signInternal(Span secretKey, Span formattedMessage, Span rnd) {
    // signWithMu checks this too, but tr is read from the key before that call.
    require(secretKey.size() == kSecretKeyBytes, "ML-DSA-87 secret key must be 4896 bytes");
    std::uint8_t mu[kMuBytes];
    shake(ShakeStream::Kind::Shake256, {Span(secretKey.data() + kSkTr, kTrBytes), formattedMessage}, mu, kMuBytes);
    Bytes signature = signWithMu(secretKey, mu, rnd);
    secureWipe(mu, sizeof mu);
    return signature;
}

Bytes signWithRandomness(Span secretKey, Span message, Span context, Span rnd) {
    require(secretKey.size() == kSecretKeyBytes, "ML-DSA-87 secret key must be 4896 bytes");
    require(context.size() <= kMaxContextBytes, "ML-DSA-87 context must be at most 255 bytes");
    std::uint8_t mu[kMuBytes];
    formattedMessageHash(Span(secretKey.data() + kSkTr, kTrBytes), context, message, mu);
    Bytes signature = signWithMu(secretKey, mu, rnd);
    secureWipe(mu, sizeof mu);
    return signature;
}

Bytes sign(Span secretKey, Span message, Span context) {
    std::uint8_t rnd[kRndBytes];
    secureRandomFill(rnd, sizeof rnd);
    try {
        Bytes signature = signWithRandomness(secretKey, message, context, rnd);
        secureWipe(rnd, sizeof rnd);
        return signature;
    } catch (...) {
        // A wrong key size or an overlong context throws past the normal wipe, so rnd is cleared
        // here before the exception goes on.
        secureWipe(rnd, sizeof rnd);
        throw;
    }
}

bool verifyInternalMu(Span publicKey, Span mu, Span signature) noexcept {
    try {
        // verifyWithMu does not check the length of mu, so it is done here.
        return mu.size() == kMuBytes && verifyWithMu(publicKey, mu, signature, kCTildeBytes);
    } catch (...) {
        // Turns an exception from hashing or allocation into a rejection; letting it out of a
        // noexcept function would end the program.
        return false;
    }
}

bool verifyInternal(Span publicKey, Span formattedMessage, Span signature) noexcept {
    try {
        if (publicKey.size() != kPublicKeyBytes) {
            return false;
        }
        std::uint8_t tr[kTrBytes], mu[kMuBytes];
        hashTr(publicKey, tr, kTrBytes);
        shake(ShakeStream::Kind::Shake256, {Span(tr), formattedMessage}, mu, kMuBytes);
        return verifyWithMu(publicKey, mu, signature, kCTildeBytes);
    } catch (...) {
        return false;
    }
}

bool verify(Span publicKey, Span message, Span signature, Span context) noexcept {
    try {
        if (publicKey.size() != kPublicKeyBytes || context.size() > kMaxContextBytes) {
            return false;
        }
        std::uint8_t tr[kTrBytes], mu[kMuBytes];
        hashTr(publicKey, tr, kTrBytes);
        formattedMessageHash(tr, context, message, mu);
        return verifyWithMu(publicKey, mu, signature, kCTildeBytes);
    } catch (...) {
        return false;
    }
}

} // namespace mldsa87

namespace dilithium5 {

bool verify(Span publicKey, Span message, Span signature, Version version) noexcept {
    try {
        if (publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes) {
            return false;
        }
        // 3.1: tr is 32 bytes, mu 64; 3.0: both 48.
        const std::size_t trBytes = version == Version::Round3_1 ? 32 : 48;
        const std::size_t muBytes = version == Version::Round3_1 ? 64 : 48;
        // Sized for the larger version of each; the spans below pass on just the bytes in use.
        std::uint8_t tr[48], mu[64];
        hashTr(publicKey, tr, trBytes);
        // Unlike ML-DSA, the message follows tr directly, with no context prefix.
        shake(ShakeStream::Kind::Shake256, {Span(tr, trBytes), message}, mu, muBytes);
        return verifyWithMu(publicKey, Span(mu, muBytes), signature, 32);
    } catch (...) {
        return false;
    }
}

} // namespace dilithium5

} // namespace tw::pqc
