// Notarising end to end against the stand-in, stage by stage, beside a plain
// baseline measured in the same run:
//   files:   100 files of 1 MiB (50 text, 50 random bytes)
//   big:     1 file of 256 MiB of random bytes
// Baseline: the same files read and zipped single-threaded with zlib at
// level 6, then AES-256-GCM and SHA-256 with OpenSSL.
// Road: NotarisationRepository::notariseSync with the real HTTP client and
// the stand-in. Argon2id (fixed cost, measured on its own in the same
// iteration) and the upload are left out of the comparison; everything else
// (reading, ZIP, encryption, hash, signing key, signature, base64, cache
// file, store) is in. Target: road without Argon2id and upload at least 4x
// faster than the baseline on both workloads. The road is also run with
// random data deflated like the rest (no stored blocks), to show what the
// threads alone give.
#include "../support/BenchStandin.h"
#include "core/crypto/kdf/Argon2id.h"
#include "core/crypto/Encoding.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/archive/NotarisationZipWriter.h"
#include "features/security/data/pqc/PqcService.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr std::size_t kMiB = 1024 * 1024;
// Eleven times "abandon" and then "about" is a well-known BIP39 test phrase. Its last word carries
// the checksum, so changing a single word normally stops it from being a valid mnemonic.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Keeps fractions of a millisecond, because the duration is held as a double, so short stages such
// as signing don't round to zero. The steady clock keeps differences from going negative when the
// system time is adjusted.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The same seed gives the same bytes in each run, so timings stay comparable between runs.
tw::Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    tw::Bytes data(size);
    // Xorshift never leaves the state 0, so the lowest bit is forced on. Seeds that differ in that
    // bit alone therefore give the same data: 8 and 9 both start from 9. The callers' seeds for
    // the small files are 8, 10, 12 and so on, which become 9, 11, 13 and stay distinct.
    std::uint32_t x = seed | 1u;
    for (auto& b : data) { // xorshift: incompressible, deterministic
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 11);
    }
    return data;
}

// Builds compressible text by drawing words from a short list, with a full stop and newline after
// roughly one word in eleven and a number after roughly one in seven. The numbers keep the text
// from being a plain repetition of the list.
tw::Bytes textBytes(std::size_t size, int seed) {
    static const char* words[] = {"contrat", "bail",  "preuve", "archive", "signature", "horodatage", "fichier",
                                  "date",    "client", "montant", "article", "clause",    "partie",     "annexe"};
    tw::Bytes out;
    out.reserve(size);
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The modulus 14 must equal the number of entries in the word list: larger would read past
        // its end, smaller would leave words unused. The shifts by 8 and 12 take the punctuation
        // and number choices from other bits of the same state.
        const std::string w = std::string(words[x % 14]) + ((x >> 8) % 11 == 0 ? ".\n" : " ") +
                              ((x >> 12) % 7 == 0 ? std::to_string(x % 10000) + " " : "");
        out.insert(out.end(), w.begin(), w.end());
    }
    // The loop stops at or just past the requested size, so the last word may be cut to make the
    // length exact. Workload::bytes relies on that exact length.
    out.resize(size);
    return out;
}

void writeBytes(const fs::path& file, const tw::Bytes& data) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

tw::Bytes readBytes(const fs::path& file) {
    // Opening at the end makes tellg return the file size, so the buffer is allocated once. The
    // seek back to the start must come before the read.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    tw::Bytes data(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return data;
}

// One set of input files. The byte count is the uncompressed total and serves as the denominator
// of the baseline's zip ratio.
struct Workload {
    std::string name;
    std::vector<fs::path> files;
    std::size_t bytes = 0;
};

// State shared by all the benchmarks, built once before they run and torn down after the summary.
// It lives on the heap so that its QProcess is created after the QCoreApplication in main and
// destroyed before it.
struct World {
    fs::path root;
    std::map<std::string, Workload> workloads;
    QProcess standin;
    std::string baseUrl;
    std::string idToken;
    std::shared_ptr<tw::EncryptedBox> box;
    std::shared_ptr<tw::SecureStorageService> storage;
    // Filled by report and read by printSummary. Runs without stored blocks use a third prefix,
    // "road-always-deflate".
    std::map<std::string, std::map<std::string, double>> results; // "<road|baseline>/<workload>" -> stage -> ms
};

World* world = nullptr;

void startWorld() {
    world = new World;
    // The process id keeps two benchmark processes running at once from writing into each other's
    // directory.
    world->root = fs::temp_directory_path() / ("tw-notarise-bench-" + std::to_string(::getpid()));
    fs::create_directories(world->root / "docs");

    Workload files{"files", {}, 0};
    fs::create_directories(world->root / "files");
    for (int i = 0; i < 100; ++i) {
        // Even numbers are text and odd ones random: note_0.txt, blob_1.bin, note_2.txt and so on,
        // 50 of each and 100 MiB in total. The index is also the seed, so the files differ from
        // one another.
        const bool text = i % 2 == 0;
        const fs::path file = world->root / "files" / ((text ? "note_" : "blob_") + std::to_string(i) + (text ? ".txt" : ".bin"));
        writeBytes(file, text ? textBytes(kMiB, i) : randomBytes(kMiB, static_cast<std::uint32_t>(i + 7)));
        files.files.push_back(file);
        files.bytes += kMiB;
    }
    Workload big{"big", {world->root / "big.bin"}, 256 * kMiB};
    writeBytes(big.files[0], randomBytes(big.bytes, 99));
    world->workloads["files"] = files;
    world->workloads["big"] = big;

    world->baseUrl = tw::bench::startStandin(world->standin, TW_STANDIN_EXE);
    world->idToken = tw::bench::standinIdToken(world->baseUrl, "bench");

    world->box = tw::EncryptedBox::open(world->root, "box", tw::Bytes(32, 0x42));
    world->storage = std::make_shared<tw::SecureStorageService>(world->box);
}

void stopWorld() {
    world->box->waitForIdle();
    world->box->close();
    world->standin.terminate();
    world->standin.waitForFinished(5000);
    std::error_code ec;
    fs::remove_all(world->root, ec);
    delete world;
}

// Turns sums over all iterations into means, then publishes each one twice: as a benchmark counter
// and in the shared results for the summary. For example, a zip sum of 1200 ms over 3 iterations
// is kept as 400 and shown as zip_ms. It must run after the timing loop, when the iteration count
// is final. A repeated run under the same key replaces the earlier means.
void report(benchmark::State& state, const std::string& key, const std::map<std::string, double>& sums) {
    auto& kept = world->results[key];
    for (const auto& [stage, ms] : sums) {
        kept[stage] = ms / static_cast<double>(state.iterations());
        state.counters[stage + "_ms"] = kept[stage];
    }
}

// Times the reference pipeline in three consecutive stages, each consuming the previous one's
// output: ZIP, encryption, hash. The total is taken from the common start, so it also covers the
// small gaps between stages, such as allocating the cipher buffer.
void BM_Baseline(benchmark::State& state, const std::string& workloadName) {
    const Workload& workload = world->workloads.at(workloadName);
    std::map<std::string, double> sums;
    for (auto _ : state) {
        const auto start = Clock::now();
        // One deflate stream per entry, one thread, level 6: plain zlib.
        tw::NotarisationZipWriter zip({6, std::size_t(1) << 30, 1, false});
        // Reading happens inside the zip window, as it does in the road's zip stage, so the two
        // figures cover the same work.
        for (const auto& file : workload.files) zip.add("files/" + file.filename().string(), readBytes(file));
        const tw::Bytes plain = zip.encode();
        sums["zip"] += msSince(start);

        auto t = Clock::now();
        const unsigned char key[32] = {1}, iv[12] = {2};
        // GCM ciphertext is as long as its plaintext, and the extra 16 bytes hold the tag appended
        // after it. The hash below therefore covers ciphertext and tag together.
        tw::Bytes cipher(plain.size() + 16);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
        // The length parameter is an int, so the archive has to stay below 2 GiB. The largest
        // workload, 256 MiB plus ZIP overhead, fits in a single call.
        EVP_EncryptUpdate(ctx, cipher.data(), &n, plain.data(), static_cast<int>(plain.size()));
        // Adds no bytes in GCM mode, but it completes the tag, so it must come before the tag is
        // fetched.
        EVP_EncryptFinal_ex(ctx, cipher.data() + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, cipher.data() + plain.size());
        EVP_CIPHER_CTX_free(ctx);
        sums["aes"] += msSince(t);

        t = Clock::now();
        unsigned char digest[32];
        unsigned int len = 0;
        EVP_Digest(cipher.data(), cipher.size(), digest, &len, EVP_sha256(), nullptr);
        // Keeps the compiler from treating the digest as unused.
        benchmark::DoNotOptimize(digest);
        sums["sha"] += msSince(t);
        const double total = msSince(start);
        sums["total"] += total;
        // Manual time is given in seconds, hence the division. Whatever follows in the loop body,
        // including freeing the buffers, is not part of the reported time.
        state.SetIterationTime(total / 1000.0);
        state.counters["zip_ratio"] = static_cast<double>(plain.size()) / static_cast<double>(workload.bytes);
    }
    report(state, "baseline/" + workloadName, sums);
}

// Runs the complete notarisation and collects both the repository's own stage timings and the wall
// time around the call. The flag chooses whether incompressible data may be stored, and also which
// results key the run is filed under. Setup is done once, outside the measured iterations.
void BM_Road(benchmark::State& state, const std::string& workloadName, bool storeIncompressible) {
    const Workload& workload = world->workloads.at(workloadName);
    std::map<std::string, double> sums;
    std::map<std::string, double> stages;
    tw::NotarisationRepository::Options options;
    // Captures the map by reference, so the map is declared before the repository and outlives it.
    // Adding instead of assigning lets a stage that is reported several times in one run count in
    // full.
    options.stageTimer = [&stages](const char* stage, std::chrono::nanoseconds time) {
        stages[stage] += std::chrono::duration<double, std::milli>(time).count();
    };
    options.stallTimeout = std::chrono::minutes(5);
    options.zip.storeIncompressible = storeIncompressible;
    auto user = std::make_shared<tw::FixedCurrentUser>("bench", world->idToken);
    tw::NotarisationRepository::Collaborators c;
    c.http = std::make_shared<tw::net::CurlHttpClient>();
    const std::string base = world->baseUrl;
    c.requests = std::make_shared<tw::net::BackendRequestBuilder>([base] { return base; },
                                                                   [] { return std::optional<std::string>(); });
    c.user = user;
    c.storage = world->storage;
    c.pqc = std::make_shared<tw::PqcService>();
    c.archive = std::make_shared<tw::ArchiveCryptoService>();
    // The lambda holds its own shared pointer to the user, so the store can ask for the uid for as
    // long as it exists.
    c.records = std::make_shared<tw::LocalNotarisationStore>(world->storage, [user] { return user->uid(); });
    c.documentsDir = world->root / "docs";
    tw::NotarisationRepository repository(std::move(c), options);

    tw::NotariseRequest request;
    request.title = "Benchmark";
    request.description = workloadName;
    request.fileName = workloadName + ".zip";
    request.files = workload.files;
    request.filePassword = "correct horse battery staple";
    request.recoveryPhrase = kPhrase;

    for (auto _ : state) {
        // The timer callback accumulates, so without this reset each iteration would add the
        // previous ones again.
        stages.clear();
        // Argon2id on its own, same parameters as the archive's, same iteration.
        auto t = Clock::now();
        const std::string pw = request.filePassword;
        benchmark::DoNotOptimize(tw::argon2id(std::span(reinterpret_cast<const std::uint8_t*>(pw.data()), pw.size()),
                                              tw::Bytes(16, 3), tw::ArchiveCryptoService::kWriteParams));
        const double kdf = msSince(t);

        // Restarting the clock here keeps the separate Argon2id measurement out of the road's
        // total, which already contains the derivation done inside notariseSync.
        t = Clock::now();
        const tw::NotarisationModel record = repository.notariseSync(request);
        const double total = msSince(t);
        if (record.status != tw::NotarisationStatus::anchored) state.SkipWithError("not anchored");
        for (const auto& [stage, ms] : stages) sums[stage] += ms;
        sums["argon2id"] += kdf;
        sums["total"] += total;
        // An estimate: it assumes the derivation inside the call costs as much as the one just
        // timed. With a total of 3000 ms, 800 ms of Argon2id and 200 ms of upload, 2000 ms remain
        // to compare with the baseline.
        const double core = total - kdf - stages["upload"];
        sums["without_argon2id_upload"] += core;
        state.SetIterationTime(total / 1000.0);
        std::error_code ec;
        // Deletes this run's cache file so that copies don't pile up between iterations. It comes
        // after the time is recorded, so it isn't counted, and a failure is ignored.
        fs::remove(repository.cacheFileFor(record.fileHash), ec);
    }
    report(state, (storeIncompressible ? "road/" : "road-always-deflate/") + workloadName, sums);
}

void printSummary() {
    std::fprintf(stderr, "\nSummary (mean ms per run; road stages: zip includes reading the files, encrypt = "
                         "Argon2id + AES-GCM + SHA-256, upload = request sent to reply read)\n");
    for (const char* name : {"files", "big"}) {
        const auto b = world->results.find(std::string("baseline/") + name);
        const auto r = world->results.find(std::string("road/") + name);
        // A benchmark filter can leave out either side, and without both there is no ratio to
        // print. The always-deflate line is optional in the same way.
        if (b == world->results.end() || r == world->results.end()) continue;
        // Non-const references are needed because operator[] inserts missing stages, which then
        // print as 0.
        auto& base = b->second;
        auto& road = r->second;
        std::fprintf(stderr, "  %-6s baseline: zip %.0f  aes %.0f  sha %.0f  total %.0f\n", name, base["zip"],
                     base["aes"], base["sha"], base["total"]);
        std::fprintf(stderr,
                     "  %-6s road:     signing-key %.0f  zip %.0f  encrypt %.0f (argon2id alone %.0f)  sign %.1f  "
                     "upload %.0f  total %.0f\n",
                     name, road["signing-key"], road["zip"], road["encrypt"], road["argon2id"], road["sign"],
                     road["upload"], road["total"]);
        // The baseline has no key derivation or upload, so its whole total is the numerator. A
        // baseline of 6000 ms against 1500 ms gives 4.00x, exactly the target.
        std::fprintf(stderr, "  %-6s road without Argon2id and upload: %.0f ms -> %.2fx faster than the baseline "
                             "(target 4x)\n",
                     name, road["without_argon2id_upload"], base["total"] / road["without_argon2id_upload"]);
        const auto d = world->results.find(std::string("road-always-deflate/") + name);
        if (d != world->results.end()) {
            auto& deflated = d->second;
            std::fprintf(stderr, "  %-6s same, random data deflated too: zip %.0f, without Argon2id and upload %.0f ms "
                                 "-> %.2fx\n",
                         name, deflated["zip"], deflated["without_argon2id_upload"],
                         base["total"] / deflated["without_argon2id_upload"]);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before startWorld, which launches a QProcess.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    startWorld();
    for (const char* name : {"files", "big"}) {
        // The 256 MiB workload gets one iteration fewer to limit the run time. Counts are fixed so
        // that the library doesn't choose its own.
        const int iterations = std::string(name) == "big" ? 2 : 3;
        benchmark::RegisterBenchmark((std::string("Baseline/") + name).c_str(), BM_Baseline, std::string(name))
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Road/") + name).c_str(), BM_Road, std::string(name), true)
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        // The same road with every chunk deflated at level 6, random data included.
        benchmark::RegisterBenchmark((std::string("RoadAlwaysDeflate/") + name).c_str(), BM_Road, std::string(name),
                                     false)
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    // Has to come before stopWorld, which deletes the results it reads.
    printSummary();
    benchmark::Shutdown();
    stopWorld();
    return 0;
}
