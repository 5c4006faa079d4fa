#include "core/crypto/pqc/MlDsa87.h"
#include "PqcVectors.h"

#include <random>

using namespace tw;
using namespace tw::pqc;

namespace {

Bytes randomBytes(std::mt19937_64& rng, std::size_t size) {
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng());
    }
    return out;
}

// Sizes around the exact ones, plus empty and far too long.
std::size_t pickSize(std::mt19937_64& rng, std::size_t exact) {
    switch (rng() % 6) {
    case 0: return 0;
    case 1: return exact - 1 - rng() % 64;
    case 2: return exact + 1 + rng() % 64;
    case 3: return rng() % (2 * exact);
    default: return exact;
    }
}

} // namespace

// Verification must answer false, never crash or read out of bounds, whatever it is given.
// Built with -DTARNWICK_SANITIZE=ON this runs under AddressSanitizer and UBSan.
TEST(PqcRobustness, RandomAndTruncatedInputsAreRejected) {
    std::mt19937_64 rng(20240611); // fixed seed: a failure must be reproducible
    const auto pair = mldsa87::keyGenInternal(Bytes(32, 0x5a));
    const Bytes message = toBytes("robustness");
    const Bytes good = mldsa87::sign(pair.secretKey.bytes(), message);
    ASSERT_TRUE(mldsa87::verify(pair.publicKey, message, good));

    constexpr int kRounds = 3000;
    int accepted = 0;
    for (int i = 0; i < kRounds; ++i) {
        Bytes pk, sig;
        switch (i % 4) {
        case 0: // wholly random, of near-valid size
            pk = randomBytes(rng, pickSize(rng, mldsa87::kPublicKeyBytes));
            sig = randomBytes(rng, pickSize(rng, mldsa87::kSignatureBytes));
            break;
        case 1: // the real key with a random or truncated signature
            pk = pair.publicKey;
            sig = randomBytes(rng, pickSize(rng, mldsa87::kSignatureBytes));
            break;
        case 2: // the real signature, truncated or with random bytes overwritten
            pk = pair.publicKey;
            sig = good;
            sig.resize(pickSize(rng, mldsa87::kSignatureBytes));
            for (int k = 0; k < 4 && !sig.empty(); ++k) {
                sig[rng() % sig.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            }
            break;
        default: // a random key, truncated or not, with the real signature
            pk = randomBytes(rng, pickSize(rng, mldsa87::kPublicKeyBytes));
            sig = good;
            break;
        }
        accepted += mldsa87::verify(pk, message, sig) ? 1 : 0;
        accepted += mldsa87::verifyInternal(pk, message, sig) ? 1 : 0;
        Bytes legacySig = sig;
        legacySig.resize(i % 3 == 0 ? dilithium5::kSignatureBytes : legacySig.size());
        accepted += dilithium5::verify(pk, message, legacySig) ? 1 : 0;
    }
    EXPECT_EQ(accepted, 0);
}

// The hint section is where a careless decoder reads out of bounds: indices, counts and
// padding taken from the signature itself.
TEST(PqcRobustness, MalformedHintSectionsAreRejected) {
    const auto pair = mldsa87::keyGenInternal(Bytes(32, 0x33));
    const Bytes message = toBytes("hints");
    const Bytes good = mldsa87::sign(pair.secretKey.bytes(), message);
    const std::size_t hints = mldsa87::kSignatureBytes - 83; // omega + k bytes at the end
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"count above omega", hints + 75, 76},
        {"last count 255", hints + 75 + 7, 255},
        {"first count above the second", hints + 75, 74},
        {"non-zero padding", hints + 74, 1},
    };
    for (const auto& c : cases) {
        Bytes sig = good;
        sig[c.offset] = c.value;
        EXPECT_FALSE(mldsa87::verify(pair.publicKey, message, sig)) << c.what;
    }
    // Every count set to the maximum with all-equal indices: unsorted within a polynomial.
    Bytes sig = good;
    std::fill(sig.begin() + static_cast<std::ptrdiff_t>(hints), sig.end(), 75);
    EXPECT_FALSE(mldsa87::verify(pair.publicKey, message, sig));
}
