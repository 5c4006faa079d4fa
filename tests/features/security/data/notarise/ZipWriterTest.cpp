/*
 * Packs generated text, random and mixed payloads with the zip writer under different levels,
 * chunk sizes and thread counts, then reads the archives back. Round trips go through decodeZip or
 * ZipFileReader and compare names, order and data; the byte-for-byte tests compare the output of
 * two writers instead, and give both the same time so that the clock cannot make them differ.
 * Entries are added first, from memory or from files on disk, and written by encode or encodeTo.
 * The rest checks refused names, unreadable input files and a very large entry count.
 */
#include "NotariseSupport.h"

#include "core/crypto/SecureRandom.h"
#include "core/files/TempFile.h"
#include "support/TestSupport.h"
#include "features/security/data/archive/NotarisationZipWriter.h"
#include "features/security/data/archive/ZipArchive.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Numbers the repeated sentence, so the text compresses well without being one repeated block. The
// last round may overshoot and resize cuts it: a size of 100 takes two pieces of 70 bytes, trimmed
// from 140 to 100. Size 0 gives no bytes.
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
    // An odd size gives its extra byte to the text: 716805 becomes 358402 random and 358403 text
    // bytes, so the total is exact.
    Bytes out = secureRandomBytes(size / 2);
    const Bytes text = textBytes(size - out.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TEST(NotarisationZipWriter, ChunkedParallelOutputIsAStandardZip) {
    struct Case {
        const char* label;
        NotarisationZipWriter::Settings settings;
    };
    // The settings are, in order, level, chunk size, threads and the flag which, when false,
    // deflates even data that does not shrink. Chunks of 8 MiB hold any of the entries below
    // whole; chunks of 32 KiB cut the 300 KiB text into ten.
    const Case cases[] = {
        {"one thread, whole entries", {6, std::size_t(8) << 20, 1, true}},
        {"many threads, small chunks", {6, 32 * 1024, 8, true}},
        {"small chunks, always deflate", {6, 40 * 1024, 4, false}},
        {"level 1", {1, 64 * 1024, 3, true}},
        {"level 9", {9, 64 * 1024, 3, true}},
    };
    // The odd sizes leave a short last chunk. The mixed entry turns from random to text at 225
    // KiB, which is no multiple of 32, 40 or 64 KiB, so one chunk there holds both kinds.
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
        // Must stop the test on a mismatch, because the loop below indexes the decoded entries by
        // the position of the added ones.
        ASSERT_EQ(decoded.entries.size(), entries.size()) << c.label;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(decoded.entries[i].name, entries[i].first) << c.label;
            EXPECT_EQ(decoded.entries[i].data, entries[i].second) << c.label << " " << entries[i].first;
        }
        EXPECT_EQ(test::unzipTest(zip), "") << c.label;
    }
}

// Text of 2 MiB has to come out below 512 KiB. Random data may grow by 20971 bytes at most, which
// must cover the zip headers and the framing of its eight chunks.
TEST(NotarisationZipWriter, CompressesTextAndDoesNotGrowRandomData) {
    const Bytes text = textBytes(2 << 20);
    const Bytes random = secureRandomBytes(2 << 20);
    NotarisationZipWriter textZip({6, 256 * 1024, 4, true});
    textZip.add("files/a.txt", text);
    EXPECT_LT(textZip.encode().size(), text.size() / 4);
    NotarisationZipWriter randomZip({6, 256 * 1024, 4, true});
    randomZip.add("files/a.bin", random);
    EXPECT_LT(randomZip.encode().size(), random.size() + random.size() / 100);
}

TEST(NotarisationZipWriter, StoresIncompressibleChunksAndDeflatesTheRest) {
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1750000000));
    // Name and time are the same in both archives of a comparison, so only the settings can change
    // the bytes.
    const auto encode = [&](const Bytes& data, NotarisationZipWriter::Settings settings) {
        NotarisationZipWriter writer(settings, time);
        writer.add("files/a", data);
        return writer.encode();
    };
    // Random chunks are written as a level-0 writer writes them: stored, not deflated.
    const Bytes random = secureRandomBytes(1 << 20);
    EXPECT_EQ(encode(random, {6, 256 * 1024, 4, true}), encode(random, {0, 256 * 1024, 4, false}));
    // Text (and random data with a text head longer than the sample) is deflated.
    const Bytes text = textBytes(1 << 20);
    // With the flag on, text gives the very bytes of the always-deflate setting, so no text chunk
    // was stored.
    EXPECT_EQ(encode(text, {6, 256 * 1024, 4, true}), encode(text, {6, 256 * 1024, 4, false}));
}

TEST(NotarisationZipWriter, SameInputGivesSameBytesWhateverTheThreadCount) {
    const Bytes data = mixedBytes(700 * 1024);
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1750000000));
    Bytes first;
    for (unsigned threads : {1u, 2u, 7u}) {
        NotarisationZipWriter writer({6, 64 * 1024, threads, true}, time);
        writer.add("files/a", data);
        const Bytes zip = writer.encode();
        // The one-thread archive becomes the reference for 2 and 7 threads. The 700 KiB make
        // eleven chunks of 64 KiB, enough to keep seven threads busy.
        if (first.empty()) first = zip;
        EXPECT_EQ(zip, first) << threads;
    }
}

TEST(NotarisationZipWriter, RefusesARepeatedName) {
    NotarisationZipWriter writer;
    writer.add("files/a.txt", Bytes{1});
    EXPECT_THROW(writer.add("files/a.txt", Bytes{2}), std::invalid_argument);
    // The refused add must leave the writer usable, with the first entry alone in it.
    EXPECT_EQ(decodeZip(writer.encode()).entries.size(), 1u);
}

TEST(NotarisationZipWriter, AFileGetsTheSameBytesAsMemoryWithFilesReadInChunks) {
    test::TempDir dir;
    const Bytes mixed = mixedBytes(700 * 1024 + 5);
    test::writeFile(dir / "mixed.bin", mixed);
    test::writeFile(dir / "empty.bin", {});
    const auto packed = std::chrono::system_clock::time_point(std::chrono::milliseconds(1750000000123));
    const NotarisationZipWriter::Settings settings{6, 64 * 1024, 3, true};

    NotarisationZipWriter inMemory(settings, packed);
    inMemory.add("files/mixed.bin", mixed);
    inMemory.add("files/empty.bin", {});
    inMemory.add("metadata.json", Bytes{'{', '}'});
    NotarisationZipWriter fromFiles(settings, packed);
    fromFiles.addFile("files/mixed.bin", dir / "mixed.bin");
    fromFiles.addFile("files/empty.bin", dir / "empty.bin");
    // Added from memory here too, so one archive mixes both kinds of source.
    fromFiles.add("metadata.json", Bytes{'{', '}'});
    TempFile out = TempFile::create(dir.path());
    const std::uint64_t size = fromFiles.encodeTo(out.fd());

    const Bytes expected = inMemory.encode();
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(test::readFile(out.path()), expected);

    ZipFileReader reader(out.path());
    ASSERT_EQ(reader.entries().size(), 3u);
    EXPECT_EQ(reader.entries()[0].size, mixed.size());
    Bytes read;
    // Appends, because the reader may hand over the entry in several pieces.
    reader.read(0, [&](const std::uint8_t* data, std::size_t n) { read.insert(read.end(), data, data + n); });
    EXPECT_EQ(read, mixed);
}

TEST(NotarisationZipWriter, AnInputFileThatCannotBeReadNamesItsEntry) {
    test::TempDir dir;
    NotarisationZipWriter writer;
    try {
        writer.addFile("files/absent.bin", dir / "absent.bin");
        // Without this the test would pass when addFile does not throw.
        ADD_FAILURE() << "no failure";
    } catch (const ZipReadError& e) {
        // The error carries the name inside the archive, not the path on disk.
        EXPECT_EQ(e.name(), "files/absent.bin");
    }
    // A file cut short after it was added.
    test::writeFile(dir / "shrinks.bin", secureRandomBytes(200 * 1024));
    // Stands outside the EXPECT_THROW: adding the full file must succeed, and the cut from 204800
    // to 1000 bytes may only show while encoding.
    writer.addFile("files/shrinks.bin", dir / "shrinks.bin");
    std::filesystem::resize_file(dir / "shrinks.bin", 1000);
    TempFile out = TempFile::create(dir.path());
    EXPECT_THROW(writer.encodeTo(out.fd()), ZipReadError);
}

TEST(NotarisationZipWriter, MoreEntriesThanAPlainZipHoldsGetZip64EndRecords) {
    NotarisationZipWriter writer({6, 1 << 20, 4, true});
    // The plain end record counts entries in 16 bits, so 65535 is its limit and 65600 goes past
    // it. The content byte wraps: the last entry, 65599, holds 63.
    constexpr std::size_t kCount = 65600;
    for (std::size_t i = 0; i < kCount; ++i) writer.add("files/" + std::to_string(i), Bytes{static_cast<std::uint8_t>(i)});
    const Bytes zip = writer.encode();
    EXPECT_EQ(test::unzipTest(zip), "");
    const DecodedZip decoded = decodeZip(zip);
    ASSERT_EQ(decoded.entries.size(), kCount);
    EXPECT_EQ(decoded.entries[kCount - 1].name, "files/" + std::to_string(kCount - 1));
    EXPECT_EQ(decoded.entries[kCount - 1].data, Bytes{static_cast<std::uint8_t>(kCount - 1)});
}

} // namespace
} // namespace tw
