#include "AuditFixture.h"

#include <sys/statvfs.h>

namespace tw::test {
namespace {

// A 1 GiB entry of zeros is listed and saved by streaming; only its preview
// is refused. Needs about 2 GiB of free disk, else skipped.
TEST(AuditLargeEntry, GibibyteOfZerosIsSavedByStreaming) {
    constexpr std::uint64_t kSize = 1ull << 30;
    TempDir work;
    struct statvfs fs {};
    if (::statvfs(work.path().c_str(), &fs) != 0 || std::uint64_t(fs.f_bavail) * fs.f_frsize < 3 * kSize) {
        GTEST_SKIP() << "not enough free disk";
    }
    // A stored ZIP written a piece at a time: local header, data, central directory.
    const std::string name = "video/zeros.bin";
    const std::filesystem::path zipPath = work.path() / "big.zip";
    {
        std::vector<char> zeros(8 << 20, 0);
        uLong crc = crc32(0, nullptr, 0);
        for (std::uint64_t done = 0; done < kSize; done += zeros.size()) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
        }
        std::string header = storedZip({{name, ""}});
        // Patch sizes and checksum of the one empty entry to those of the zeros.
        const auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        const std::size_t local = 30 + name.size();
        std::string localHeader = header.substr(0, local);
        std::string central = header.substr(local, 46 + name.size());
        put32(localHeader, 14, static_cast<std::uint32_t>(crc));
        put32(localHeader, 18, static_cast<std::uint32_t>(kSize));
        put32(localHeader, 22, static_cast<std::uint32_t>(kSize));
        put32(central, 16, static_cast<std::uint32_t>(crc));
        put32(central, 20, static_cast<std::uint32_t>(kSize));
        put32(central, 24, static_cast<std::uint32_t>(kSize));
        std::string end = header.substr(local + central.size());
        put32(end, 16, static_cast<std::uint32_t>(local + kSize));
        std::ofstream out(zipPath, std::ios::binary);
        out.write(localHeader.data(), static_cast<std::streamsize>(localHeader.size()));
        for (std::uint64_t done = 0; done < kSize; done += zeros.size()) {
            out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
        out.write(central.data(), static_cast<std::streamsize>(central.size()));
        out.write(end.data(), static_cast<std::streamsize>(end.size()));
    }
    auto plain = std::make_shared<TempFile>(TempFile::create(work.path()));
    std::filesystem::rename(zipPath, plain->path());
    const auto archive = AuditArchive::openSync(plain);
    ASSERT_EQ(archive->entries().size(), 1u);
    EXPECT_EQ(archive->entries()[0].size, kSize);
    EXPECT_EQ(audit::sizeText(kSize), QStringLiteral("1048576.0 KB"));
    EXPECT_THROW(archive->readSync(0), ZipError); // the preview's bound
    const std::filesystem::path target = work.path() / "saved.bin";
    archive->saveSync(0, target);
    EXPECT_EQ(std::filesystem::file_size(target), kSize);
    std::filesystem::remove(target);
}

} // namespace
} // namespace tw::test
