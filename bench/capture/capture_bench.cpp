// Sealing a web capture of 20 pages with 20 screenshots of 2 MB each onto a
// device list that already holds 200 captures, anchored against the
// stand-in: the total time, the time of each stage, and the longest gap
// between the ticks of a heartbeat timer on the UI thread (target: 50 ms).
#include "../support/UiStallProbe.h"
#include "support/BenchStandin.h"

#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/web_constat/data/WebConstatService.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <map>
#include <random>

namespace tw {
namespace {

constexpr int kPages = 20;
constexpr std::size_t kScreenshotBytes = 2u << 20;
constexpr int kStoredCaptures = 200;
constexpr std::size_t kHtmlBytes = 40u << 10;
// Used twice: as the gap from which the probe is set to report a stall, and as the limit that
// fails the benchmark at the end.
constexpr double kMaxStallMs = 50;
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Builds filler markup from 32 characters; sizeof counts the terminating NUL, hence the minus one.
// The opening tags count towards the size but the 14 closing characters do not, so 40,960 gives
// 40,974 bytes.
std::string html(std::mt19937_64& random, std::size_t size) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz <>/=\"";
    std::string out = "<html><body>";
    while (out.size() < size) out.push_back(letters[random() % (sizeof letters - 1)]);
    return out + "</body></html>";
}

void BM_SealCapture(benchmark::State& state) {
    QProcess standin;
    const std::string base = bench::startStandin(standin, TW_STANDIN_EXE);
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    std::mt19937_64 random(7);

    auto box = EncryptedBox::open(root, "bench", Bytes(32, 0x42));
    auto storage = std::make_shared<SecureStorageService>(box);
    auto user = std::make_shared<FixedCurrentUser>("bench", bench::standinIdToken(base, "bench"));

    WebConstatService::Collaborators c;
    c.storage = storage;
    c.archive = std::make_shared<ArchiveCryptoService>();
    c.pqc = std::make_shared<PqcService>();
    c.user = user;
    c.http = std::make_shared<net::CurlHttpClient>();
    c.requests = std::make_shared<net::BackendRequestBuilder>([base] { return base; },
                                                              [] { return std::optional<std::string>(); });
    c.documentsDir = root;
    // Declared before the service because the stage callback holds a reference to it; locals are
    // destroyed in reverse order, so the map outlives the service.
    std::map<std::string, double> stages;
    WebConstatService::Options options;
    options.osInfo = [] { return std::string("linux bench"); };
    options.stageTimer = [&stages](const char* stage, std::chrono::nanoseconds took) {
        // Keeps the slowest time of each stage over all iterations, in milliseconds: 40, 55 and 50
        // ms are reported as 55.
        stages[stage] = std::max(stages[stage], static_cast<double>(took.count()) / 1e6);
    };
    WebConstatService service(std::move(c), std::move(options));

    const ConstatAuditReport audit{"198.51.100.4", 2, false, "linux bench", formatConstatTime(constatNow())};
    // 200 stored captures of two pages each, anchored so none expires.
    {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (int i = 0; i < kStoredCaptures; ++i) {
            WebConstatModel r;
            // 64 hex digits and the terminating NUL. Counting from i + 1 gives each stored capture
            // its own hash, which also serves as its id.
            char hash[65];
            std::snprintf(hash, sizeof hash, "%064x", i + 1);
            r.id = r.fileHash = hash;
            r.title = "Stored " + std::to_string(i);
            // One hour apart, with the newest first.
            r.timestamp = constatNow() - std::chrono::hours(i);
            r.status = WebConstatStatus::anchored;
            r.txid = std::string(43, 'T');
            r.auditReport = audit;
            for (int p = 0; p < 2; ++p) {
                // Two pages of 40 KiB in each of 200 captures make about 16 MB of HTML, which is
                // what gives the stored list its weight.
                r.captures.push_back({"https://example.org/" + std::to_string(p), "/nowhere.png",
                                      html(random, kHtmlBytes), "93.184.216.34", audit.capturedAt});
            }
            // Filler of the length an ML-DSA-87 signature has in hex; the public key below is
            // sized the same way.
            r.signature = std::string(9254, 'a');
            r.publicKey = std::string(5184, 'b');
            r.pqcAlgorithm = "ML-DSA-87";
            list.push_back(r.toJson());
        }
        // Stored under the key of the same user id that FixedCurrentUser carries, and waited for,
        // so the list is in place before the first sealing.
        storage->saveSecureData(WebConstatService::listKey("bench"), list.dump()).waitForFinished();
    }
    std::vector<CapturedPage> pages;
    for (int i = 0; i < kPages; ++i) {
        Bytes png(kScreenshotBytes);
        // Random bytes, so the screenshots barely compress. They have the size of an image but are
        // not valid PNG data.
        for (auto& b : png) b = static_cast<std::uint8_t>(random());
        const auto path = service.saveScreenshotSync(png, "example_org");
        pages.push_back({"https://example.org/page/" + std::to_string(i), path, html(random, kHtmlBytes),
                         "93.184.216.34", formatConstatTime(constatNow())});
    }

    double worst = 0;
    int iteration = 0;
    for (auto _ : state) {
        // Declared ahead of the probe, whose callback reads it, and started first, so that a
        // reported stall has a valid time offset.
        QElapsedTimer total;
        tw::bench::UiStallProbe probe(kMaxStallMs, [&](double gap) {
            std::fprintf(stderr, "  stall of %.0f ms at %lld ms\n", gap, static_cast<long long>(total.elapsed()));
        });
        total.start();
        probe.start();
        QFuture<WebConstatModel> sealing = service.finalizeConstat(
            audit, pages, "bench-password", kPhrase, "Bench " + std::to_string(++iteration));
        while (!sealing.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        probe.stop();
        // The benchmark uses manual time, so this value is the one reported. The library expects
        // seconds, hence the division.
        state.SetIterationTime(static_cast<double>(total.elapsed()) / 1000.0);
        worst = std::max(worst, probe.worstGapMs());
        try {
            // result() rethrows an exception stored in the future, which the catch below turns
            // into a benchmark error.
            const WebConstatModel r = sealing.result();
            // A capture that was sealed but not anchored did not go the whole way, so its time
            // must not pass as a result.
            if (r.status != WebConstatStatus::anchored) state.SkipWithError(r.anchorError.value_or("draft").c_str());
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    for (const auto& [stage, ms] : stages) state.counters[std::string("stage_") + stage + "_ms"] = ms;
    state.counters["max_ui_stall_ms"] = worst;
    state.counters["list_size"] = static_cast<double>(service.getLocalConstatsFor("bench").size());
    std::fprintf(stderr, "longest UI stall: %.1f ms (target %.0f ms)\n", worst, kMaxStallMs);
    if (worst > kMaxStallMs) state.SkipWithError("the UI thread stalled longer than 50 ms");
    // Pending writes finish before the temporary directory is deleted at the end of the function.
    box->waitForIdle();
    standin.terminate();
    standin.waitForFinished(5000);
}

} // namespace
} // namespace tw

int main(int argc, char** argv) {
    // Falls back to the offscreen platform so that no display is needed, but respects a value
    // already set. Qt reads the variable when QApplication is constructed, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The sizes in the name are plain text and do not follow kPages, kScreenshotBytes or
    // kStoredCaptures when those change.
    benchmark::RegisterBenchmark("SealCapture/20x2MB_onto_200", tw::BM_SealCapture)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
