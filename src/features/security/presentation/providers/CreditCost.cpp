/*
 * Prices files by their combined size, at one credit per started 50 MiB.
 */
#include "features/security/presentation/providers/CreditCost.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace tw {

double creditCostForBytes(std::int64_t totalBytes) {
    // A negative size counts as 0 and still costs 1. 52428800 bytes cost 1, one byte more costs 2.
    const double bytes = static_cast<double>(std::max<std::int64_t>(totalBytes, 0));
    return std::max(1.0, std::ceil(bytes / 1048576.0 / 50.0));
}

std::int64_t totalFileBytes(const std::vector<std::filesystem::path>& files) {
    std::int64_t total = 0;
    for (const auto& file : files) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        // A file whose size can't be read adds nothing.
        if (!error) total += static_cast<std::int64_t>(size);
    }
    return total;
}

double creditCostForFiles(const std::vector<std::filesystem::path>& files) {
    // No files cost 0, whereas a list of empty files costs 1.
    return files.empty() ? 0 : creditCostForBytes(totalFileBytes(files));
}

int creditCostLabelValue(std::int64_t fileSize) {
    return static_cast<int>(std::clamp(creditCostForBytes(fileSize), 1.0, 999.0));
}

} // namespace tw
