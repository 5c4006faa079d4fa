#pragma once

#include "core/crypto/Bytes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

using WorkspaceProofContents = std::vector<std::pair<std::string, Bytes>>;

// The entries whose file already exists in `folder` (what an extraction
// would replace), in entry order. Names refused by safeExtractionPath and
// places held by a symbolic link are not listed: they are never written.
std::vector<std::string> existingExtractionTargets(const std::filesystem::path& folder,
                                                   const WorkspaceProofContents& contents);

struct WorkspaceExtraction {
    int written = 0;                  // files written, nothing else
    std::vector<std::string> skipped; // names that would leave the folder or pass a link
};

// Writes every entry into `folder` through safeExtractionPath; an entry name
// with a folder part goes into that sub-folder, created as needed. Nothing
// below `folder` is followed if it is a symbolic link (the folders are
// opened without following, the file is written beside its target and
// renamed over it), so no write lands outside. Existing files are replaced:
// the caller asked first. The first failure stops the loop and is thrown;
// files already written stay. Blocking: for worker threads.
WorkspaceExtraction extractWorkspaceEntries(const std::filesystem::path& folder, const WorkspaceProofContents& contents);

} // namespace tw
