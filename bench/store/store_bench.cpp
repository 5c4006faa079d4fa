// Opening a store of 10,000 values of 1 KiB, one write, and one compaction.
#include "core/store/EncryptedBox.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <filesystem>
#include <random>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
const std::string kName = "bench_vault";
const tw::Bytes kKey(32, 42);

fs::path benchFolder() {
    static const fs::path folder = [] {
        auto p = fs::temp_directory_path() / ("tw-store-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(p);
        auto box = tw::EncryptedBox::open(p, kName, kKey);
        const std::string value(1024, 'v');
        for (int i = 0; i < 10000; ++i) box->put("key_" + std::to_string(i), value);
        box->waitForIdle();
        return p;
    }();
    return folder;
}

void BM_Open10000Values(benchmark::State& state) {
    const auto folder = benchFolder();
    for (auto _ : state) {
        auto box = tw::EncryptedBox::open(folder, kName, kKey);
        benchmark::DoNotOptimize(box->liveKeyCount());
    }
}
BENCHMARK(BM_Open10000Values)->Unit(benchmark::kMillisecond);

// A copy of the 10,000 values that the writes may change, fresh each time.
std::shared_ptr<tw::EncryptedBox> openFreshCopy(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(benchFolder() / (kName + tw::EncryptedBox::kDataExtension),
                  folder / (kName + tw::EncryptedBox::kDataExtension));
    return tw::EncryptedBox::open(folder, kName, kKey);
}

void BM_PutOneValue(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("tw-store-bench-put-" + std::to_string(::getpid()));
    auto box = openFreshCopy(folder);
    const std::string value(1024, 'p');
    int i = 0;
    for (auto _ : state) {
        // Alternate between two keys so the file does not trigger a compaction.
        box->put("put_" + std::to_string(i++ % 2), value).waitForFinished();
        // Overwritten entries pile up; a fresh copy starts again from none
        // (reopening the same file would keep them, and reopen every time).
        if (box->deletedEntryCount() > 50) {
            state.PauseTiming();
            box.reset();
            box = openFreshCopy(folder);
            state.ResumeTiming();
        }
    }
    box.reset();
    fs::remove_all(folder);
}
// Real time: the write waits for the disk, and CPU time alone would ask for
// thousands of iterations.
BENCHMARK(BM_PutOneValue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CompactionOf10000Frames(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = fs::temp_directory_path() / "tw-store-bench-compaction";
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy_file(benchFolder() / (kName + tw::EncryptedBox::kDataExtension),
                      folder / (kName + tw::EncryptedBox::kDataExtension));
        auto box = tw::EncryptedBox::open(folder, kName, kKey);
        // Delete keys up to the last count that stays under the rule; the next deletion compacts.
        const auto live = static_cast<double>(box->liveKeyCount());
        const auto dead = static_cast<double>(box->deletedEntryCount());
        int n = 0;
        while (!((dead + n + 1) > 60 && (dead + n + 1) / (live - n - 1) > 0.15)) ++n;
        for (int i = 0; i < n; ++i) box->remove("key_" + std::to_string(i));
        box->waitForIdle();
        const bool early = box->deletedEntryCount() != static_cast<std::size_t>(dead) + n;
        state.ResumeTiming();
        box->remove("key_" + std::to_string(n)).waitForFinished();
        state.PauseTiming();
        if (early || box->deletedEntryCount() != 0) {
            state.SkipWithError("the compaction did not run on the timed write");
            break;
        }
        box.reset();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CompactionOf10000Frames)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(benchFolder());
    return 0;
}
