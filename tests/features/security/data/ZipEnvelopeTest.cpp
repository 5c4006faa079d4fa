/*
 * Packs entries with ZipWriter, encodes them and reads the bytes back, mostly through decodeZip,
 * which is the reader under test. One test also reads the archive with rawEntries, a separate path
 * over libzip and the raw header bytes, so that a mistake shared by writer and decoder would still
 * show. Later tests feed the decoder text, damaged bytes, cut archives and oversized contents, and
 * expect ZipError for what it refuses. The last test applies the same decoder to the proof
 * envelope built by ArchiveCryptoService, in both its awaited and its synchronous form.
 */
#include "core/crypto/Encoding.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/archive/ZipArchive.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>

namespace tw {
namespace {

using test::await;

struct RawEntry {
    std::string name;
    std::int32_t method = -1;
    std::time_t mtime = 0;
    std::uint16_t flags = 0; // general purpose bits of the local header
};

// What is really stored, read with libzip and the local headers themselves.
std::vector<RawEntry> rawEntries(const Bytes& zipBytes) {
    // The 0 tells libzip not to free the buffer: it reads zipBytes in place, so the vector has to
    // outlive the open archive.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (za == nullptr) throw std::runtime_error("not a zip");
    std::vector<RawEntry> entries;
    std::size_t offset = 0;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        // The name is copied into a std::string here because st.name points into memory that
        // belongs to za and goes away with zip_discard.
        RawEntry e{st.name, st.comp_method, st.mtime, 0};
        // Local headers follow each other: signature, version, flags, ...
        e.flags = static_cast<std::uint16_t>(zipBytes.at(offset + 6) | (zipBytes.at(offset + 7) << 8));
        // Lengths are little-endian 16-bit fields at bytes 26 and 28 of the local header. They
        // come from the header itself, as its extra field may differ in length from the one in the
        // central directory.
        const std::size_t nameLength = zipBytes.at(offset + 26) | (zipBytes.at(offset + 27) << 8);
        const std::size_t extraLength = zipBytes.at(offset + 28) | (zipBytes.at(offset + 29) << 8);
        // The walk starts at offset 0 and needs the local headers to lie back to back in index
        // order. For an 8-byte name, no extra field and 20 compressed bytes, the next header
        // starts 30 + 8 + 0 + 20 = 58 bytes further on. A wrong step ends in wrong flags or in an
        // out_of_range from at().
        offset += 30 + nameLength + extraLength + st.comp_size;
        if (e.flags & 0x08) offset += 16; // data descriptor
        entries.push_back(e);
    }
    zip_discard(za);
    return entries;
}

TEST(ZipArchive, WritesDeflateEntriesWithUtf8NamesAndThePackingTime) {
    // The DOS time field of a ZIP entry counts seconds in steps of two, so an odd second would not
    // come back equal.
    const auto packingTime = std::chrono::system_clock::from_time_t(1700000000); // an even second
    ZipWriter writer(packingTime);
    writer.add("metadata.json", toBytes("{\"a\":1}"));
    writer.add("dossier/preuve é.txt", toBytes(std::string(5000, 'x')));
    writer.add("empty.bin", {});
    const Bytes zip = writer.encode();

    const auto raw = rawEntries(zip);
    ASSERT_EQ(raw.size(), 3u);
    // The loop includes the empty entry, so even a body of zero bytes has to be marked as deflate
    // and not as stored.
    for (const auto& e : raw) {
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
        EXPECT_EQ(e.mtime, 1700000000) << e.name;
    }
    EXPECT_EQ(raw[1].name, "dossier/preuve é.txt");
    EXPECT_TRUE(raw[1].flags & 0x0800) << "UTF-8 flag on a non-ASCII name";

    const DecodedZip decoded = decodeZip(zip);
    ASSERT_EQ(decoded.entries.size(), 3u);
    EXPECT_EQ(decoded.entries[0].name, "metadata.json");
    EXPECT_EQ(toString(decoded.entries[0].data), "{\"a\":1}");
    EXPECT_EQ(decoded.entries[1].data.size(), 5000u);
    EXPECT_TRUE(decoded.entries[2].data.empty());
    ASSERT_NE(decoded.find("empty.bin"), nullptr);
    EXPECT_EQ(decoded.find("missing"), nullptr);
}

// Order matters to readers that go by index: after a, b, a the archive holds a with the second
// content at index 0 and b at index 1, with no duplicate name.
TEST(ZipArchive, AddingANameAgainReplacesTheEntryInItsPlace) {
    ZipWriter writer;
    writer.add("a.txt", toBytes("first"));
    writer.add("b.txt", toBytes("b"));
    writer.add("a.txt", toBytes("second"));
    const DecodedZip decoded = decodeZip(writer.encode());
    ASSERT_EQ(decoded.entries.size(), 2u);
    EXPECT_EQ(decoded.entries[0].name, "a.txt");
    EXPECT_EQ(toString(decoded.entries[0].data), "second");
    EXPECT_EQ(decoded.entries[1].name, "b.txt");
}

TEST(ZipArchive, DecodingKeepsHostileNamesAsTextAndRefusesNonZipData) {
    ZipWriter writer;
    writer.add("../../escape.txt", toBytes("x"));
    writer.add("/etc/absolute", toBytes("y"));
    // The trailing slash is what makes this a directory entry; the decoder reports it through
    // isDirectory and keeps it in the list.
    writer.add("folder/", {});
    const DecodedZip decoded = await(ArchiveCryptoService::decodeZipIsolated(writer.encode()));
    ASSERT_EQ(decoded.entries.size(), 3u);
    EXPECT_EQ(decoded.entries[0].name, "../../escape.txt");
    EXPECT_EQ(decoded.entries[1].name, "/etc/absolute");
    EXPECT_TRUE(decoded.entries[2].isDirectory);

    EXPECT_THROW(await(ArchiveCryptoService::decodeZipIsolated(toBytes("not a zip at all, just text"))), ZipError);
    EXPECT_THROW(decodeZip({}), ZipError);

    // A damaged entry body fails its check instead of returning altered data.
    ZipWriter one;
    one.add("data.txt", toBytes(std::string(2000, 'q')));
    Bytes damaged = one.encode();
    // The local header takes 30 bytes and the name "data.txt" 8, so index 43 is the sixth byte of
    // the body. The sum holds only while the writer adds no extra field to the local header.
    damaged[30 + 8 + 5] ^= 0xff; // inside the compressed data of the first entry
    EXPECT_THROW(decodeZip(damaged), ZipError);

    // An empty writer still gives a valid (empty) archive.
    EXPECT_TRUE(decodeZip(ZipWriter().encode()).entries.empty());
}

TEST(ZipArchive, AnArchiveThatInflatesPastTheLimitIsRefused) {
    // 4 MiB of zeros deflate to a few KiB.
    ZipWriter writer;
    writer.add("files/a.bin", Bytes(2 << 20, 0));
    writer.add("files/b.bin", Bytes(2 << 20, 0));
    const Bytes zip = writer.encode();
    // Keeps the test meaningful: the archive itself is far below both limits used next, so only
    // the inflated size can cause the refusal.
    ASSERT_LT(zip.size(), 64u * 1024);
    EXPECT_THROW(decodeZip(zip, 3u << 20), ZipError); // the sum counts, not each entry
    // Two entries of 2 MiB make exactly 4 MiB, which shows that the limit is inclusive.
    EXPECT_EQ(decodeZip(zip, 4u << 20).entries.size(), 2u);
    EXPECT_GE(defaultMaxDecodedBytes(), 64u << 20);
}

// Every single-byte change of a small archive either still decodes or gives
// the ZIP error: never another failure, never a crash (run under sanitizers).
TEST(ZipArchive, AlteredBytesGiveTheZipErrorOrDecode) {
    ZipWriter writer;
    writer.add("a.txt", toBytes(std::string(300, 'a') + "tail"));
    writer.add("dossier/b.bin", Bytes(64, 0x7f));
    const Bytes zip = writer.encode();
    for (std::size_t i = 0; i < zip.size(); ++i) {
        for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xff}}) {
            Bytes altered = zip;
            // Writing the value already present would only decode the intact archive again.
            if (altered[i] == value) continue;
            altered[i] = value;
            try {
                decodeZip(altered);
            } catch (const ZipError&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << "byte " << i << ": " << e.what();
            }
        }
    }
    // Lengths 0, 7, 14 and so on stay below the full size, so each prefix lacks at least the last
    // byte of the end record that closes a ZIP.
    for (std::size_t length = 0; length < zip.size(); length += 7) {
        EXPECT_THROW(decodeZip(std::span<const std::uint8_t>(zip.data(), length)), ZipError) << length;
    }
}

TEST(ProofEnvelope, EntriesAndOrderWithAndWithoutToken) {
    const Bytes archive = toBytes("encrypted archive bytes");
    nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
    manifest["version"] = 1;
    manifest["fileHash"] = std::string(64, 'a');
    manifest["titre"] = "Reçu";
    const Bytes token = {0x30, 0x82, 0x01, 0x00, 0xff};
    ArchiveCryptoService service;

    // The token travels as base64 text but is stored as the decoded bytes, which is why entry 1 is
    // compared with the raw token below.
    const auto withToken = decodeZip(await(service.createProofEnvelope(archive, manifest, base64Encode(token))));
    ASSERT_EQ(withToken.entries.size(), 3u);
    EXPECT_EQ(withToken.entries[0].name, "archive_chiffree.bin");
    EXPECT_EQ(withToken.entries[0].data, archive);
    EXPECT_EQ(withToken.entries[1].name, "jeton_horodatage_eidas.tsr");
    EXPECT_EQ(withToken.entries[1].data, token);
    EXPECT_EQ(withToken.entries[2].name, "manifeste_preuve.json");
    // An exact text comparison: the members keep their insertion order, there is no white space,
    // and ç stays as UTF-8 instead of becoming an escape.
    EXPECT_EQ(toString(withToken.entries[2].data),
              "{\"version\":1,\"fileHash\":\"" + std::string(64, 'a') + "\",\"titre\":\"Reçu\"}");

    // An absent token and an empty one mean the same: the token entry is left out, not written
    // with an empty body.
    for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const auto without = decodeZip(ArchiveCryptoService::createProofEnvelopeSync(archive, manifest, none));
        ASSERT_EQ(without.entries.size(), 2u);
        EXPECT_EQ(without.entries[0].name, "archive_chiffree.bin");
        EXPECT_EQ(without.entries[1].name, "manifeste_preuve.json");
    }

    EXPECT_THROW(await(service.createProofEnvelope(archive, manifest, std::string("not*base64"))), ArchiveFormatError);
}

} // namespace
} // namespace tw
