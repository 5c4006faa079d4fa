// The hub with thousands of proofs: what runs on the UI thread per keystroke
// and when a layout opens, and what the worker pays to read the list.
// Targets: 10,000 records in 200 folders filter by folder and search text in
// well under 50 ms per keystroke; opening a layout under 200 ms; decoding the
// stored list of 10,000 records (144 MB) under 300 ms.
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "core/timing/Clock.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/presentation/hub/folders/HubFolders.h"
#include "features/security/presentation/hub/HubView.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace tw {
namespace {

constexpr int kFolders = 200;

// 64 hex digits zero-padded, plus the NUL. It starts from i + 1, so index 9 ends in "a".
std::string hex64(int i) {
    char text[65];
    std::snprintf(text, sizeof text, "%064x", i + 1);
    return text;
}

// Derives every field from the index, so a given count always produces the same list. Index 12,
// for instance, becomes "12_clip.mp4" with a txid being absent, because 12 is divisible by 3.
NotarisationModel makeRecord(int i, bool withKeys = true) {
    static const char* names[] = {"scan.pdf", "photo.jpg", "clip.mp4", "memo.m4a", "contrat.docx"};
    NotarisationModel r;
    r.id = r.fileHash = hex64(i);
    r.title = "Preuve numéro " + std::to_string(i) + (i % 7 == 0 ? " Vidéo" : "");
    r.description = "Constat du " + std::to_string(i % 28 + 1) + " mars, enregistrement des pièces";
    r.fileName = std::to_string(i) + "_" + names[i % 5];
    r.fileSize = 1000 + i;
    // One minute apart, so no two records share a timestamp. The LL suffix keeps the product in 64
    // bits for large indexes.
    r.timestamp = 1700000000000LL + i * 60000LL;
    r.pqcAlgorithm = "ML-DSA-87";
    if (withKeys) {
        r.publicKey = std::string(5184, 'a');  // ML-DSA-87 public key in hex
        r.signature = std::string(9254, 'b'); // and its signature
    }
    if (i % 3 != 0) r.txid = std::string(43, 'T');
    // Every fourth record lies outside any folder. The others get a folder index, not an id, which
    // Loaded replaces. As 200 is a multiple of 4, folders 0, 4, 8 and so on stay empty: 10,000
    // records put 7,500 into 150 folders, 50 each.
    r.directoryId = i % 4 == 0 ? std::nullopt : std::optional<std::string>(std::to_string(i % kFolders));
    return r;
}

// The shared state of one hub, its record list read from a real store.
struct Loaded {
    explicit Loaded(int count) {
        box = EncryptedBox::open(dir.path().toStdString(), "box", Bytes(32, 0x42));
        auto storage = std::make_shared<SecureStorageService>(box);
        store = std::make_shared<LocalNotarisationStore>(storage, [] { return std::optional<std::string>(); });
        HubFoldersNotifier::Collaborators c;
        c.uid = [] { return std::nullopt; }; // memory only
        c.clock = std::make_shared<ManualClock>();
        folders = std::make_shared<HubFoldersNotifier>(std::move(c));
        for (int i = 0; i < kFolders; ++i) {
            // Each creation is waited for, so all 200 folders exist before the records below look
            // up their ids.
            folders->create("Dossier " + std::to_string(i), "#557A61", std::nullopt).waitForFinished();
        }
        std::vector<NotarisationModel> list;
        for (int i = 0; i < count; ++i) {
            // The hub never reads keys and signatures; left out to keep the set-up short.
            auto r = makeRecord(i, false);
            // Swaps the provisional index for the id of the folder at that position.
            if (r.directoryId) r.directoryId = (*folders->state())[std::stoi(*r.directoryId)].id;
            list.push_back(std::move(r));
        }
        // The list key uses no user id, matching the callback given to the store above; with a
        // different one the notifier would not find this list.
        storage->saveSecureData(LocalNotarisationStore::listKey(std::nullopt), LocalNotarisationStore::encodeList(list))
            .waitForFinished();
        auto s = store;
        records = std::make_shared<LocalNotarisationsNotifier>([s] { return s; },
                                                               [] { return QtFuture::makeReadyFuture(0); });
        while (records->isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The notifier goes first because it holds its own reference to the store. The box is then
    // drained and closed while its directory still exists: dir is the first member and so the last
    // to be destroyed.
    ~Loaded() {
        records.reset();
        store.reset();
        box->waitForIdle();
        box->close();
    }
    QTemporaryDir dir;
    std::shared_ptr<EncryptedBox> box;
    std::shared_ptr<LocalNotarisationStore> store;
    std::shared_ptr<LocalNotarisationsNotifier> records;
    std::shared_ptr<HubFoldersNotifier> folders;
};

// Builds a new view in each iteration and asks it for everything a layout shows. Its destruction
// falls inside the timing too.
void BM_OpenLayout(benchmark::State& state) {
    Loaded hub(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        HubView view(hub.records, hub.folders, CategoryTable::desktop);
        benchmark::DoNotOptimize(view.visibleRecords().size());
        benchmark::DoNotOptimize(view.visibleFolders().size());
        benchmark::DoNotOptimize(view.statistics().total);
    }
}
BENCHMARK(BM_OpenLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Keystroke(benchmark::State& state) {
    Loaded hub(static_cast<int>(state.range(0)));
    HubView view(hub.records, hub.folders, CategoryTable::mobile);
    // Folder 17 is one of the filled ones: it holds 5 of 1,000 records or 50 of 10,000.
    view.openFolder((*hub.folders->state())[17].id);
    // Requested once before the loop so that the first computation after opening the folder is not
    // timed as a keystroke.
    view.visibleRecords();
    const std::string typed = "preuve numéro 1";
    std::size_t n = 0;
    for (auto _ : state) {
        // Types the text one byte further each time, from 1 to 16 since é takes two bytes in
        // UTF-8, then starts again at 1.
        n = n % typed.size() + 1;
        view.setSearchQuery(typed.substr(0, n));
        benchmark::DoNotOptimize(view.visibleRecords().size());
        benchmark::DoNotOptimize(view.visibleFolders().size());
    }
}
BENCHMARK(BM_Keystroke)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CategoryAndOrder(benchmark::State& state) {
    Loaded hub(static_cast<int>(state.range(0)));
    HubView view(hub.records, hub.folders, CategoryTable::mobile);
    int i = 0;
    for (auto _ : state) {
        // The index runs 1, 2, 3, 4, 0. Five is odd and the order flips on every pass, so ten
        // iterations cover each category in both orders.
        view.setCategory(kProofCategories[++i % 5]);
        view.toggleSort();
        benchmark::DoNotOptimize(view.visibleRecords().size());
    }
}
BENCHMARK(BM_CategoryAndOrder)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// On a worker, not the UI thread: decoding the stored list.
void BM_DecodeStoredList(benchmark::State& state) {
    std::vector<NotarisationModel> list;
    // Records here carry keys and signatures, unlike those in Loaded. Those 14,438 characters per
    // record make up nearly all of the 144 MB at 10,000 records.
    for (int i = 0; i < state.range(0); ++i) list.push_back(makeRecord(i));
    const std::string text = LocalNotarisationStore::encodeList(list);
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocalNotarisationStore::decodeList(text).records.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeStoredList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same text through the reference reader alone, for the comparison.
void BM_DecodeStoredListReference(benchmark::State& state) {
    std::vector<NotarisationModel> list;
    for (int i = 0; i < state.range(0); ++i) list.push_back(makeRecord(i));
    // The same generated list as in BM_DecodeStoredList, so the two rows for 10,000 records can be
    // compared directly.
    const std::string text = LocalNotarisationStore::encodeList(list);
    for (auto _ : state) {
        benchmark::DoNotOptimize(LocalNotarisationStore::decodeListReference(text).records.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeStoredListReference)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tw

int main(int argc, char** argv) {
    // Must exist before any benchmark runs, since Loaded relies on Qt's event processing to finish
    // reading its list.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
