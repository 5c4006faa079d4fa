// The first synchronisation of a device that holds 500 proofs the cloud has
// never seen, against the stand-in's document database: from the first read
// of the synchronisation provider (key derivation, listeners, the pass) until
// every proof has been backed up. Meanwhile a 5 ms timer on the UI thread
// records the longest gap between two of its ticks: the UI thread must never
// be held for more than 50 ms. Each iteration is a new user (an empty cloud).
#include "../support/BenchStandin.h"
#include "../support/UiStallProbe.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/sovereignty/SovereigntyProviders.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr int kProofs = 500;
// Compared only in the closing printout of main: a longer hold prints NOT MET, but the exit code
// stays 0.
constexpr double kStallLimitMs = 50;
const std::string kPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";

// Shared by all iterations: one server process and one root folder, with users and boxes kept
// apart by name. main creates it before the benchmarks run and deletes it after them.
struct World {
    fs::path root;
    QProcess standin;
    std::string baseUrl;
    double worstStallMs = 0;
};
World* world = nullptr;

void startWorld() {
    world = new World;
    world->root = fs::temp_directory_path() / ("tw-sync-bench-" + std::to_string(::getpid()));
    fs::create_directories(world->root);
    world->baseUrl = tw::bench::startStandin(world->standin, TW_STANDIN_EXE);
}

// The server is asked to end and given 5 seconds before its QProcess is destroyed with the world.
// The error_code form of remove_all keeps a failed clean-up from throwing.
void stopWorld() {
    world->standin.terminate();
    world->standin.waitForFinished(5000);
    std::error_code ec;
    fs::remove_all(world->root, ec);
    delete world;
}

tw::NotarisationModel proof(int i) {
    tw::NotarisationModel m;
    char hash[65];
    // The hash is i + 1 as 64 zero-padded hex digits, plus the terminating null: proof 0 ends in
    // 01, proof 254 in ff. Distinct hashes give each record its own id and password key.
    std::snprintf(hash, sizeof hash, "%064x", i + 1);
    m.id = m.fileHash = hash;
    m.title = "Proof " + std::to_string(i);
    m.description = std::string(200, 'd');
    m.fileName = "evidence_" + std::to_string(i) + ".zip";
    m.fileSize = 1 << 20;
    m.timestamp = 1700000000000 + i;
    m.pqcAlgorithm = "ML-DSA-87";
    // Both are hex text, two characters a byte: 2,592 key bytes make 5,184 characters, 4,627
    // signature bytes make 9,254.
    m.publicKey = std::string(5184, 'a'); // as long as a real ML-DSA-87 key and signature
    m.signature = std::string(9254, 'b');
    return m;
}

void BM_FirstSync500(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The process id and the run number make the user new to the server in each iteration. The
        // box name below uses the same number and then advances it, so the uid has to be built
        // first.
        const std::string uid = "bench-" + std::to_string(::getpid()) + "-" + std::to_string(run);
        auto box = tw::EncryptedBox::open(world->root, "box" + std::to_string(run++), tw::Bytes(32, 0x42));
        auto storage = std::make_shared<tw::SecureStorageService>(box);
        std::vector<tw::NotarisationModel> records;
        for (int i = 0; i < kProofs; ++i) {
            records.push_back(proof(i));
            storage->saveSecureData(tw::LocalNotarisationStore::passwordKey(records.back().fileHash, uid),
                                    "password-" + std::to_string(i));
        }
        storage->saveSecureData(tw::LocalNotarisationStore::listKey(uid), tw::LocalNotarisationStore::encodeList(records));
        storage->saveSecureData(tw::SovereignIdentityService::storageKeyFor(uid), kPhrase);
        // The seeding writes above are not waited for one by one; draining them here keeps their
        // disk work out of the measured time.
        box->waitForIdle();

        auto endpoint = std::make_shared<tw::FirestoreEndpoint>();
        endpoint->baseUrl = world->baseUrl;
        endpoint->projectId = "tarnwick-standin";
        auto user = std::make_shared<tw::FixedCurrentUser>(uid, tw::bench::standinIdToken(world->baseUrl, uid));
        // Binds this iteration's box, user, endpoint and uid, so what the container builds works
        // for the new user against the local server.
        auto container = std::make_unique<tw::ProviderContainer>(std::vector<tw::ProviderOverride>{
            tw::overrideWithValue(tw::secureBoxProvider, box),
            tw::overrideWithValue<std::shared_ptr<tw::CurrentUser>>(tw::firestoreUserProvider, user),
            tw::overrideWithValue(tw::firestoreEndpointProvider, endpoint),
            tw::overrideWithValue(tw::currentUidSourceProvider, tw::CurrentUidSource([uid] { return std::optional(uid); })),
        });

        // The probe's timer belongs to this thread and ticks only while events are processed
        // below. Started before the provider is read, it also counts a hold caused by that first
        // read.
        tw::bench::UiStallProbe probe;
        probe.start();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const auto files = container->read(tw::fileManagementProvider);
        // An empty backlog alone could not tell "all backed up" from "nothing queued yet", so a
        // finished pass is required as well.
        while (!(files->finishedPasses() > 0 && files->pendingBackups() == 0)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Keeps the loop from spinning when no event is pending; 0.2 ms is small beside the 50
            // ms limit.
            QThread::usleep(200);
            if (std::chrono::steady_clock::now() - start > std::chrono::minutes(5)) {
                state.SkipWithError("the first synchronisation did not end within 5 minutes");
                // Leaves only the waiting loop, so the probe, container and box are still wound
                // down below.
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);

        state.PauseTiming();
        probe.stop();
        // The tick's own 5 ms is taken off: a longest gap of 32 ms counts as a stall of 27 ms.
        const double stallMs = probe.worstStallMs();
        world->worstStallMs = std::max(world->worstStallMs, stallMs);
        state.counters["ui_stall_max_ms"] = std::max(state.counters["ui_stall_max_ms"].value, stallMs);
        // A separate client counts what the database really holds, so success does not rest on the
        // notifier's own figures.
        tw::RestFirestoreClient check(std::make_shared<tw::net::CurlHttpClient>(), user, *endpoint);
        const auto backedUp = check.list("users/" + uid + "/bundles").size();
        if (backedUp != static_cast<std::size_t>(kProofs)) {
            state.SkipWithError(("only " + std::to_string(backedUp) + " proofs reached the cloud").c_str());
        }
        // The order matters: the container lets go of its services, the pool's remaining tasks
        // end, the box finishes its writes, and only then is it closed. Closing earlier could pull
        // the box from under a running task.
        container.reset();
        QThreadPool::globalInstance()->waitForDone();
        box->waitForIdle();
        box->close();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    startWorld();
    // Manual time makes the library report the seconds given to SetIterationTime, leaving out the
    // seeding and the check. The count is fixed at three because each iteration seeds and uploads
    // a whole new user.
    benchmark::RegisterBenchmark("FirstSync/500proofs", BM_FirstSync500)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("Longest hold of the UI thread: %.1f ms (limit %.0f ms): %s\n", world->worstStallMs, kStallLimitMs,
                world->worstStallMs <= kStallLimitMs ? "met" : "NOT MET");
    benchmark::Shutdown();
    stopWorld();
    return 0;
}
