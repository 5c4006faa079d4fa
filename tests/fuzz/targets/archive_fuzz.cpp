// The encrypted archive's reading road: the version-2 header and its
// key-derivation bounds, the decryption of both formats, and the ZIP inside.
//
// The key for the decryption is fixed (Argon2id of every input would stall
// the fuzzer); the header's derivation itself runs when it asks for little
// work, and must be refused at once when it asks for more than allowed.

#include "core/crypto/CryptoError.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/archive/ZipArchive.h"
#include "support/FuzzCheck.h"

#include <cstdint>
#include <span>

using tw::ArchiveCryptoService;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    std::optional<tw::ArchiveHeaderV2> header;
    try {
        header = ArchiveCryptoService::tryParseHeaderV2(file);
    } catch (const tw::ArchiveFormatError&) {
        return 0; // a version-2 file with an impossible salt: refused before anything else
    }
    if (header) {
        TW_FUZZ_CHECK(header->bytes.size() == ArchiveCryptoService::kFixedHeaderSize + header->salt.size());
        TW_FUZZ_CHECK(header->bytes.size() <= size);
        // Parameters past the bounds must be refused before Argon2id runs;
        // cheap ones are derived for real. Costly ones within bounds are skipped.
        const bool tooCostly = header->memoryKiB > ArchiveCryptoService::kMaxMemoryKiB ||
                               header->passes > ArchiveCryptoService::kMaxPasses ||
                               header->lanes > ArchiveCryptoService::kMaxLanes;
        const bool cheap = header->memoryKiB <= 2 * ArchiveCryptoService::kMinMemoryKiB && header->passes <= 2 &&
                           header->lanes <= 2;
        if (tooCostly || cheap) {
            bool refused = false;
            try {
                TW_FUZZ_CHECK(ArchiveCryptoService::deriveArchiveKeySync(file, "fuzz").size() == 32);
            } catch (const tw::ArchiveFormatError&) {
                refused = true;
            }
            TW_FUZZ_CHECK(refused || !tooCostly);
        }
    }

    static const tw::SecretBytes key(tw::Bytes(32, 0x5C));
    tw::Bytes plain;
    try {
        plain = ArchiveCryptoService::decryptArchiveSync(key, file);
    } catch (const tw::CryptoError&) {
        return 0;
    } catch (const tw::ArchiveDataError&) {
        return 0;
    }
    try {
        const tw::DecodedZip zip = tw::decodeZip(plain, 64u << 20);
        for (const auto& entry : zip.entries) TW_FUZZ_CHECK(zip.find(entry.name) != nullptr);
    } catch (const tw::ZipError&) {
    }
    return 0;
}
