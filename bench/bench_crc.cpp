// The engine's CRC-32 beside zlib's crc32 on the same bytes: the backup
// image's 16,104 bytes, 16 KiB, and names of 32 characters (the engine's
// text form finds the terminating zero itself; zlib is given the length).
#include "bench/BenchSupport.h"
#include "engine/core/KxCrc.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The name benchmarks walk round this many names, so consecutive calls read different strings.
constexpr size_t kNames = 256;
constexpr size_t kNameLength = 32;

// Repeatable filler: a linear congruential generator with a fixed start, relying on unsigned
// wraparound. The top byte is taken because the low bits of such a generator repeat after short
// periods.
std::vector<uint8_t> makeBytes(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// Names of class-id and resource-path shapes, each exactly 32 characters.
std::vector<std::string> makeNames() {
    std::vector<std::string> names;
    for (size_t i = 0; i < kNames; ++i) {
        // For i = 18 this gives gui\stage1\part18, 17 characters, and the padding then runs from
        // 'r' to 'z' and on from 'a' to 'f'. The longest unpadded name has 19 characters, so
        // substr() cuts nothing.
        std::string s = "gui\\stage" + std::to_string(i % 17) + "\\part" + std::to_string(i);
        while (s.size() < kNameLength) s += char('a' + s.size() % 26);
        names.push_back(s.substr(0, kNameLength));
    }
    return names;
}

void BM_OursBytes(benchmark::State& state) {
    const auto data = makeBytes(size_t(state.range(0)));
    // The engine's routine is handed the all-ones start value; zlib takes 0 and does its inversion
    // inside.
    for (auto _ : state) benchmark::DoNotOptimize(crc32UpdateBytes(data.data(), data.size(), 0xFFFFFFFFu));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ZlibBytes(benchmark::State& state) {
    const auto data = makeBytes(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OursNames(benchmark::State& state) {
    const auto names = makeNames();
    size_t i = 0;
    // Needs the terminating zero that c_str() supplies, since no length is passed.
    for (auto _ : state) benchmark::DoNotOptimize(crc32Update(names[i++ % kNames].c_str(), 0xFFFFFFFFu));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_ZlibNames(benchmark::State& state) {
    const auto names = makeNames();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& n = names[i++ % kNames];
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(n.data()), uInt(kNameLength)));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Starts with an arrow so that it can continue the chain after BENCHMARK() or Arg().
#define REPEAT ->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true)
// The Arg value becomes part of the name, which is why main() looks up "BM_OursBytes/16104".
BENCHMARK(BM_OursBytes)->Arg(16104)->Arg(16384) REPEAT;
BENCHMARK(BM_ZlibBytes)->Arg(16104)->Arg(16384) REPEAT;
BENCHMARK(BM_OursNames) REPEAT;
BENCHMARK(BM_ZlibNames) REPEAT;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Comparing the function pointer shows which routine is in use, since the timings depend on
    // it.
    std::printf("processors: %u; engine form: %s\n", std::thread::hardware_concurrency(),
                kxcrc::gUpdate == &kxcrc::updateFolded ? "folding (carry-less multiply)" : "eight tables");
    std::printf("%-22s %12s %12s %14s\n", "input", "ours ns", "zlib ns", "ours/zlib speed");
    // Rates are bytes or names a second; a row shows the time of one.
    auto row = [&](const char* label, const std::string& ours, const std::string& zlib, double units) {
        // At 2e9 bytes a second, 16,104 bytes print as 8,052 ns. The last column divides rates,
        // not times, so above 1 the engine is faster.
        const double o = reporter.rates[ours], z = reporter.rates[zlib];
        // A benchmark without a rate, for example one filtered out on the command line, loses its
        // row and causes no division by zero.
        if (o > 0 && z > 0) std::printf("%-22s %12.1f %12.1f %14.2f\n", label, units * 1e9 / o, units * 1e9 / z, o / z);
    };
    row("16,104 bytes", "BM_OursBytes/16104", "BM_ZlibBytes/16104", 16104);
    row("16 KiB", "BM_OursBytes/16384", "BM_ZlibBytes/16384", 16384);
    row("32-byte names", "BM_OursNames", "BM_ZlibNames", 1);
    benchmark::Shutdown();
    return 0;
}
