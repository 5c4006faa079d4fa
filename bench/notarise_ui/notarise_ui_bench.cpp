// The window stays alive while a big proof is made: a heartbeat timer on the
// UI thread measures the longest gap between its ticks while the screen
// notarises 256 MiB (kept as a local draft, so the whole engine runs:
// reading, ZIP, Argon2id, encryption, hashing, signing, the cache file).
// Target: no gap longer than 50 ms.
#include "../support/UiStallProbe.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/HttpClient.h"
#include "core/state/ProviderContainer.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "core/ui/Navigator.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/BillingService.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/security/presentation/notarise/NewNotarisationScreen.h"
#include "features/sovereignty/SovereigntyProviders.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>
#include <random>

namespace tw {
namespace {

constexpr std::int64_t kBytes = 256ll * 1024 * 1024;
// This limit serves twice: the probe reports gaps against it while running, and the final check
// compares the worst gap with it. The error text of that check spells out 50 ms itself, so the two
// must change together.
constexpr double kMaxStallMs = 50;
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Answers each request at once with status 200 and an empty JSON object and ignores what was
// asked. Both the repository and the billing service get one, so neither reaches a network through
// it.
class NoBilling final : public net::HttpClient {
public:
    net::HttpResponse send(const net::HttpRequest&) override { return {200, {}, "{}"}; }
};

void BM_UiHeartbeatWhileNotarising(benchmark::State& state) {
    // Holds the input, the encrypted box and the documents. It is declared first so that it is
    // destroyed last, after the objects that work in the folder.
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    {
        // Incompressible content, as photos and videos are.
        std::ofstream out(root / "big.bin", std::ios::binary);
        // The fixed seed gives the same bytes on each run, so timings of different runs stay
        // comparable.
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> block(1 << 16);
        // A block is 65,536 words of 8 bytes, or 512 KiB, so 512 writes make exactly 256 MiB. A
        // size that is not a multiple of the block would be overshot by part of one.
        for (std::int64_t written = 0; written < kBytes; written += block.size() * 8) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    auto box = EncryptedBox::open(root, "bench", Bytes(32, 0x42));
    auto storage = std::make_shared<SecureStorageService>(box);
    // The identity must be stored before the flow looks for it, hence the wait. The id "bench" has
    // to match the one given to the current user, the record store and the identity service below.
    storage->saveSecureData(SovereignIdentityService::storageKeyFor("bench"), kPhrase).waitForFinished();
    auto user = std::make_shared<FixedCurrentUser>("bench", "token");
    auto records = std::make_shared<LocalNotarisationStore>(storage, [] { return std::optional<std::string>("bench"); });
    auto requests = std::make_shared<net::BackendRequestBuilder>([] { return std::string("http://127.0.0.1:1"); },
                                                                 [] { return std::optional<std::string>(); });
    // Filled by position, so the values must keep the order in which the struct declares its
    // fields.
    NotarisationRepository::Collaborators c{std::make_shared<NoBilling>(), requests, user, storage,
                                            std::make_shared<PqcService>(), std::make_shared<ArchiveCryptoService>(),
                                            records, root, {}};
    NotarisationRepository::Options engine;
    // TW_BENCH_ZIP_THREADS: the ZIP writer's threads (0, the default: one per hardware thread).
    engine.zip.threads = static_cast<unsigned>(qEnvironmentVariableIntValue("TW_BENCH_ZIP_THREADS"));
    auto repository = std::make_shared<NotarisationRepository>(std::move(c), std::move(engine));
    // The container hands the screen the same storage, records and repository objects that were
    // set up above, so the phrase saved earlier is the one the screen's services find.
    ProviderContainer container({
        overrideWithValue(secureStorageServiceProvider, storage),
        overrideWithValue(sovereignIdentityServiceProvider,
                          std::make_shared<SovereignIdentityService>(storage, [] { return std::optional<std::string>("bench"); })),
        overrideWithValue(notarisationRecordStoreProvider, records),
        overrideWithValue(notarisationRepositoryProvider, repository),
        overrideWith(billingControllerProvider, [user, requests](Ref&) {
            auto service = std::make_shared<BillingService>(user, std::make_shared<NoBilling>(), requests);
            return std::make_shared<BillingController>(service, BillingController::UrlOpener{});
        }),
    });

    // Declared outside the loop, so it ends as the worst gap of all iterations, not an average
    // that could hide one long stall.
    double worst = 0;
    for (auto _ : state) {
        QWidget window;
        // The layout and the navigator have the window as parent, which deletes them when the
        // iteration ends; they need no delete here.
        auto* layout = new QVBoxLayout(&window);
        auto* navigator = new Navigator(&window);
        layout->addWidget(navigator);
        navigator->push(createDesktopRoute(new QWidget));
        NewNotarisationFlow::Options options;
        options.stageDelay = std::chrono::milliseconds(1);
        auto* screen = new NewNotarisationScreen(container, options);
        navigator->push(createDesktopRoute(screen));
        window.resize(1280, 800);
        window.show();
        screen->flow().addPickedPaths({QString::fromStdString((root / "big.bin").string())});
        screen->flow().setTitle(QStringLiteral("Bench"));
        screen->flow().setPassword(QStringLiteral("bench-password"));

        bool done = false;
        // Connected before the flow starts, so a signal sent from within start() is not missed.
        // The lambdas hold references to locals of this iteration.
        QObject::connect(&screen->flow(), &NewNotarisationFlow::succeeded, [&] { done = true; });
        // A failure must set the flag too, or the event loop below would never end.
        QObject::connect(&screen->flow(), &NewNotarisationFlow::failed, [&](const QString& e) {
            state.SkipWithError(e.toStdString().c_str());
            done = true;
        });
        QElapsedTimer total;
        total.start();
        // The callback prints the step shown on screen at that moment, which tells which stage of
        // the engine held up the UI thread.
        tw::bench::UiStallProbe probe(kMaxStallMs, [&](double gap) {
            std::fprintf(stderr, "  stall of %.0f ms at %lld ms (%s)\n", gap, static_cast<long long>(total.elapsed()),
                         screen->flow().state().stepText.toStdString().c_str());
        });
        // The probe runs before the flow starts, so work that start() does directly on the UI
        // thread counts as a gap as well.
        probe.start();
        screen->flow().start(true);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        probe.stop();
        // Manual timing expects seconds: 12,500 ms becomes 12.5. Building and showing the window
        // stays out of the figure, because the clock starts after it.
        state.SetIterationTime(static_cast<double>(total.elapsed()) / 1000.0);
        worst = std::max(worst, probe.worstGapMs());
    }
    state.counters["max_ui_stall_ms"] = worst;
    std::fprintf(stderr, "longest UI stall: %.1f ms (target %.0f ms)\n", worst, kMaxStallMs);
    // A gap of exactly 50 ms still passes; only a longer one marks the benchmark as failed.
    if (worst > kMaxStallMs) state.SkipWithError("the UI thread stalled longer than 50 ms");
    // Lets the box finish its work before the locals are destroyed and the temporary folder is
    // deleted.
    box->waitForIdle();
}

} // namespace
} // namespace tw

int main(int argc, char** argv) {
    // Has to happen before the application object exists, since Qt picks its platform plugin
    // during construction. An unset or empty variable becomes "offscreen"; a value chosen by the
    // caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Two fixed iterations keep the library from repeating such a long run to reach its usual
    // minimum time. The size in the name is plain text and does not follow kBytes.
    benchmark::RegisterBenchmark("UiHeartbeatWhileNotarising/256MiB", tw::BM_UiHeartbeatWhileNotarising)
        ->Iterations(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
