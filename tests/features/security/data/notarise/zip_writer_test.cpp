/*
 * Packs generated payloads in memory with the zip writer and checks the archives by decoding them
 * again, by size limits, or by comparing the bytes of several runs. The two helpers supply
 * compressible text and half-random data, so that both kinds of chunk occur. In the tests, add
 * collects the entries and a single encode then returns the whole archive.
 */
#include "NotariseSupport.h"

#include "core/crypto/SecureRandom.h"
#include "features/security/data/NotarisationZipWriter.h"
#include "features/security/data/ZipArchive.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Puts a counter before each repeat, so the pieces differ yet still compress well. Whole pieces
// are appended until the size is reached and the surplus is cut off, so the result has exactly the
// size asked for.
Bytes textBytes(std::size_t size) {
    const std::string line = "The quick brown fox files a proof of the lazy dog, line after line. ";
    Bytes out;
    out.reserve(size);
    for (std::size_t i = 0; out.size() < size; ++i) {
        const std::string numbered = std::to_string(i) + ' ' + line;
        out.insert(out.end(), numbered.begin(), numbered.end());
    }
    out.resize(size);
    return out;
}

// Random and text halves in one entry, so chunks of both kinds meet.
Bytes mixedBytes(std::size_t size) {
    Bytes out = secureRandomBytes(size / 2);
    // Takes what the random half left over, so odd sizes still add up: 5 gives 2 random and 3 text
    // bytes.
    const Bytes text = textBytes(size - out.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TEST(NotarisationZipWriter, ChunkedParallelOutputIsAStandardZip) {
    struct Case {
        const char* label;
        NotarisationZipWriter::Settings settings;
    };
    // Level, chunk size, threads, and whether chunks that do not shrink may be stored. The first
    // case keeps entries whole, the next two cut them small.
    const Case cases[] = {
        {"one thread, whole entries", {6, std::size_t(8) << 20, 1, true}},
        {"many threads, small chunks", {6, 32 * 1024, 8, true}},
        {"small chunks, always deflate", {6, 40 * 1024, 4, false}},
        {"level 1", {1, 64 * 1024, 3, true}},
        {"level 9", {9, 64 * 1024, 3, true}},
    };
    // Covers an empty entry, a single byte, sizes that are no multiple of a chunk, and a name
    // outside ASCII. Decoding must return them in this order.
    const std::vector<std::pair<std::string, Bytes>> entries = {
        {"files/empty.txt", {}},
        {"files/tiny.txt", Bytes{'x'}},
        {"files/text.txt", textBytes(300 * 1024 + 17)},
        {"files/random.bin", secureRandomBytes(200 * 1024 + 3)},
        {"files/mixed é.bin", mixedBytes(450 * 1024)},
        {"metadata.json", Bytes{'{', '}'}},
    };
    for (const auto& c : cases) {
        NotarisationZipWriter writer(c.settings);
        for (const auto& [name, data] : entries) writer.add(name, data);
        const Bytes zip = writer.encode();

        const DecodedZip decoded = decodeZip(zip);
        ASSERT_EQ(decoded.entries.size(), entries.size()) << c.label;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(decoded.entries[i].name, entries[i].first) << c.label;
            EXPECT_EQ(decoded.entries[i].data, entries[i].second) << c.label << " " << entries[i].first;
        }
        EXPECT_EQ(test::unzipTest(zip), "") << c.label;
    }
}

TEST(NotarisationZipWriter, CompressesTextAndDoesNotGrowRandomData) {
    const Bytes text = textBytes(2 << 20);
    const Bytes random = secureRandomBytes(2 << 20);
    NotarisationZipWriter textZip({6, 256 * 1024, 4, true});
    textZip.add("files/a.txt", text);
    // The limit is a quarter of 2 MiB, that is 512 KiB.
    EXPECT_LT(textZip.encode().size(), text.size() / 4);
    NotarisationZipWriter randomZip({6, 256 * 1024, 4, true});
    randomZip.add("files/a.bin", random);
    // One percent, 20971 bytes, is left for headers and chunk framing.
    EXPECT_LT(randomZip.encode().size(), random.size() + random.size() / 100);
}

TEST(NotarisationZipWriter, SameInputGivesSameBytesWhateverTheThreadCount) {
    const Bytes data = mixedBytes(700 * 1024);
    // A fixed time for all three writers, so that the thread count is the only thing that changes
    // between runs.
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1750000000));
    Bytes first;
    for (unsigned threads : {1u, 2u, 7u}) {
        NotarisationZipWriter writer({6, 64 * 1024, threads, true}, time);
        writer.add("files/a", data);
        const Bytes zip = writer.encode();
        // Only the first pass sets the reference, and its own comparison is trivially true; the
        // passes with 2 and 7 threads do the testing.
        if (first.empty()) first = zip;
        EXPECT_EQ(zip, first) << threads;
    }
}

TEST(NotarisationZipWriter, RefusesARepeatedName) {
    NotarisationZipWriter writer;
    writer.add("files/a.txt", Bytes{1});
    // The name alone decides, as the data differs. The writer must still encode the one entry it
    // accepted.
    EXPECT_THROW(writer.add("files/a.txt", Bytes{2}), std::invalid_argument);
    EXPECT_EQ(decodeZip(writer.encode()).entries.size(), 1u);
}

} // namespace
} // namespace tw
