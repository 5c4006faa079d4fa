/*
 * Decides whether the installed build is too old, and lets the application start whenever that
 * cannot be decided: a failed check becomes false plus a log line. A build number source is
 * installed into a mutex-guarded slot; installedBuildNumberProvider calls it and passes any
 * failure on in its future. updateRequiredProvider then compares that number with the configured
 * minimum through isUpdateRequired.
 */
#include "features/update/UpdateGate.h"

#include "core/log/DiagnosticLogger.h"
#include "core/remote_config/RemoteConfigService.h"

#include <QPromise>

#include <charconv>
#include <mutex>
#include <stdexcept>

namespace tw {
namespace {

// The whole trimmed text has to be one decimal integer that fits 64 bits: " 42 " and "+42" give
// 42, while "1.2", "42a" and an empty text give nullopt.
std::optional<std::int64_t> parseWholeNumber(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    if (s.empty()) {
        return std::nullopt;
    }
    const char* begin = s.data();
    const char* end = begin + s.size();
    if (*begin == '+') {
        ++begin;
        // from_chars accepts a minus but no plus, so the plus is skipped by hand; without this
        // test "+-5" would be read as -5.
        if (begin == end || *begin == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// A function-local static is built on first use, so the order in which translation units
// initialise their globals does not matter.
std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}

std::function<QString()>& sourceSlot() {
    static std::function<QString()> source;
    return source;
}

QFuture<bool> ready(bool value) {
    QPromise<bool> p;
    p.start();
    p.addResult(value);
    p.finish();
    return p.future();
}

void logCheckFailure(const std::string& error) {
    DiagnosticLogger::log("[UPDATE_GATE] Vérification impossible, démarrage non bloqué : " + error);
}

} // namespace

bool isUpdateRequired(const QString& installedBuildNumber, std::int64_t minimum) {
    const auto installed = parseWholeNumber(installedBuildNumber);
    // A minimum below 1 switches the check off. With a minimum of 42, build 41 needs the update
    // and build 42 does not.
    if (!installed || minimum < 1) {
        return false;
    }
    return *installed < minimum;
}

void setInstalledBuildNumberSource(std::function<QString()> source) {
    std::lock_guard lock(sourceMutex());
    sourceSlot() = std::move(source);
}

const Provider<QFuture<QString>> installedBuildNumberProvider("installedBuildNumberProvider", [](Ref&) {
    QPromise<QString> p;
    p.start();
    try {
        std::function<QString()> source;
        {
            std::lock_guard lock(sourceMutex());
            // Copied under the lock and called after it is released, so a slow source, or one that
            // installs another, does not block on this mutex.
            source = sourceSlot();
        }
        if (!source) {
            throw std::runtime_error("application version information is not available");
        }
        p.addResult(source());
    } catch (...) {
        p.setException(std::current_exception());
    }
    p.finish();
    return p.future();
});

const Provider<std::int64_t> minBuildNumberProvider(
    "minBuildNumberProvider", [](Ref& ref) { return ref.watch(remoteConfigServiceProvider)->minBuildNumber(); });

const Provider<QFuture<bool>> updateRequiredProvider("updateRequiredProvider", [](Ref& ref) -> QFuture<bool> {
    try {
        QFuture<QString> installed = ref.watch(installedBuildNumberProvider);
        const std::int64_t minimum = ref.watch(minBuildNumberProvider);
        // The first handler takes standard exceptions for their text, the second whatever else was
        // thrown; both turn the failure into false.
        return installed
            .then([minimum](const QString& build) {
                const bool required = isUpdateRequired(build, minimum);
                DiagnosticLogger::log("[UPDATE_GATE] Build installé=" + build.toStdString() +
                                      ", minimum exigé=" + std::to_string(minimum) + " → " +
                                      (required ? "mise à jour requise" : "OK"));
                return required;
            })
            .onFailed([](const std::exception& e) {
                logCheckFailure(e.what());
                return false;
            })
            .onFailed([] {
                logCheckFailure("unknown error");
                return false;
            });
    } catch (const std::exception& e) {
        // Reached when a watch itself throws, before there is a future to attach handlers to.
        logCheckFailure(e.what());
    } catch (...) {
        logCheckFailure("unknown error");
    }
    return ready(false);
});

const Provider<QString> updateUrlProvider(
    "updateUrlProvider", [](Ref& ref) { return ref.watch(remoteConfigServiceProvider)->updateUrlFor(); });

} // namespace tw
