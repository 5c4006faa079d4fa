#include "core/crypto/Encoding.h"
#include "core/crypto/pqc/Shake.h"

#include <gtest/gtest.h>

using namespace tw;
using namespace tw::pqc;

TEST(Shake, EmptyInputGivesTheStandardOutputs) {
    std::uint8_t out[16];
    shake(ShakeStream::Kind::Shake128, {}, out, sizeof out);
    EXPECT_EQ(hexEncode(out, sizeof out), "7f9c2ba4e88f827d616045507605853e");
    shake(ShakeStream::Kind::Shake256, {}, out, sizeof out);
    EXPECT_EQ(hexEncode(out, sizeof out), "46b9dd2b0ba88d13233b3feb743eeb24");
}

// The stream recomputes a longer prefix when a reader runs past what it computed first;
// the bytes must continue exactly where they stopped, however the reads are cut.
TEST(Shake, StreamThatOutgrowsItsFirstOutputStaysContinuous) {
    const Bytes seed = toBytes("seed"), nonce = {1, 2};
    for (const auto kind : {ShakeStream::Kind::Shake128, ShakeStream::Kind::Shake256}) {
        Bytes expected(1000);
        shake(kind, {seed, nonce}, expected.data(), expected.size());

        ShakeStream stream(kind, {seed, nonce}, 7);
        Bytes got;
        std::uint8_t chunk[13];
        while (got.size() + sizeof chunk <= 600) {
            stream.read(chunk, sizeof chunk);
            got.insert(got.end(), chunk, chunk + sizeof chunk);
        }
        while (got.size() < expected.size()) {
            got.push_back(stream.next());
        }
        EXPECT_EQ(got, expected);
    }
}
