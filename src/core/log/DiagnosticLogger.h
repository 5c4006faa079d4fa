#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The application's diagnostic log: time-stamped lines in
// <support directory>/tarnwick_diagnostics.log, each also echoed to the
// console. Lines logged before init are kept in memory and written by init.
// Process-wide; callable from any thread; never throws.
class DiagnosticLogger {
public:
    static constexpr const char* kFileName = "tarnwick_diagnostics.log";
    static constexpr std::uintmax_t kMaxBytesAtStart = 5'242'880;

    // Opens the log under `supportDirectory` (created if missing), deletes a
    // stray copy in `documentsDirectory`, deletes a file over the size limit,
    // writes the buffered lines and the start banner. Failures go to the console.
    static void init(const std::filesystem::path& supportDirectory, const std::filesystem::path& documentsDirectory);

    static void log(std::string_view message);

    // "2025-03-04T09:15:02.118", with the microseconds appended when not zero; local time.
    static std::string formatTimestamp(std::chrono::system_clock::time_point when);

    // The log file, empty before init resolved it.
    static std::filesystem::path filePath();
    static std::vector<std::string> pendingLines();

    static void resetForTesting();
};

} // namespace tw
