// The hash verifier on a large file: a 4 GiB file (TW_BENCH_HASH_GIB to
// change it) hashed through the screen as a user does it, against
// `sha256sum` on the same file in the same run, both with the file in the
// page cache. Measured: throughput (target at least 0.9 x sha256sum), peak
// memory above the idle screen's (target at most 64 MiB) and the longest gap
// between ticks of a 5 ms timer on the UI thread (target at most 50 ms).
// Skips itself when the temporary folder lacks room for the file.
#include "../support/UiStallProbe.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/Navigator.h"
#include "features/security/presentation/audit/verifier/HashVerifierScreen.h"
#include "features/security/presentation/notarise/NotariseProviders.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/statvfs.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tw {
namespace {

constexpr double kMinRatio = 0.9;
constexpr double kMaxExtraMiB = 64;
constexpr double kMaxStallMs = 50;

class OneFile final : public platform::FilePickerFacility {
public:
    QString path;
    bool isAvailable() const override { return true; }
    QStringList pickFiles(QWidget*, const QString&, const QStringList&, bool) override { return {path}; }
};

// A field of /proc/self/status in KiB.
double statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
    }
    return 0;
}

// Resets the peak resident size to the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void writeFile(const std::string& path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < bytes; written += block.size() * 8) {
        for (auto& word : block) { // xorshift: incompressible enough, and fast
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
}

// Seconds `sha256sum` takes, and its digest.
std::pair<double, QString> runSha256sum(const QString& path) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("sha256sum"), {path});
    process.waitForFinished(-1);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return {seconds, QString::fromLatin1(process.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0)};
}

int run() {
    const std::uint64_t gib = qEnvironmentVariableIsSet("TW_BENCH_HASH_GIB")
                                  ? static_cast<std::uint64_t>(qEnvironmentVariableIntValue("TW_BENCH_HASH_GIB"))
                                  : 4;
    const std::uint64_t bytes = gib << 30;
    QTemporaryDir dir;
    struct statvfs fs {};
    if (!dir.isValid() || ::statvfs(dir.path().toLocal8Bit().constData(), &fs) != 0 ||
        static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < bytes + (1ull << 30)) {
        std::printf("SKIPPED: not enough room in %s for a %llu GiB file\n", qPrintable(dir.path()),
                    static_cast<unsigned long long>(gib));
        return 0;
    }
    const QString path = dir.filePath(QStringLiteral("evidence.mp4"));
    std::fprintf(stderr, "writing %llu GiB...\n", static_cast<unsigned long long>(gib));
    writeFile(path.toStdString(), bytes);

    OneFile picker;
    picker.path = path;
    ProviderContainer container({overrideWithValue(filePickerFacilityProvider, static_cast<platform::FilePickerFacility*>(&picker))});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* navigator = new Navigator(&window);
    layout->addWidget(navigator);
    navigator->push(createDesktopRoute(new HashVerifierScreen(container)));
    window.resize(1280, 800);
    window.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto notifier = container.read(hashVerifierProvider);

    // Warm the cache, then each tool twice; the best run of each counts.
    const auto warm = runSha256sum(path);
    double reference = warm.first;
    for (int i = 0; i < 2; ++i) reference = std::min(reference, runSha256sum(path).first);

    double best = 1e9;
    double stall = 0;
    double extraMiB = 0;
    QString digest;
    for (int i = 0; i < 2; ++i) {
        notifier->reset();
        QCoreApplication::processEvents();
        const double idleKiB = statusKiB("VmRSS");
        resetPeak();
        tw::bench::UiStallProbe probe;
        probe.start();
        QElapsedTimer clock;
        clock.start();
        static_cast<void>(notifier->pickAndCompute());
        while (notifier->state().phase == HashPhase::computing) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        probe.stop();
        best = std::min(best, seconds);
        stall = std::max(stall, probe.worstGapMs());
        extraMiB = std::max(extraMiB, (statusKiB("VmHWM") - idleKiB) / 1024.0);
        digest = notifier->state().computedHash.value_or(notifier->state().error.value_or(QStringLiteral("?")));
    }

    const double mib = static_cast<double>(bytes) / (1 << 20);
    const double ratio = reference / best;
    std::printf("file=%llu GiB verifier=%.2f s (%.0f MiB/s) sha256sum=%.2f s (%.0f MiB/s) ratio=%.2f (target >= %.1f)\n",
                static_cast<unsigned long long>(gib), best, mib / best, reference, mib / reference, ratio, kMinRatio);
    std::printf("peak_above_idle=%.1f MiB (target <= %.0f) longest_ui_stall=%.1f ms (target <= %.0f)\n", extraMiB,
                kMaxExtraMiB, stall, kMaxStallMs);
    const bool same = digest == warm.second;
    if (!same) std::printf("DIGESTS DIFFER: %s vs %s\n", qPrintable(digest), qPrintable(warm.second));
    const bool met = same && ratio >= kMinRatio && extraMiB <= kMaxExtraMiB && stall <= kMaxStallMs;
    std::printf("%s\n", met ? "TARGETS MET" : "TARGETS MISSED");
    return met ? 0 : 1;
}

} // namespace
} // namespace tw

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    return tw::run();
}
