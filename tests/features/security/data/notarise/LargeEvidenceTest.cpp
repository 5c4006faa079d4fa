// Several gigabytes of evidence, through the whole notarise road and back.
// Label `large`: it writes about 15 GiB of temporary files and runs for a
// minute or more, so it is run on its own (see the README).
#include "NotariseSupport.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/archive/ZipArchive.h"
#include "features/security/data/pqc/PqcService.h"
#include "support/TestSupport.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <fstream>

namespace tw {
namespace {

// 5368721465 bytes, above the 4294967295 that a 32-bit ZIP size field can hold, so the archive
// needs ZIP64. The extra 12345 bytes also make the last piece a partial one: writeRandomFile
// writes 640 pieces of 8 MiB and then 12345 bytes.
constexpr std::uint64_t kEvidenceSize = (std::uint64_t{5} << 30) + 12345;
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// The backend's side of a streamed anchoring: reads the body as it comes,
// decodes and hashes the archive, and answers with a transaction only when
// the hash the body claims is the one of the bytes that came.
class CheckingBackend : public net::HttpClient {
public:
    // Works through the body in three stages: collect the fixed opening, decode and hash the
    // archive up to its closing quote, and keep the rest as text. The archive itself is never held
    // whole, so memory stays small for a body of several gigabytes.
    net::HttpResponse send(const net::HttpRequest& request) override {
        if (!request.bodyStream) return {400, {}, "expected a streamed body"};
        const std::string head = "{\"fileBytesB64\":\"";
        std::string text;
        std::string pending;
        std::string tail;
        bool inArchive = false;
        bool afterArchive = false;
        Sha256Hasher hasher;
        std::vector<char> buffer(4 << 20);
        std::uint64_t total = 0;
        for (;;) {
            const std::size_t n = request.bodyStream->read(buffer.data(), buffer.size());
            if (n == 0) break;
            total += n;
            std::string_view piece(buffer.data(), n);
            if (!inArchive && !afterArchive) {
                text.append(piece);
                // A read may return less than the 17 characters of the opening, so text grows
                // until they can be compared.
                if (text.size() < head.size()) continue;
                if (!text.starts_with(head)) return {400, {}, "body does not start with the archive"};
                // The view points into text, which is not appended to after this stage, so it
                // stays valid.
                piece = std::string_view(text).substr(head.size());
                inArchive = true;
            }
            if (inArchive) {
                // Base64 has no quote character, so the first quote ends the archive. When there
                // is none, substr takes the whole piece.
                const auto quote = piece.find('"');
                pending.append(piece.substr(0, quote));
                // Base64 decodes in groups of four, and reads do not end on a group. A full first
                // read of 4194304 characters leaves 4194287 after the opening: 4194284 are decoded
                // now and 3 wait in pending for the next read.
                const std::size_t whole = pending.size() / 4 * 4;
                const auto decoded = base64Decode(std::string_view(pending).substr(0, whole));
                if (!decoded) return {400, {}, "archive is not base64"};
                hasher.update(decoded->data(), decoded->size());
                pending.erase(0, whole);
                if (quote == std::string_view::npos) continue;
                inArchive = false;
                afterArchive = true;
                piece = piece.substr(quote);
            }
            tail.append(piece);
        }
        if (total != request.bodyStream->size) return {400, {}, "body size differs from the announced one"};
        // Something is left only when the archive text is not a multiple of four characters long.
        if (!pending.empty()) {
            const auto decoded = base64Decode(pending);
            if (!decoded) return {400, {}, "archive is not base64"};
            hasher.update(decoded->data(), decoded->size());
        }
        // The tail starts with the archive's closing quote and a comma; dropping these two and
        // adding a brace makes the remaining fields an object of their own. Parsing without
        // exceptions yields a non-object on bad input, which the next check turns into a 400.
        const auto rest = nlohmann::json::parse("{" + tail.substr(2), nullptr, false);
        const Sha256Digest digest = hasher.finish();
        if (!rest.is_object() || rest.value("fileHash", "") != hexEncode(digest.data(), digest.size())) {
            return {400, {}, "hash mismatch"};
        }
        return {200, {}, nlohmann::json{{"txid", std::string(43, 'L')}}.dump()};
    }
};

// Fast, reproducible, incompressible bytes: an AES-CTR key stream.
std::string writeRandomFile(const std::filesystem::path& path, std::uint64_t size) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::uint8_t iv[16] = {};
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, iv);
    std::ofstream out(path, std::ios::binary);
    Bytes zeros(8 << 20);
    Bytes piece(zeros.size());
    Sha256Hasher hasher;
    for (std::uint64_t done = 0; done < size;) {
        const int n = static_cast<int>(std::min<std::uint64_t>(piece.size(), size - done));
        int produced = 0;
        EVP_EncryptUpdate(ctx, piece.data(), &produced, zeros.data(), n);
        out.write(reinterpret_cast<const char*>(piece.data()), n);
        hasher.update(piece.data(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
    }
    EVP_CIPHER_CTX_free(ctx);
    // Write errors such as a full disk stay set on the stream, so one check after the loop covers
    // every piece.
    if (!out.flush()) return {};
    const Sha256Digest digest = hasher.finish();
    return hexEncode(digest.data(), digest.size());
}

TEST(LargeEvidence, FiveGibibytesAreNotarisedWithZip64AndReadBack) {
    test::TempDir dir;
    const auto space = std::filesystem::space(dir.path());
    // Checked before anything is written, so a small disk skips the test instead of failing
    // halfway.
    if (space.available < (std::uint64_t{18} << 30)) GTEST_SKIP() << "needs 18 GiB of free disk space";
    const auto docs = dir / "docs";
    std::filesystem::create_directories(docs);
    const auto evidence = dir / "evidence.bin";
    const std::string evidenceHash = writeRandomFile(evidence, kEvidenceSize);
    ASSERT_FALSE(evidenceHash.empty());

    auto box = EncryptedBox::open(dir.path(), "box", Bytes(32, 0x42));
    auto storage = std::make_shared<SecureStorageService>(box);
    auto user = std::make_shared<FixedCurrentUser>("alice", "token");
    NotarisationRepository::Collaborators c;
    // Stands in for the network: requests go straight to this object, and nothing has to listen at
    // the address below.
    c.http = std::make_shared<CheckingBackend>();
    c.requests = std::make_shared<net::BackendRequestBuilder>([] { return std::string("http://127.0.0.1:9"); },
                                                              [] { return std::optional<std::string>(); });
    c.user = user;
    c.storage = storage;
    c.pqc = std::make_shared<PqcService>();
    c.archive = std::make_shared<ArchiveCryptoService>();
    c.records = std::make_shared<LocalNotarisationStore>(storage, [user] { return user->uid(); });
    c.documentsDir = docs;
    NotarisationRepository repository(std::move(c));

    NotariseRequest request;
    request.title = "Vidéo";
    request.fileName = "evidence.bin";
    request.files = {evidence};
    request.filePassword = "pw";
    request.recoveryPhrase = kPhrase;
    const NotarisationModel record = test::await(repository.notarise(request));
    EXPECT_EQ(record.status, NotarisationStatus::anchored);
    // From here on the evidence exists only inside the encrypted cache, so the read-back cannot
    // lean on the original. It also frees 5 GiB before the archive is decrypted to disk.
    std::filesystem::remove(evidence);

    // Only the cache is left, and it is what was hashed and signed.
    const auto cache = repository.cacheFileFor(record.fileHash);
    // Comparing the whole listing with one path also catches temporary files left in the documents
    // folder.
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(docs)) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{cache});
    EXPECT_EQ(static_cast<std::uint64_t>(record.fileSize), std::filesystem::file_size(cache));
    EXPECT_EQ(sha256FileHex(cache), record.fileHash);

    // Read back: decrypted into a file, then a ZIP64 archive any tool reads.
    const SecretBytes key = ArchiveCryptoService::deriveArchiveKeyFromFileSync(cache, "pw");
    TempFile plain = ArchiveCryptoService::decryptArchiveFileSync(key, cache, dir.path());
    EXPECT_EQ(test::unzipTest(plain.path()), "");
    ZipFileReader zip(plain.path());
    ASSERT_EQ(zip.entries().size(), 2u);
    EXPECT_EQ(zip.entries()[0].name, "files/evidence.bin");
    // A size cut to 32 bits would read 1073754169 here.
    EXPECT_EQ(zip.entries()[0].size, kEvidenceSize);
    EXPECT_EQ(zip.entries()[1].name, "metadata.json");
    Sha256Hasher hasher;
    // The entry arrives in pieces and is hashed as it comes, then compared with the hash taken
    // while the evidence was written.
    zip.read(0, [&](const std::uint8_t* data, std::size_t n) { hasher.update(data, n); });
    const Sha256Digest digest = hasher.finish();
    EXPECT_EQ(hexEncode(digest.data(), digest.size()), evidenceHash);
    // The box has to settle and close while its folder still exists; dir is removed when the test
    // ends.
    box->waitForIdle();
    box->close();
}

} // namespace
} // namespace tw
