#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tw {

// Anchoring costs one credit per started 50 MiB of the encrypted archive,
// at least one. No billing value enters it.
inline constexpr double kBytesPerCredit = 1048576.0 * 50.0;

// The files' current total length; a file whose length cannot be read counts 0.
std::int64_t totalFileBytes(const std::vector<std::filesystem::path>& files);
// max(1, ceil(bytes / 1,048,576 / 50)), in floating point as the backend counts.
double creditCostForBytes(std::int64_t totalBytes);
// 0 without files; otherwise the cost of the files' current total length, a
// file whose length cannot be read now counting 0 bytes.
double creditCostForFiles(const std::vector<std::filesystem::path>& files);
// The cost shown on a proof tile: the cost of `fileSize`, held within 1 and 999.
int creditCostLabelValue(std::int64_t fileSize);

} // namespace tw
