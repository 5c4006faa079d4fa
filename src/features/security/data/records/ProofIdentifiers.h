#pragma once

#include "core/arweave/ArweaveGateway.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw {

inline constexpr const char* kInvalidFileHashKey = "notarisation.invalid_file_hash";

// A proof's fileHash: exactly 64 lower-case hexadecimal characters. It ends
// up in file names, store keys, URLs and cloud paths, so anything else is
// refused before one of those is built from it.
bool isValidFileHash(std::string_view fileHash);
// Returns the hash unchanged, or throws InvalidIdentifierError.
const std::string& requireFileHash(const std::string& fileHash);

// Where a proof's encrypted archive is cached: vault_<fileHash>.bin in the
// application documents folder. Throws InvalidIdentifierError for a bad fileHash.
std::filesystem::path proofArchiveCachePath(const std::filesystem::path& documentsDir, const std::string& fileHash);

// An archive entry name that cannot be written inside the target folder.
class UnsafeArchiveEntryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The path under `targetFolder` where the entry `entryName` of an archive
// may be written. Entry names are outside input: absolute names, drive
// letters, ".." components, NUL characters, names that resolve to the
// folder itself and paths through an existing symbolic link are refused with
// UnsafeArchiveEntryError. Both "/" and "\" separate components. Nothing is
// created on disk.
std::filesystem::path safeExtractionPath(const std::filesystem::path& targetFolder, std::string_view entryName);

} // namespace tw
