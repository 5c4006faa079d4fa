/*
 * Checks the ZIP writer byte by byte: its CRC-32, a whole archive against a fixture, the header
 * fields of a one-entry archive, and the limit on the entry count. The fixture-sized archive is
 * also tested by the unzip program and read back with decodeZip, so two readers must accept it
 * besides the byte comparison. Header fields are read with the little-endian helpers at fixed
 * offsets.
 */
#include "features/web_constat/data/documents/ConstatZip.h"
#include "features/security/data/archive/ZipArchive.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace tw {
namespace {

using constat_zip::Entry;

// The last byte is widened before its shift, because 0x80 or more moved up 24 bits does not fit a
// signed int. The caller keeps at + 3 inside the buffer.
std::uint32_t le32At(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16At(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The entries make_constat_zip.py lays out by hand.
std::vector<Entry> gapEntries() {
    const std::string manifest =
        "{\"title\":\"Constat d'essai\",\"timestamp\":\"2025-03-07T14:05:09.123Z\",\"norm\":\"AFNOR NF Z67-147\","
        "\"auditReport\":{\"ipAddress\":\"203.0.113.7\",\"ntpOffsetMs\":-12,\"proxyDetected\":false,"
        "\"osInfo\":\"linux Debian GNU/Linux 12 (bookworm) 6.1.0\",\"capturedAt\":\"2025-03-07T14:00:00.000Z\"},"
        "\"captures\":[]}";
    Bytes first;
    // Four runs of 0 to 255 make 1,024 bytes, so each byte value passes through the writer and its
    // CRC.
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; i < 256; ++i) first.push_back(static_cast<std::uint8_t>(i));
    }
    Bytes second = text("\x89PNG\r\n\x1a\n");
    for (int i = 0; i < 50; ++i) {
        const Bytes word = text("tarnwick");
        second.insert(second.end(), word.begin(), word.end());
    }
    return {{"constat.json", text(manifest)}, {"screenshots/capture_0.png", first}, {"screenshots/capture_2.png", second}};
}

TEST(ConstatZip, Crc32MatchesTheZipCheckValue) {
    EXPECT_EQ(constat_zip::crc32(text("123456789")), 0xCBF43926u);
    EXPECT_EQ(constat_zip::crc32(Bytes{}), 0u);
}

TEST(ConstatZip, TwoCapturesWithANumberingGapMatchTheFixtureAndUnzipChecksThem) {
    auto entries = gapEntries();
    // The manifest is copied out before the erase destroys it, since buildConstatZip takes it
    // apart from the other entries.
    Bytes manifest = entries[0].second;
    entries.erase(entries.begin());
    const Bytes zip = constat_zip::buildConstatZip(manifest, entries);
    const Bytes fixture = test::readFile(test::fixturesDir() / "web_constat" / "constat_gap.zip");
    ASSERT_EQ(zip.size(), fixture.size());
    EXPECT_TRUE(zip == fixture);

    test::TempDir dir;
    test::writeFile(dir / "capture.zip", zip);
    QProcess unzip;
    unzip.start("unzip", {"-t", QString::fromStdString((dir / "capture.zip").string())});
    ASSERT_TRUE(unzip.waitForFinished(20000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();

    const DecodedZip decoded = decodeZip(zip);
    ASSERT_EQ(decoded.entries.size(), 3u);
    EXPECT_EQ(decoded.entries[1].name, "screenshots/capture_0.png");
    EXPECT_EQ(decoded.entries[2].name, "screenshots/capture_2.png");
    EXPECT_EQ(decoded.entries[2].data, gapEntries()[2].second);
}

TEST(ConstatZip, ManifestAloneHasOneEntryAndTheCentralDirectoryRightAfterIt) {
    const Bytes manifest = text("{\"title\":\"x\"}");
    const Bytes zip = constat_zip::buildConstatZip(manifest, {});
    // Without an archive comment the end record is 22 bytes long, so it starts that far from the
    // end.
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(le32At(zip, end), 0x06054b50u);
    EXPECT_EQ(le16At(zip, end + 8), 1);
    EXPECT_EQ(le16At(zip, end + 10), 1);
    // The directory starts after a 30-byte local header, the 12 characters of "constat.json" and
    // 13 stored bytes: 55.
    EXPECT_EQ(le32At(zip, end + 16), 30 + 12 + manifest.size());
    EXPECT_EQ(le32At(zip, end + 12), 46 + 12u);
    EXPECT_EQ(le16At(zip, 8), 0); // stored
    EXPECT_EQ(le32At(zip, 14), constat_zip::crc32(manifest));
}

TEST(ConstatZip, MoreEntriesThanTheSixteenBitCountIsRefused) {
    // 65,535 is the largest 16-bit count. The repeated name "a" shows that duplicates are accepted
    // here.
    std::vector<Entry> entries(65535, Entry{"a", {}});
    EXPECT_NO_THROW(constat_zip::buildRawZip(entries));
    entries.emplace_back("b", Bytes{});
    EXPECT_THROW(constat_zip::buildRawZip(entries), ConstatZipLimitError);
}

} // namespace
} // namespace tw
