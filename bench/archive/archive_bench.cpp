// Encrypting and fingerprinting archives of 1, 64 and 256 MiB, beside OpenSSL's
// own AES-256-GCM and SHA-256 over the same data in the same run. The summary
// compares the archive's time beyond the fixed Argon2id cost with the raw
// time (target: at most 1.5x) and reports peak memory per archive size
// (target: about 3x at most).
#include "core/crypto/kdf/Argon2id.h"
#include "features/security/data/archive/ArchiveCryptoService.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

// Signed 64-bit because Google Benchmark's Arg() and state.range() use std::int64_t. The sizes
// registered below are therefore byte counts, and they appear as such in the run names.
constexpr std::int64_t kMiB = 1024 * 1024;

tw::Bytes plaintextOf(std::int64_t size) {
    tw::Bytes data(static_cast<std::size_t>(size));
    // The seed must not be zero: xorshift maps zero to zero, so the buffer would be all zero
    // bytes. Because the seed is fixed, both benchmarks of a given size work on identical data.
    std::uint32_t x = 2463534242u;
    for (auto& b : data) { // cheap xorshift: incompressible, deterministic
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return data;
}

// Finds the line of /proc/self/status that starts with the given field and returns its number in
// KiB. The field must include the colon, so that parsing starts at the value: strtol skips the
// blanks and stops at the unit, so "VmRSS:   2048 kB" gives 2048. A missing file or field gives 0.
long procStatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return 0;
}

// Resets the kernel's peak-RSS mark so each run measures its own peak.
void resetPeakRss() {
    // Writing 5 to clear_refs sets VmHWM back to the current resident size. The stream flushes
    // when it goes out of scope, so the mark has been reset by the time the function returns.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// The raw reference for the ratio: encrypt, append the 16-byte tag, then hash ciphertext and tag
// together. The plaintext is made before the loop and is not timed.
void BM_OpenSslAesGcmThenSha256(benchmark::State& state) {
    const std::int64_t size = state.range(0);
    const tw::Bytes plain = plaintextOf(size);
    const unsigned char key[32] = {1}, iv[12] = {2};
    for (auto _ : state) {
        // Plain new[] leaves the buffer uninitialised, so no time goes into zeroing memory that
        // the cipher overwrites anyway.
        std::unique_ptr<unsigned char[]> out(new unsigned char[static_cast<std::size_t>(size) + 16]);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
        // The length parameter is an int. The largest size registered, 256 MiB or 268,435,456
        // bytes, fits; 2 GiB would not.
        EVP_EncryptUpdate(ctx, out.get(), &n, plain.data(), static_cast<int>(size));
        EVP_EncryptFinal_ex(ctx, out.get() + n, &n);
        // The tag exists only after EncryptFinal. GCM does not pad, so the ciphertext is exactly
        // size bytes long and the tag goes right behind it.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.get() + size);
        EVP_CIPHER_CTX_free(ctx);
        unsigned char digest[32];
        unsigned int len = 0;
        EVP_Digest(out.get(), static_cast<std::size_t>(size) + 16, digest, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Times the key derivation alone. SummaryReporter subtracts this figure from each archive time, so
// it has to use the same parameters the archive is written with.
void BM_Argon2idArchiveKey(benchmark::State& state) {
    const tw::Bytes salt(16, 7);
    const std::string password = "correct horse battery staple";
    for (auto _ : state) {
        auto key = tw::argon2id({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()}, salt,
                                tw::ArchiveCryptoService::kWriteParams);
        benchmark::DoNotOptimize(key.data());
    }
}

void BM_EncryptAndFingerprintArchive(benchmark::State& state) {
    const std::int64_t size = state.range(0);
    const tw::Bytes plain = plaintextOf(size);
    long worstPeakKiB = 0, worstExtraKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The mark is reset before the baseline is read, with the timer paused so that the /proc
        // access is not counted.
        resetPeakRss();
        const long before = procStatusKiB("VmRSS:");
        state.ResumeTiming();
        auto payload = tw::ArchiveCryptoService::encryptArchiveWithPasswordSync("correct horse battery staple", plain);
        benchmark::DoNotOptimize(payload.fileHash.data());
        state.PauseTiming();
        // Read while the payload is still alive, before it is released below.
        const long peak = procStatusKiB("VmHWM:");
        worstPeakKiB = std::max(worstPeakKiB, peak);
        // The baseline already contains the plaintext, so this is only what encryption added on
        // top of it.
        worstExtraKiB = std::max(worstExtraKiB, peak - before);
        // Released while the timer is paused. Left to the end of the loop body, the freeing would
        // be timed.
        payload = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    const double sizeKiB = static_cast<double>(size) / 1024.0;
    // Peak as a multiple of the archive size: 196,608 KiB for 64 MiB (65,536 KiB) gives 3.0.
    // ReportRuns looks this counter up by name.
    state.counters["peak_rss_x"] = static_cast<double>(worstPeakKiB) / sizeKiB;
    state.counters["added_peak_x"] = static_cast<double>(worstExtraKiB) / sizeKiB;
}

BENCHMARK(BM_Argon2idArchiveKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslAesGcmThenSha256)->Arg(1 * kMiB)->Arg(64 * kMiB)->Arg(256 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptAndFingerprintArchive)
    ->Arg(1 * kMiB)
    ->Arg(64 * kMiB)
    ->Arg(256 * kMiB)
    ->Unit(benchmark::kMillisecond);

// Keeps the mean times, then prints the comparison once every run is done.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregate rows and failed runs are left out. If a name is reported again, the later
            // time replaces the earlier one.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            timesMs_[run.benchmark_name()] = run.GetAdjustedRealTime(); // all runs use milliseconds
            const auto peak = run.counters.find("peak_rss_x");
            if (peak != run.counters.end()) peaks_[run.benchmark_name()] = peak->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto argon = timesMs_.find("BM_Argon2idArchiveKey");
        // Without the Argon2id time, for example when a filter excluded it, nothing can be
        // subtracted and no table is printed.
        if (argon == timesMs_.end()) return;
        std::printf("\nsize MiB | archive ms | beyond Argon2id ms | OpenSSL GCM+SHA ms | ratio (target <= 1.5) | peak RSS / size\n");
        for (std::int64_t mib : {1, 64, 256}) {
            // Rebuilds the suffix the library adds to a run's name, which is the argument in
            // bytes: 64 MiB becomes "/67108864".
            const std::string arg = "/" + std::to_string(mib * kMiB);
            const auto archive = timesMs_.find("BM_EncryptAndFingerprintArchive" + arg);
            const auto raw = timesMs_.find("BM_OpenSslAesGcmThenSha256" + arg);
            if (archive == timesMs_.end() || raw == timesMs_.end()) continue;
            // With 400 ms for the archive, 250 ms for Argon2id and 100 ms for OpenSSL, 150 ms
            // remain and the ratio is 1.50.
            const double beyond = archive->second - argon->second;
            std::printf("%8lld | %10.1f | %18.1f | %18.1f | %21.2f | %.2f\n", static_cast<long long>(mib),
                        archive->second, beyond, raw->second, beyond / raw->second,
                        peaks_["BM_EncryptAndFingerprintArchive" + arg]);
        }
    }

private:
    std::map<std::string, double> timesMs_;
    std::map<std::string, double> peaks_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
