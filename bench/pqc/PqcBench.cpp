// ML-DSA-87 timings. Run with --benchmark_repetitions=N --benchmark_report_aggregates_only=true
// to read medians; signing time varies with the number of rejected attempts, so its median
// over many messages is the meaningful figure.
#include "core/crypto/pqc/MlDsa87.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

using namespace tw;
using namespace tw::pqc;

static void BM_MlDsa87KeyGen(benchmark::State& state) {
    Bytes seed(32, 0);
    std::uint32_t i = 0;
    for (auto _ : state) {
        std::memcpy(seed.data(), &i, sizeof i);
        ++i;
        auto pair = mldsa87::keyGenInternal(seed);
        benchmark::DoNotOptimize(pair.publicKey.data());
    }
}
BENCHMARK(BM_MlDsa87KeyGen)->Unit(benchmark::kMicrosecond);

// Each iteration signs a different 32-byte digest, as the application signs file hashes.
static void BM_MlDsa87Sign(benchmark::State& state) {
    const auto pair = mldsa87::keyGenInternal(Bytes(32, 1));
    Bytes message(32, 0);
    std::uint32_t i = 0;
    for (auto _ : state) {
        std::memcpy(message.data(), &i, sizeof i);
        ++i;
        auto signature = mldsa87::sign(pair.secretKey.bytes(), message);
        benchmark::DoNotOptimize(signature.data());
    }
}
BENCHMARK(BM_MlDsa87Sign)->Unit(benchmark::kMicrosecond);

static void BM_MlDsa87Verify(benchmark::State& state) {
    const auto pair = mldsa87::keyGenInternal(Bytes(32, 2));
    const Bytes message(32, 7);
    const Bytes signature = mldsa87::sign(pair.secretKey.bytes(), message);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mldsa87::verify(pair.publicKey, message, signature));
    }
}
BENCHMARK(BM_MlDsa87Verify)->Unit(benchmark::kMicrosecond);

static void BM_Dilithium5Verify(benchmark::State& state) {
    // Not a valid signature: the cost of the full computation is the same either way.
    const auto pair = mldsa87::keyGenInternal(Bytes(32, 3));
    const Bytes message(32, 7);
    Bytes signature = mldsa87::sign(pair.secretKey.bytes(), message);
    signature.erase(signature.begin(), signature.begin() + 32);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dilithium5::verify(pair.publicKey, message, signature));
    }
}
BENCHMARK(BM_Dilithium5Verify)->Unit(benchmark::kMicrosecond);

// Per-signature median over many different messages, comparable with the usual
// "median cycles per signature" figures (the mean is pulled up by long rejection runs).
static void BM_MlDsa87SignMedianOf1000(benchmark::State& state) {
    const auto pair = mldsa87::keyGenInternal(Bytes(32, 4));
    Bytes message(32, 0);
    std::vector<double> micros;
    for (auto _ : state) {
        micros.clear();
        for (std::uint32_t i = 0; i < 1000; ++i) {
            std::memcpy(message.data(), &i, sizeof i);
            const auto start = std::chrono::steady_clock::now();
            auto signature = mldsa87::sign(pair.secretKey.bytes(), message);
            benchmark::DoNotOptimize(signature.data());
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::nth_element(micros.begin(), micros.begin() + 500, micros.end());
    state.counters["median_us"] = micros[500];
}
BENCHMARK(BM_MlDsa87SignMedianOf1000)->Unit(benchmark::kMillisecond)->Iterations(1);
