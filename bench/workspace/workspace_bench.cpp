// Opening the lists of a workspace holding 1,000 shared proofs, 200 folders
// and 5,000 journal entries, from the stand-in's document database: from the
// start of the four listeners until each list has arrived whole and every
// item has been decrypted (on a worker, as the workspace state does), with
// the results handed to the UI thread. Meanwhile a 5 ms timer on the UI
// thread records the longest gap between two of its ticks. Targets: the
// first full lists within 2 s, no UI-thread stall above 50 ms.
#include "../support/BenchStandin.h"
#include "../support/UiStallProbe.h"
#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreListener.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "features/workspace/data/WorkspaceCryptoService.h"
#include "features/workspace/data/WorkspaceListeners.h"
#include "features/workspace/data/WorkspaceModels.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace {

using nlohmann::json;
constexpr int kProofs = 1000;
constexpr int kFolders = 200;
constexpr int kEntries = 5000;
constexpr double kStallLimitMs = 50;
constexpr double kOpenLimitMs = 2000;

// State shared by main, the seeding and the benchmark function, which receives nothing but its
// State argument. The two worst values grow over the iterations and are judged once, at the end of
// main.
struct World {
    QProcess standin;
    std::string baseUrl;
    std::string workspaceId = "bench-workspace";
    std::string uid = "bench-member";
    tw::SecretBytes wmk;
    double worstStallMs = 0;
    double worstOpenMs = 0;
};
// Created in main after the application object, since it contains a QProcess; post, seed and the
// benchmark use it without a null check.
World* world = nullptr;

void post(const json& documents) {
    tw::net::CurlHttpClient http;
    tw::net::HttpRequest request;
    request.method = "POST";
    request.url = world->baseUrl + "/__standin/firestore/documents";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json{{"documents", documents}}.dump();
    request.timeout = std::chrono::minutes(2);
    if (http.send(request).status != 200) throw std::runtime_error("the stand-in refused the fixtures");
}

// A workspace as a team leaves it: proofs whose metadata carries a proof
// record with its key and signature (about 20 KB each), folders, a journal.
void seed() {
    const tw::WorkspaceCryptoService crypto;
    world->wmk = crypto.generateWmk();
    const std::string base = "workspaces/" + world->workspaceId;
    json docs = json::object();
    docs[base] = tw::toRestFields({{"encryptedName", crypto.encryptWithWmk("Bench", world->wmk)}, {"ownerId", "o"},
                                   {"wmkVersion", 1}, {"memberCount", 5}, {"bundleCount", kProofs}});
    for (int m = 0; m < 5; ++m) {
        const std::string uid = m == 0 ? world->uid : "member-" + std::to_string(m);
        // The key is wrapped under itself merely to fill the field: the member handler below
        // counts records without unwrapping anything.
        docs[base + "/members/" + uid] = tw::toRestFields(
            {{"uid", uid}, {"role", "MEMBER"}, {"isApproved", true}, {"encryptedWmk", crypto.encryptWmkWithUmk(world->wmk, world->wmk)},
             {"joinedAt", tw::FirestoreTimestamp::fromMillis(1700000000000 + m)}});
    }
    for (int i = 0; i < kProofs; ++i) {
        char hash[65];
        std::snprintf(hash, sizeof hash, "%064x", i + 1);
        tw::EncryptedWorkspaceBundle::Plain p;
        p.bundleId = hash;
        p.authorUid = world->uid;
        p.title = "Proof " + std::to_string(i);
        p.description = std::string(200, 'd');
        p.tags = {"bench", "workspace"};
        p.filePassword = "password-" + std::to_string(i);
        p.directoryId = "folder-" + std::to_string(i % kFolders);
        p.notarisationMap = nlohmann::ordered_json{{"id", hash}, {"fileHash", hash}, {"anchoringType", "proofOnly"},
                                                   {"publicKey", std::string(5184, 'a')}, {"signature", std::string(9254, 'b')}};
        auto bundle = tw::EncryptedWorkspaceBundle::createEncrypted(p, crypto, world->wmk, 1);
        bundle.createdAt = bundle.updatedAt = 1700000000000 + i;
        docs[base + "/bundles/" + hash] = tw::toRestFields(bundle.toMap());
    }
    for (int i = 0; i < kFolders; ++i) {
        const std::string id = "folder-" + std::to_string(i);
        // Folders 0 to 19 are top-level and the other 180 hang below them, nine to each: folder-57
        // has 57 % 20 = 17, so its parent is folder-17. A parent's index is below 20, so the tree
        // is two levels deep and has no cycle.
        auto folder = tw::TarnwickWorkspaceDirectory::createEncrypted(
            {}, "#557A61", crypto, id, "Folder " + std::to_string(i),
            i < 20 ? std::nullopt : std::optional<std::string>("folder-" + std::to_string(i % 20)), world->wmk);
        docs[base + "/directories/" + id] = tw::toRestFields(folder.toMap());
    }
    post(docs);
    // Emptied so that the second request carries the 5,000 journal entries alone and does not
    // resend the 1,206 documents already stored.
    docs = json::object();
    for (int i = 0; i < kEntries; ++i) {
        const auto action = tw::WorkspaceAuditEvent::bundleAdded("Proof " + std::to_string(i)).encode();
        docs[base + "/auditLog/entry-" + std::to_string(i)] = tw::toRestFields(
            {{"actorUid", world->uid}, {"encryptedAction", crypto.encryptWithWmk(action, world->wmk)},
             {"timestamp", tw::FirestoreTimestamp::fromMillis(1700000000000 + i)}});
    }
    post(docs);
}

// What the workspace state keeps once a list has been decrypted.
struct Opened {
    std::size_t members = 0, bundles = 0, folders = 0, entries = 0;
    // Compares for equality, so a list that is partial, or holds an item that did not decrypt,
    // keeps the benchmark waiting. The counts are written and read on the UI thread alone and need
    // no lock.
    bool complete() const {
        return members == 5 && bundles == static_cast<std::size_t>(kProofs) && folders == static_cast<std::size_t>(kFolders) &&
               entries == static_cast<std::size_t>(kEntries);
    }
};

// Builds the callback for one list. The slot is overwritten, not added to, so a list delivered
// twice is not counted twice. The callback keeps raw pointers to ui and slot, and decrypt may hold
// references, so these must outlive the listener and its pending tasks.
template <typename T, typename Decrypt>
tw::WorkspaceListCallback<T> decryptOnAWorker(QObject* ui, std::size_t* slot, Decrypt decrypt) {
    return [ui, slot, decrypt](const std::vector<T>& list) {
        // the polling thread hands the list on; a worker decrypts; the UI thread takes the count
        auto future = tw::runInBackground([list, decrypt] {
            // Built inside the task, so the lists being decrypted at the same time share no
            // service object. The task also owns a copy of the list, because the callback's
            // reference need not last until a worker gets to it.
            const tw::WorkspaceCryptoService crypto;
            std::size_t opened = 0;
            // An item whose check fails adds 0. One that throws fails the whole future, and then
            // skips the handler, so the slot keeps its former count.
            for (const auto& item : list) opened += decrypt(crypto, item) ? 1 : 0;
            return opened;
        });
        // Queued because this callback runs on the polling thread: then is called on its context's
        // own thread and can attach directly. If ui is destroyed first, Qt drops the queued call.
        QMetaObject::invokeMethod(ui, [ui, slot, future]() mutable {
            tw::then(ui, future, [slot](std::size_t opened) { *slot = opened; });
        }, Qt::QueuedConnection);
    };
}

void BM_OpenWorkspaceLists(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_shared<tw::RestFirestoreClient>(
            std::make_shared<tw::net::CurlHttpClient>(),
            std::make_shared<tw::FixedCurrentUser>(world->uid, tw::bench::standinIdToken(world->baseUrl, world->uid)),
            [] {
                tw::FirestoreEndpoint e;
                e.baseUrl = world->baseUrl;
                e.projectId = "tarnwick-standin";
                return e;
            }());
        // Declared before the listeners, so destroyed after them: their callbacks point to both
        // objects.
        QObject ui;
        Opened opened;
        const auto& wmk = world->wmk;
        tw::bench::UiStallProbe probe;
        probe.start();
        state.ResumeTiming();

        // Read before the listeners are created, so building them is part of the measured time.
        const auto start = std::chrono::steady_clock::now();
        const auto& id = world->workspaceId;
        auto bundles = tw::workspace_listeners::watchBundles(
            db, id, decryptOnAWorker<tw::EncryptedWorkspaceBundle>(&ui, &opened.bundles, [&wmk](const auto& c, const auto& b) {
                return !b.decrypt(c, wmk).title.empty();
            }));
        auto folders = tw::workspace_listeners::watchDirectories(
            db, id, decryptOnAWorker<tw::TarnwickWorkspaceDirectory>(&ui, &opened.folders, [&wmk](const auto& c, const auto& d) {
                return !d.decrypt(c, wmk).name.empty();
            }));
        // Nothing in a member record is decrypted here, so each record counts as soon as its list
        // has arrived.
        auto members = tw::workspace_listeners::watchMembers(
            db, id, decryptOnAWorker<tw::WorkspaceMember>(&ui, &opened.members, [](const auto&, const auto&) { return true; }));
        auto journal = tw::workspace_listeners::watchAuditLog(
            db, id, decryptOnAWorker<tw::WorkspaceAuditEntry>(&ui, &opened.entries, [&wmk](const auto& c, const auto& e) {
                return !c.decryptWithWmk(e.encryptedAction, wmk).empty();
            }));
        for (auto* l : {bundles.get(), folders.get(), members.get(), journal.get()}) l->start(std::chrono::seconds(2));
        // This loop stands in for the UI thread's event loop: the counts and the probe's ticks
        // arrive only through processEvents. The 0.2 ms sleep keeps it from spinning and is short
        // beside the probe's 5 ms period.
        while (!opened.complete()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
            // The break leaves only the waiting loop, so the cleanup below still runs and the two
            // minutes still enter worstOpenMs, which makes the final verdict NOT MET.
            if (std::chrono::steady_clock::now() - start > std::chrono::minutes(2)) {
                state.SkipWithError("the lists did not open within 2 minutes");
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);

        state.PauseTiming();
        probe.stop();
        // The order matters: stopping the listeners ends the supply of new tasks, waiting for the
        // pool lets running ones finish with the key they refer to, and the last processEvents
        // delivers leftovers while opened still exists.
        for (auto* l : {bundles.get(), folders.get(), members.get(), journal.get()}) l->stop();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        const double stallMs = probe.worstStallMs();
        world->worstStallMs = std::max(world->worstStallMs, stallMs);
        world->worstOpenMs = std::max(world->worstOpenMs, seconds * 1000);
        // A counter not yet set reads as 0, so the first iteration stores its own value and later
        // ones can only raise it.
        state.counters["ui_stall_max_ms"] = std::max(state.counters["ui_stall_max_ms"].value, stallMs);
        // Timing has to be running again here, since the next iteration begins by pausing it.
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world = new World;
    world->baseUrl = tw::bench::startStandin(world->standin, TW_STANDIN_EXE);
    seed();
    // The count is fixed at five, so the library does not pick its own, and the reported time is
    // the one passed to SetIterationTime. All iterations read the same seeded workspace.
    benchmark::RegisterBenchmark("OpenWorkspaceLists/1000proofs_200folders_5000entries", BM_OpenWorkspaceLists)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("Slowest first full lists: %.0f ms (limit %.0f ms): %s\n", world->worstOpenMs, kOpenLimitMs,
                world->worstOpenMs <= kOpenLimitMs ? "met" : "NOT MET");
    std::printf("Longest hold of the UI thread: %.1f ms (limit %.0f ms): %s\n", world->worstStallMs, kStallLimitMs,
                world->worstStallMs <= kStallLimitMs ? "met" : "NOT MET");
    benchmark::Shutdown();
    world->standin.terminate();
    world->standin.waitForFinished(5000);
    // Deleted by hand after the process has been asked to end, while the application object still
    // exists.
    delete world;
    return 0;
}
