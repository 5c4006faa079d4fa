// The ZIP decoder, and the extraction path of every entry name it gives.

#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/archive/ZipArchive.h"
#include "support/FuzzCheck.h"

#include <cstdint>
#include <filesystem>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tw::DecodedZip zip;
    try {
        zip = tw::decodeZip(std::span<const std::uint8_t>(data, size), 64u << 20);
    } catch (const tw::ZipError&) {
        return 0;
    }
    // Never created: the checks are on the names only.
    const std::filesystem::path target("/nonexistent/tw-zip-fuzz");
    for (const auto& entry : zip.entries) {
        TW_FUZZ_CHECK(zip.find(entry.name) != nullptr);
        try {
            const std::filesystem::path path = tw::safeExtractionPath(target, entry.name);
            const std::filesystem::path relative = path.lexically_relative(target);
            TW_FUZZ_CHECK(!relative.empty());
            for (const auto& part : relative) TW_FUZZ_CHECK(part != ".." && part != "." && !part.has_root_path());
        } catch (const tw::UnsafeArchiveEntryError&) {
        }
    }
    return 0;
}
