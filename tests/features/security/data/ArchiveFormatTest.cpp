/*
 * Tests a password-encrypted archive format by measuring what the service writes and by feeding
 * its readers files assembled by hand. A version-2 file is a 13-byte fixed header, a salt, a
 * 12-byte nonce, a 16-byte tag and the ciphertext, with header and salt as associated data; a
 * legacy file has no header and a fixed salt. Since a legacy file can begin like a version-2 one,
 * the password reader retries the legacy way after a failure, except on a salt error. The later
 * tests hold segmented, file-based and one-pass encryption to the same bytes.
 */
#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/kdf/Argon2id.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "core/files/TempFile.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/archive/SegmentedGcm.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace tw {
namespace {

using test::await;
using Service = ArchiveCryptoService;

// Writes whatever values it is given, including out-of-range ones, so tests can build headers the
// service must refuse. Memory is stored high byte first: 19456 is 0x4c00 and becomes 00 00 4c 00.
// The salt length has a single byte, so a salt may be at most 255 bytes.
Bytes headerWith(std::uint8_t kdf, std::uint32_t memoryKiB, std::uint8_t passes, std::uint8_t lanes, const Bytes& salt) {
    Bytes h = {'T',
               'W',
               'A',
               'R',
               2,
               kdf,
               static_cast<std::uint8_t>(memoryKiB >> 24),
               static_cast<std::uint8_t>(memoryKiB >> 16),
               static_cast<std::uint8_t>(memoryKiB >> 8),
               static_cast<std::uint8_t>(memoryKiB),
               passes,
               lanes,
               static_cast<std::uint8_t>(salt.size())};
    h.insert(h.end(), salt.begin(), salt.end());
    return h;
}

// prefix | nonce | tag | ciphertext, encrypted under `aad`.
Bytes seal(const Bytes& prefix, const SecretBytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& plain) {
    Bytes file = prefix;
    file.insert(file.end(), nonce.begin(), nonce.end());
    // GCM ciphertext is as long as its plaintext, so index n is where the tag begins. The file
    // wants the tag first, hence the two inserts in swapped order.
    const Bytes sealed = aes256GcmEncrypt(key.bytes(), nonce, aad, plain); // ciphertext | tag
    const std::size_t n = plain.size();
    file.insert(file.end(), sealed.begin() + static_cast<std::ptrdiff_t>(n), sealed.end());
    file.insert(file.end(), sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(n));
    return file;
}

// The salt is a constant, so a password gives the same legacy key for every file.
SecretBytes legacyKey(const std::string& password) { return Service::deriveKeySync(password, Service::v1LegacySalt()); }

// Returns a marker when nothing is thrown, so a missing error shows up as a mismatch against the
// expected message.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ArchiveFormat, EmptyPlaintextGivesThe57ByteFileWithTheWrittenHeader) {
    const EncryptedPayload payload = Service::encryptArchiveWithPasswordSync("pw", {});
    // 13 header bytes, 16 of salt, 12 of nonce, 16 of tag and no ciphertext make 57.
    ASSERT_EQ(payload.file.size(), 57u);
    const Bytes fixed(payload.file.begin(), payload.file.begin() + 13);
    // After the magic and version come derivation id 1, memory 0x4c00 (19456 KiB), 2 passes, 1
    // lane and salt length 0x10, which is 16.
    EXPECT_EQ(hexEncode(fixed), "54574152" "02" "01" "00004c00" "02" "01" "10");
    // The hash covers the whole file as written, header included, not the plaintext.
    const auto digest = sha256(payload.file);
    EXPECT_EQ(payload.fileHash, hexEncode(digest.data(), digest.size()));
    EXPECT_EQ(payload.fileHash.size(), 64u);
    EXPECT_TRUE(Service::decryptArchiveWithPasswordSync(payload.file, "pw").empty());
}

TEST(ArchiveFormat, RoundTripsThroughBothReadingPathsAndTheFutures) {
    const Bytes plain = toBytes(std::string(100000, 'z') + "end");
    // Spaces at both ends, an accent and an emoji, so that any trimming or re-encoding of the
    // password would show.
    const std::string password = "  Mot de passe é 🔐 ";
    const EncryptedPayload payload = await(Service().encryptArchiveWithPassword(password, plain));
    // 29 bytes of header and salt, 28 of nonce and tag, and 100003 of content give 100060.
    EXPECT_EQ(payload.file.size(), 29u + 28u + plain.size());

    EXPECT_EQ(await(Service().decryptArchiveWithPassword(payload.file, password)), plain);
    // The key depends on the salt and costs in this file's header, so it is derived from the file
    // and opens that file without the password.
    const SecretBytes key = await(Service().deriveArchiveKey(payload.file, password));
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(await(Service().decryptArchive(key, payload.file)), plain);

    // The password is used exactly as given: no trimming, letter case kept.
    EXPECT_THROW(Service::decryptArchiveWithPasswordSync(payload.file, "Mot de passe é 🔐"), AuthenticationError);
    // The future fails with the typed error itself.
    EXPECT_THROW(await(Service().decryptArchiveWithPassword(payload.file, "wrong")), AuthenticationError);
}

TEST(ArchiveFormat, EveryWriteDrawsAFreshSaltAndNonce) {
    const Bytes plain = toBytes("same content");
    const auto a = Service::encryptArchiveWithPasswordSync("pw", plain);
    const auto b = Service::encryptArchiveWithPasswordSync("pw", plain);
    // Bytes 13 to 28 are the salt and 29 to 40 the nonce. Repeating a nonce under one key would
    // break GCM, so neither may be constant.
    EXPECT_NE(Bytes(a.file.begin() + 13, a.file.begin() + 29), Bytes(b.file.begin() + 13, b.file.begin() + 29));
    EXPECT_NE(Bytes(a.file.begin() + 29, a.file.begin() + 41), Bytes(b.file.begin() + 29, b.file.begin() + 41));
    EXPECT_NE(a.fileHash, b.fileHash);
}

TEST(ArchiveFormat, EveryHeaderByteIsAuthenticated) {
    const auto payload = Service::encryptArchiveWithPasswordSync("pw", toBytes("payload"));
    // Derived once from the untouched file, so a failure below can come only from the associated
    // data and not from a different key.
    const SecretBytes key = Service::deriveArchiveKeySync(payload.file, "pw");
    // With the right key, any changed header byte must still fail the tag check
    // (byte 12, the salt length, moves the header boundary and is covered below).
    for (std::size_t i = 5; i < 29; ++i) {
        if (i == 12) continue;
        Bytes tampered = payload.file;
        tampered[i] ^= 0x01;
        // With the key supplied, even values outside the derivation bounds must reach the tag
        // check: flipping the lane count turns 1 into 0 and still gives an authentication error,
        // not a bounds error.
        EXPECT_THROW(Service::decryptArchiveSync(key, tampered), AuthenticationError) << "byte " << i;
    }
    // Memory 19456 -> 19457 stays in bounds and still fails.
    Bytes tampered = payload.file;
    // Byte 9 is the low byte of the memory field. Here the key is derived from the altered header,
    // so both the key and the associated data are wrong.
    tampered[9] = 0x01;
    EXPECT_THROW(Service::decryptArchiveWithPasswordSync(tampered, "pw"), AuthenticationError);
}

TEST(ArchiveFormat, SaltLengthOutsideItsRangeIsAFormatErrorWithoutLegacyRetry) {
    const std::string password = "pw";
    const SecretBytes key = legacyKey(password);
    // A legacy file whose first 13 bytes read as a version-2 header with salt
    // length 15: the legacy retry would open it, so the salt error shows that
    // no retry was made. The nonce is chosen; the first tag byte is found by trying.
    const Bytes nonce = {'T', 'W', 'A', 'R', 2, 1, 0, 0, 0x4c, 0, 2, 1};
    Bytes crafted;
    // Byte 12 of a legacy file is the first byte of its tag, which the nonce does not control.
    // Each new plaintext gives a new tag, and about one in 256 starts with 15, so 100000 tries are
    // ample.
    for (int i = 0; i < 100000 && crafted.empty(); ++i) {
        Bytes candidate = seal({}, key, nonce, {}, toBytes("legacy " + std::to_string(i)));
        if (candidate[12] == 15) crafted = candidate;
    }
    ASSERT_FALSE(crafted.empty());
    // Proves that the crafted file really opens as a legacy archive; without this, the salt error
    // below would say nothing about the retry.
    ASSERT_EQ(Service::decryptZipSync(key, crafted).size() > 0, true);
    EXPECT_EQ(errorOf([&] { Service::decryptArchiveWithPasswordSync(crafted, password); }), Service::kSaltError);

    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes salt65 = headerWith(1, 19456, 2, 1, Bytes(65, 7));
    // Padded well past the 78 bytes that header and salt need, so only the salt length can be the
    // reason for refusal.
    salt65.resize(200);
    Bytes tooShort = headerWith(1, 19456, 2, 1, Bytes(16, 7));
    tooShort.resize(28); // 13 + 16 needed
    const Case cases[] = {{"salt length 65", salt65}, {"file shorter than its salt", tooShort}};
    for (const auto& c : cases) {
        // A damaged version-2 header throws, which sets it apart from a file that is not version 2
        // at all and gives no header.
        EXPECT_THROW(Service::tryParseHeaderV2(c.file), ArchiveFormatError) << c.name;
        EXPECT_EQ(errorOf([&] { Service::deriveArchiveKeySync(c.file, password); }), Service::kSaltError) << c.name;
        EXPECT_EQ(errorOf([&] { Service::decryptArchiveWithPasswordSync(c.file, password); }), Service::kSaltError)
            << c.name;
    }
    // 64 is the largest length accepted, and the parser needs no body after the salt.
    EXPECT_TRUE(Service::tryParseHeaderV2(headerWith(1, 19456, 2, 1, Bytes(64, 7))).has_value());
}

TEST(ArchiveFormat, DerivationBoundsAreCheckedBeforeAnyKeyIsDerived) {
    const Bytes salt(16, 0x33), nonce(12, 0x44), plain = toBytes("bounded");
    struct Case {
        const char* name;
        std::uint8_t kdf;
        std::uint32_t memory;
        std::uint8_t passes, lanes;
    };
    // Most rows step just past one limit while the other values stay valid. Together with the
    // accepted rows they fix the ranges: memory 1024 to 262144 KiB, passes 1 to 10, lanes 1 to 8,
    // and derivation id 1 alone.
    const Case refused[] = {
        {"memory 1023", 1, 1023, 1, 1},       {"memory 262145", 1, 262145, 1, 1},
        {"memory 4 GiB", 1, 0xffffffffu, 1, 1}, {"passes 0", 1, 1024, 0, 1},
        {"passes 11", 1, 1024, 11, 1},        {"lanes 0", 1, 1024, 1, 0},
        {"lanes 9", 1, 1024, 1, 9},           {"derivation id 2", 2, 1024, 1, 1},
        {"derivation id 0", 0, 1024, 1, 1},
    };
    for (const auto& c : refused) {
        const Bytes header = headerWith(c.kdf, c.memory, c.passes, c.lanes, salt);
        // The key need not match the password, because the bounds error must come before any key
        // is derived.
        const Bytes file = seal(header, SecretBytes(Bytes(32, 1)), nonce, header, plain);
        EXPECT_EQ(errorOf([&] { Service::deriveArchiveKeySync(file, "pw"); }), Service::kBoundsError) << c.name;
        // The legacy retry fails too; the first failure is the one reported.
        EXPECT_EQ(errorOf([&] { Service::decryptArchiveWithPasswordSync(file, "pw"); }), Service::kBoundsError)
            << c.name;
    }
    const Case accepted[] = {
        {"memory 1024", 1, 1024, 1, 1}, {"memory 262144", 1, 262144, 1, 1}, {"passes 10", 1, 1024, 10, 1},
        {"lanes 8", 1, 1024, 1, 8},
    };
    for (const auto& c : accepted) {
        const Bytes header = headerWith(c.kdf, c.memory, c.passes, c.lanes, salt);
        // Derives the key directly from the row's numbers, which ties the header fields to the
        // parameters really used. The order differs: passes come before memory here, but after it
        // in headerWith.
        const SecretBytes key = argon2id(toBytes("pw"), salt, Argon2idParams{c.passes, c.memory, c.lanes});
        const Bytes file = seal(header, key, nonce, header, plain);
        EXPECT_EQ(Service::decryptArchiveWithPasswordSync(file, "pw"), plain) << c.name;
    }
}

TEST(ArchiveFormat, LegacyFilesOfAndAroundTheMinimumLength) {
    const SecretBytes key = legacyKey("pw");
    const Bytes nonce(12, 0x05);
    // A legacy file is nonce, tag and ciphertext with no associated data, so an empty one has 12 +
    // 16 = 28 bytes.
    const Bytes empty = seal({}, key, nonce, {}, {});
    ASSERT_EQ(empty.size(), 28u);
    EXPECT_TRUE(Service::decryptZipSync(key, empty).empty());
    EXPECT_TRUE(Service::decryptArchiveWithPasswordSync(empty, "pw").empty());

    // One byte under the minimum must fail on its length, with the data error, before any tag
    // check.
    const Bytes short27(empty.begin(), empty.end() - 1);
    EXPECT_EQ(errorOf([&] { Service::decryptZipSync(key, short27); }), ArchiveDataError::kMessage);
    EXPECT_EQ(errorOf([&] { Service::decryptArchiveWithPasswordSync(short27, "pw"); }), ArchiveDataError::kMessage);

    const Bytes legacy = seal({}, key, nonce, {}, toBytes("old archive"));
    EXPECT_EQ(toString(Service::decryptArchiveWithPasswordSync(legacy, "pw")), "old archive");
    EXPECT_THROW(Service::decryptArchiveWithPasswordSync(legacy, "other"), AuthenticationError);
}

TEST(ArchiveFormat, LegacyFileThatLooksLikeVersion2IsReadByTheRetry) {
    const SecretBytes key = legacyKey("pw");
    // These twelve bytes double as the first twelve of a version-2 header: magic, version,
    // derivation id, memory 19456, 2 passes and 1 lane.
    const Bytes nonce = {'T', 'W', 'A', 'R', 2, 1, 0, 0, 0x4c, 0, 2, 1};
    Bytes crafted;
    for (int i = 0; i < 100000 && crafted.empty(); ++i) {
        Bytes candidate = seal({}, key, nonce, {}, toBytes("legacy body " + std::to_string(i)));
        // A first tag byte of 16 reads as the usual salt length, so the header parses and its
        // values are in bounds.
        if (candidate[12] == 16) crafted = candidate;
    }
    ASSERT_FALSE(crafted.empty());
    ASSERT_TRUE(Service::tryParseHeaderV2(crafted).has_value());
    // The version-2 attempt fails on its tag, then the legacy retry opens the whole file. rfind
    // with position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(toString(Service::decryptArchiveWithPasswordSync(crafted, "pw")).rfind("legacy body ", 0), 0u);
}

TEST(ArchiveFormat, ShortOrTruncatedFilesGiveTheFormatsErrors) {
    const auto payload = Service::encryptArchiveWithPasswordSync("pw", toBytes("some archive content"));
    struct Case {
        std::size_t length;
        std::string expected;
    };
    // Up to 12 bytes there is no full header, so the file is treated as too short. From 13 to 28
    // the header is complete but its 16-byte salt is not. From 29 to 56 the nonce and tag do not
    // fit, and from 57 on the sizes fit but the missing ciphertext breaks the tag.
    const Case cases[] = {
        {0, ArchiveDataError::kMessage},  {4, ArchiveDataError::kMessage},   {12, ArchiveDataError::kMessage},
        {13, Service::kSaltError},        {28, Service::kSaltError},         {29, ArchiveDataError::kMessage},
        {56, ArchiveDataError::kMessage}, {57, "AuthenticationError"},       {payload.file.size() - 1, "AuthenticationError"},
    };
    for (const auto& c : cases) {
        const Bytes file(payload.file.begin(), payload.file.begin() + static_cast<std::ptrdiff_t>(c.length));
        std::string got;
        // Authentication failures are recorded by type and the others by message. The specific
        // handler must come first, or the general one would take them.
        try {
            Service::decryptArchiveWithPasswordSync(file, "pw");
            got = "(no error)";
        } catch (const AuthenticationError&) {
            got = "AuthenticationError";
        } catch (const std::exception& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected) << "length " << c.length;
    }
}

TEST(ArchiveFormat, WrongPasswordReportsTheFirstFailure) {
    // Body shorter than a nonce and tag: the version-2 attempt fails on length,
    // the legacy retry over the whole file on its tag; the first failure wins.
    Bytes file = headerWith(1, 19456, 2, 1, Bytes(16, 9));
    // 29 bytes of header and salt plus 27 filler bytes, one short of a nonce and tag.
    file.resize(29 + 27, 0xab);
    EXPECT_EQ(errorOf([&] { Service::decryptArchiveWithPasswordSync(file, "pw"); }), ArchiveDataError::kMessage);

    const auto payload = Service::encryptArchiveWithPasswordSync("right", toBytes("x"));
    EXPECT_THROW(Service::decryptArchiveWithPasswordSync(payload.file, "wrong"), AuthenticationError);
}

// The legacy salt decides whether every legacy archive opens: it must never change.
TEST(ArchiveFormat, LegacySaltAndKeyAreFrozen) {
    const auto& salt = Service::v1LegacySalt();
    EXPECT_EQ(hexEncode(salt.data(), salt.size()), "5461726e7769636b4c65676163795631");
    // The fixed key pins the derivation costs as well as the salt, since a change to either would
    // give a different key.
    EXPECT_EQ(hexEncode(legacyKey("password").bytes()), "88fe937eadf4037ac866962dc56e0f3ce84169f58017fb1b6584c7e6592bb21c");
}

// Segments encrypted in any order give the ciphertext and tag of one pass,
// whatever the associated data and wherever the plaintext ends in a block.
TEST(SegmentedGcm, AnyOrderOfSegmentsGivesTheOnePassCiphertextAndTag) {
    const SecretBytes key(secureRandomBytes(32));
    const Bytes nonce = secureRandomBytes(12);
    // A fixed seed repeats the same segment orders from run to run, although the key and data are
    // random.
    std::mt19937 shuffle(7);
    for (const std::size_t aadSize : {std::size_t{0}, std::size_t{29}, std::size_t{48}}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{100003}}) {
            SCOPED_TRACE(std::to_string(aadSize) + " / " + std::to_string(size));
            const Bytes aad = secureRandomBytes(aadSize);
            const Bytes plain = secureRandomBytes(size);
            // The one-pass result is the reference for both the ciphertext and the 16-byte tag at
            // its end.
            const Bytes expected = aes256GcmEncrypt(key.bytes(), nonce, aad, plain); // ciphertext | tag
            const SegmentedGcm gcm(key.bytes(), nonce, aad);
            constexpr std::size_t kSegment = 4096;
            // Rounds up: 0 bytes need no segment, 15 need one, and 100003 need 25, the last of
            // them holding 1699 bytes and so ending inside a block.
            const std::size_t count = (size + kSegment - 1) / kSegment;
            std::vector<std::size_t> order(count);
            for (std::size_t i = 0; i < count; ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), shuffle);
            Bytes cipher(size);
            std::vector<SegmentedGcm::Share> shares(count);
            for (const std::size_t i : order) {
                // Offsets are multiples of 4096 and therefore of the 16-byte block, which
                // encrypt() insists on.
                const std::size_t at = i * kSegment;
                const std::size_t n = std::min(kSegment, size - at);
                // A segment in two pieces, split off a block boundary.
                const std::size_t split = std::min<std::size_t>(n, 7);
                // A segment may arrive in several pieces: 15 bytes become 7 and 8, so the first
                // block is put together across two views.
                const std::vector<ByteView> pieces = {ByteView(plain).subspan(at, split),
                                                      ByteView(plain).subspan(at + split, n - split)};
                // Each share goes to its segment's own index, so the order of encryption leaves no
                // trace in what tag() receives.
                shares[i] = gcm.encrypt(at, pieces, MutableByteView(cipher).subspan(at, n));
            }
            const SegmentedGcm::Block tag = gcm.tag(shares, size);
            EXPECT_EQ(cipher, Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(size)));
            EXPECT_EQ(Bytes(tag.begin(), tag.end()), Bytes(expected.end() - 16, expected.end()));
        }
    }
    const SegmentedGcm gcm(key.bytes(), nonce, {});
    Bytes out(16);
    const std::vector<ByteView> one = {ByteView(out)};
    EXPECT_THROW(gcm.encrypt(8, one, out), CryptoError); // off a block boundary
    EXPECT_THROW(gcm.tag({}, 16), CryptoError);          // a segment missing
}

// The file road: the same format written and read a few MiB at a time.
class ArchiveFileRoad : public ::testing::Test {
protected:
    std::filesystem::path write(const Bytes& bytes, const std::string& name) {
        const auto path = dir_ / name;
        test::writeFile(path, bytes);
        return path;
    }
    // Lists every entry, temporary files included, so a test can see whether an operation left
    // anything behind.
    std::vector<std::string> namesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    test::TempDir dir_;
};

TEST_F(ArchiveFileRoad, WritesWhatTheMemoryReaderReadsAndReadsWhatTheMemoryWriterWrites) {
    // An empty file, a single byte, and 3 bytes over 4 MiB, so that the content does not fit one
    // round piece.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{4} << 20) + 3}) {
        SCOPED_TRACE(size);
        const Bytes plain = secureRandomBytes(size);
        const auto plainPath = write(plain, "plain.zip");
        TempFile sealed = TempFile::create(dir_.path());
        {
            TempFile in = TempFile::create(dir_.path());
            writeAll(in.fd(), plain.data(), plain.size());
            const EncryptedFileInfo info =
                Service::encryptArchiveFileWithPasswordSync(" pw ", in.fd(), plain.size(), sealed.fd());
            const Bytes file = test::readFile(sealed.path());
            EXPECT_EQ(info.size, file.size());
            EXPECT_EQ(info.size, 57 + size);
            const Sha256Digest digest = sha256(file);
            EXPECT_EQ(info.fileHash, hexEncode(digest.data(), digest.size()));
            // The reader in memory opens what the file writer made; the steps after this block go
            // the other way.
            EXPECT_EQ(Service::decryptArchiveWithPasswordSync(file, " pw "), plain);
        }
        const EncryptedPayload memory = Service::encryptArchiveWithPasswordSync(" pw ", plain);
        const auto memoryPath = write(memory.file, "memory.bin");
        TempFile opened = Service::decryptArchiveFileWithPasswordSync(memoryPath, " pw ", dir_.path());
        EXPECT_EQ(test::readFile(opened.path()), plain);
        // `sealed` is declared outside the block above so that it can be opened again here, this
        // time with a key derived from the file's own header.
        const SecretBytes key = Service::deriveArchiveKeyFromFileSync(sealed.path(), " pw ");
        TempFile reopened = Service::decryptArchiveFileSync(key, sealed.path(), dir_.path());
        EXPECT_EQ(test::readFile(reopened.path()), plain);
    }
}

// The one-pass road (ZIP encrypted as it is made) writes exactly the bytes of
// the ZIP encrypted afterwards: local headers filled in once their entry is
// done land in segments that waited for them, across segment boundaries.
TEST_F(ArchiveFileRoad, OnePassSealWritesTheBytesOfTheZipEncryptedAfterwards) {
    // Key, salt and nonce are chosen here because the two ways of encrypting can be compared byte
    // for byte only when they share all three.
    const SecretBytes key(secureRandomBytes(32));
    const Bytes salt = secureRandomBytes(16);
    const Bytes nonce = secureRandomBytes(12);
    Bytes text;
    for (int i = 0; text.size() < (std::size_t{6} << 20); ++i) {
        const std::string line = "clause " + std::to_string(i * 7919 % 10007) + " de l'annexe, page " +
                                 std::to_string(i % 97) + ".\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    Bytes mixed = secureRandomBytes((std::size_t{9} << 20) + 5); // stored chunks, then deflated ones
    // Puts 3 MiB of repetitive text over bytes 5 to 8 MiB, leaving random data on both sides, so
    // one entry both compresses well and does not.
    std::copy(text.begin(), text.begin() + (3 << 20), mixed.begin() + (5 << 20));
    // A constant packing time keeps the ZIP bytes independent of the clock.
    const auto packed = std::chrono::system_clock::time_point(std::chrono::seconds(1766000000));
    const std::vector<std::vector<std::pair<std::string, Bytes>>> archives = {
        {{"metadata.json", toBytes("{\"title\":\"x\"}")}},
        {{"files/mixed.bin", mixed}, {"metadata.json", toBytes("{}")}},
        {{"files/a.txt", text}, {"files/empty", {}}, {"files/b.bin", secureRandomBytes((3 << 20) + 1)},
         {"metadata.json", toBytes("{}")}},
    };
    for (const auto& entries : archives) {
        SCOPED_TRACE(entries.front().first);
        NotarisationZipWriter zip({6, 1 << 20, 4, true}, packed);
        for (const auto& [name, data] : entries) {
            // Large entries go in by path and small ones from memory, so both kinds of input meet
            // in one archive. Input files are named after their size, which works because no two
            // large entries of an archive have the same size.
            if (data.size() > 1000) {
                zip.addFile(name, write(data, std::to_string(data.size()) + ".in"));
            } else {
                zip.add(name, data);
            }
        }
        TempFile sealed = TempFile::create(dir_.path());
        const EncryptedFileInfo info = Service::encryptZipToFileSync(key, salt, nonce, zip, sealed.fd());
        const Bytes file = test::readFile(sealed.path());
        const Bytes header = Service::buildHeaderV2(salt);
        // Header and salt are both the file's prefix and its associated data. encode() builds the
        // ZIP a second time, so the input files must still be on disk at this point.
        EXPECT_EQ(file, seal(header, key, nonce, header, zip.encode()));
        EXPECT_EQ(info.size, file.size());
        const Sha256Digest digest = sha256(file);
        EXPECT_EQ(info.fileHash, hexEncode(digest.data(), digest.size()));
    }

    // An input cut short while it is read fails as the ZIP's read error.
    const auto shrinking = write(mixed, "shrinking.bin");
    NotarisationZipWriter zip({6, 1 << 20, 4, true}, packed);
    zip.addFile("files/shrinking.bin", shrinking);
    // Cut from 9 MiB and 5 bytes to 1 MiB after addFile() has accepted it, so the shortage can
    // appear only while the entry is being read.
    std::filesystem::resize_file(shrinking, 1 << 20);
    TempFile sealed = TempFile::create(dir_.path());
    EXPECT_THROW(Service::encryptZipToFileSync(key, salt, nonce, zip, sealed.fd()), ZipReadError);
}

TEST_F(ArchiveFileRoad, NothingDecryptedIsLeftWhenTheTagFailsAndLegacyFilesStillOpen) {
    const Bytes plain = secureRandomBytes((5u << 20) + 11);
    Bytes file = Service::encryptArchiveWithPasswordSync("pw", plain).file;
    file[file.size() - 2] ^= 0x01; // the last piece: everything before it already decrypted
    const auto altered = write(file, "altered.bin");
    // Taken once altered.bin exists, so any extra name afterwards would be output left by a failed
    // decryption.
    const auto before = namesInDir();
    EXPECT_THROW(Service::decryptArchiveFileWithPasswordSync(altered, "pw", dir_.path()), AuthenticationError);
    // A wrong password fails the version-2 attempt and the legacy retry alike, and neither may
    // leave a file.
    EXPECT_THROW(Service::decryptArchiveFileWithPasswordSync(altered, "wrong", dir_.path()), AuthenticationError);
    EXPECT_EQ(namesInDir(), before);

    const auto tooShort = write(Bytes(27, 0x01), "short.bin");
    EXPECT_EQ(errorOf([&] { Service::decryptArchiveFileWithPasswordSync(tooShort, "pw", dir_.path()); }),
              ArchiveDataError::kMessage);

    // Over 5 MiB, so the legacy layout is also read in more than one piece by the file reader.
    const Bytes legacy = seal({}, legacyKey("pw"), Bytes(12, 0x07), {}, plain);
    TempFile opened = Service::decryptArchiveFileWithPasswordSync(write(legacy, "legacy.bin"), "pw", dir_.path());
    EXPECT_EQ(test::readFile(opened.path()), plain);
}

TEST_F(ArchiveFileRoad, TemporaryFilesGoWithTheirOwnerAndLeftoversAtTheNextStart) {
    std::filesystem::path kept;
    {
        TempFile a = TempFile::create(dir_.path());
        TempFile b = TempFile::create(dir_.path());
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(TempFile::isOurs(a.path()));
        // Only the owner may read or write, because these files can hold decrypted content. The
        // mask drops any bits outside perms::all before comparing.
        EXPECT_EQ(std::filesystem::status(a.path()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // The move hands the file over to `moved`, so when the block ends `b` must not delete it,
        // and after moveTo() neither may `moved`.
        TempFile moved = std::move(b);
        moved.moveTo(dir_ / "kept.bin");
        kept = dir_ / "kept.bin";
    }
    // The file of `a` went with its owner, and only the one given a final name remains.
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"kept.bin"});
    // A crash leaves one behind; only files of ours go at the next start.
    const auto leftover = write(Bytes{1}, ".tarnwick-0123456789abcdef0123456789abcdef.tmp");
    // Has the .tmp ending but not the naming pattern of our files, so the clean-up must leave it
    // alone.
    write(Bytes{2}, "vault_notes.tmp");
    TempFile::removeLeftovers(dir_.path());
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "vault_notes.tmp"));
}

} // namespace
} // namespace tw
