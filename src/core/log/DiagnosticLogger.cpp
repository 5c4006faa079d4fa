/*
 * Writes timestamped lines to standard error and to a log file whose place is unknown until init
 * runs. Before that, log keeps its lines in memory; init records the path, removes an oversized
 * file and writes the kept lines in one go. The path and the buffer sit in one State, whose mutex
 * log, init and the accessors take. File errors are reported on the console.
 */
#include "core/log/DiagnosticLogger.h"

#include "core/log/Console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

namespace tw {
namespace {

struct State {
    std::mutex mutex;
    std::filesystem::path file; // empty until init resolved it
    std::vector<std::string> pending;
};

// Built on first use, so logging already works while other static objects are being constructed.
State& state() {
    static State s;
    return s;
}

// One open-append-close per call, so each line is on disk when log returns.
// The log names the account: it is created readable by its owner only.
bool appendToFile(const std::filesystem::path& file, const std::string& bytes, std::string& error) {
    // The mode applies when the call creates the file; an existing one keeps its own, which is why
    // init narrows it separately.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    std::size_t done = 0;
    // write may take fewer bytes than it was given, so the loop goes on from done; a call
    // interrupted by a signal is simply repeated.
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::error_code(errno, std::generic_category()).message();
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

} // namespace

std::string DiagnosticLogger::formatTimestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    long fraction = static_cast<long>(micros % 1'000'000);
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1
    // microsecond gives second 0 and -1, corrected to second -1 and 999999.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, fraction / 1000);
    std::string out(buffer);
    // Microseconds are added just when they are not zero: 120000 prints as ".120", 120034 as
    // ".120034".
    if (fraction % 1000 != 0) {
        std::snprintf(buffer, sizeof buffer, "%03ld", fraction % 1000);
        out += buffer;
    }
    return out;
}

void DiagnosticLogger::log(std::string_view message) {
    try {
        const std::string line = "[" + formatTimestamp(std::chrono::system_clock::now()) + "] " + std::string(message);
        consoleLine(line);
        State& s = state();
        // Held across both the test and the write. Otherwise init could empty the buffer in
        // between, and a line added afterwards would stay in memory.
        std::lock_guard lock(s.mutex);
        if (s.file.empty()) {
            s.pending.push_back(line);
            return;
        }
        std::string error;
        if (!appendToFile(s.file, line + "\n", error)) {
            // Uses consoleLine because log would lock the mutex already held here.
            consoleLine("[DIAGNOSTIC] Échec d'écriture synchrone: " + error);
        }
    } catch (...) {
        // Logging must never fail its caller.
    }
}

void DiagnosticLogger::init(const std::filesystem::path& supportDirectory,
                            const std::filesystem::path& documentsDirectory) {
    State& s = state();
    try {
        if (!std::filesystem::exists(supportDirectory)) {
            // The parents get default permissions; the last directory is made by mkdir so that its
            // owner alone can enter it.
            if (supportDirectory.has_parent_path()) std::filesystem::create_directories(supportDirectory.parent_path());
            ::mkdir(supportDirectory.c_str(), 0700);
        }
        const auto file = supportDirectory / kFileName;
        // A log an earlier build left readable by all is narrowed to its owner.
        ::chmod(file.c_str(), 0600);

        // Under the lock from here: no line may reach the file before the
        // buffered ones. The file is recorded first, so that whatever fails
        // below, the run's later lines still go to disk instead of memory.
        std::unique_lock lock(s.mutex);
        s.file = file;
        std::vector<std::string> pending;
        pending.swap(s.pending);

        try {
            std::error_code ignored;
            // The comparison keeps the current log from being deleted when both arguments are the
            // same path.
            if (!documentsDirectory.empty() && documentsDirectory != supportDirectory) {
                std::filesystem::remove(documentsDirectory / kFileName, ignored);
            }
        } catch (...) {
        }

        std::string failure;
        try {
            if (std::filesystem::exists(file) && std::filesystem::file_size(file) > kMaxBytesAtStart) {
                std::filesystem::remove(file);
            }
        } catch (const std::exception& e) {
            // Remembered rather than thrown at once, so that the buffered lines are still written.
            // A later append error does not replace it.
            failure = e.what();
        }

        if (!pending.empty()) {
            std::string bytes;
            for (const auto& line : pending) {
                bytes += line;
                bytes += '\n';
            }
            std::string error;
            if (!appendToFile(file, bytes, error) && failure.empty()) {
                failure = error;
            }
        }
        // Must come before the calls to log below, which lock the same mutex and would deadlock.
        lock.unlock();
        if (!failure.empty()) {
            // Caught just below, which reports the failure and skips the two opening lines.
            throw std::runtime_error(failure);
        }
        log("---------------- NOUVEL APPEL DE DÉMARRAGE ----------------");
        log("Plateforme identifiée comme de production/test.");
    } catch (const std::exception& e) {
        consoleLine(std::string("[DIAGNOSTIC] Échec d'initialisation du fichier de log: ") + e.what());
    }
}

std::filesystem::path DiagnosticLogger::filePath() {
    // The copy is made under the lock, so the caller's value is unaffected by later changes.
    std::lock_guard lock(state().mutex);
    return state().file;
}

std::vector<std::string> DiagnosticLogger::pendingLines() {
    std::lock_guard lock(state().mutex);
    return state().pending;
}

// Returns to the state before init: new lines are buffered again, and the file on disk stays.
void DiagnosticLogger::resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().file.clear();
    state().pending.clear();
}

} // namespace tw
