// The net buffers' CRC-16 and chained XOR over 1024 bytes beside plain
// loops of the same definitions (bit by bit for the CRC), and one pass of
// a request list holding eight running requests beside a plain loop that
// calls the same handler through its interface for eight items under a
// lock.
#include "bench/BenchSupport.h"
#include "engine/network/KxNetBuffer.h"
#include "engine/network/KxNetRequest.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBytes = 1024;

// A fixed generator, so both sides of a comparison work on identical bytes. The top byte is taken
// because the low bits of such a generator repeat after short periods.
std::vector<uint8_t> makeBytes() {
    std::vector<uint8_t> v(kBytes);
    uint32_t x = 0x12345678u;
    for (uint8_t& b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

// CRC-16 with polynomial 0x1021 and start value 0xFFFF, highest bit first and no final XOR. The
// ASCII digits 1 to 9 give 0x29B1, and an empty input gives 0xFFFF.
uint16_t plainCrc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        // The top bit decides whether the polynomial is applied after the shift. The cast drops
        // the bit that was shifted out, since the arithmetic is done in int.
        for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : (crc << 1));
    }
    return crc;
}

// Each output byte is the key for the next one. With seed 0x5A the bytes 01 02 become 5B 59: 01 ^
// 5A is 5B, then 02 ^ 5B is 59. This chain means a byte cannot be finished before the one ahead of
// it.
void plainScramble(uint8_t* p, size_t n, uint8_t seed) {
    uint8_t c = seed;
    for (size_t i = 0; i < n; ++i) {
        p[i] ^= c;
        // Has to be read after the XOR, because the chain runs over the output and not the input.
        c = p[i];
    }
}

void BM_NetCrc16(benchmark::State& state) {
    auto data = makeBytes();
    KxNetBuffer b;
    b.attachFilled(data.data(), kBytes);
    for (auto _ : state) benchmark::DoNotOptimize(b.crc16(kBytes));
    state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}

void BM_PlainCrc16(benchmark::State& state) {
    auto data = makeBytes();
    for (auto _ : state) {
        // Lets the pointer escape, so the compiler must assume the bytes may change and cannot
        // compute the CRC once ahead of the loop.
        benchmark::DoNotOptimize(data.data());
        benchmark::DoNotOptimize(plainCrc16(data.data(), kBytes));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}

void BM_NetScramble(benchmark::State& state) {
    auto data = makeBytes();
    KxNetBuffer b;
    b.attachFilled(data.data(), kBytes);
    for (auto _ : state) {
        // Works in place, so each iteration scrambles the result of the one before. The plain
        // version does the same; the amount of work does not depend on the contents.
        b.scramble(0x5A, 0, kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}

void BM_PlainScramble(benchmark::State& state) {
    auto data = makeBytes();
    for (auto _ : state) {
        plainScramble(data.data(), kBytes, 0x5A);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}

// Eight requests that are running and never finish.
struct BenchHandler : KxNetRequestHandler {
    // Gives process() a visible effect, so the calls cannot be dropped as empty work.
    uint32_t work = 0;
    bool canStart(KxNetRequest*) override { return true; }
    int32_t onPost(KxNetRequest*) override { return 0; }
    int32_t process(KxNetRequest* r) override {
        work += uint32_t(r->mId);
        return 0;
    }
    void onFinish(KxNetRequest*) override {}
};

void BM_RequestPass(benchmark::State& state) {
    BenchHandler h;
    KxNetRequestList list;
    list.setHandler(&h);
    // Posted once, before timing starts. As process() keeps returning 0, the same eight requests
    // serve every pass.
    for (int i = 0; i < 8; ++i) list.postWords(nullptr, 0x300 + i, false, i);
    for (auto _ : state) list.run();
    benchmark::DoNotOptimize(h.work);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PlainPass(benchmark::State& state) {
    BenchHandler h;
    std::vector<KxNetRequest*> items;
    for (int i = 0; i < 8; ++i) items.push_back(new KxNetRequest(0x300 + i));
    // Used by this thread alone, so the plain loop pays for an uncontended lock. It is taken once
    // per pass, not once per request.
    std::recursive_mutex lock;
    KxNetRequestHandler* handler = &h;
    benchmark::DoNotOptimize(handler);   // called through the interface, as the list calls it
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> g(lock);
        for (KxNetRequest* r : items) benchmark::DoNotOptimize(handler->process(r));
    }
    // The plain loop owns its requests and frees them after timing has ended.
    for (KxNetRequest* r : items) delete r;
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Five repetitions of at least 0.3 s each, with the aggregates reported instead of the single
// runs.
#define REPEAT ->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true)
BENCHMARK(BM_NetCrc16) REPEAT;
BENCHMARK(BM_PlainCrc16) REPEAT;
BENCHMARK(BM_NetScramble) REPEAT;
BENCHMARK(BM_PlainScramble) REPEAT;
BENCHMARK(BM_RequestPass) REPEAT;
BENCHMARK(BM_PlainPass) REPEAT;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    std::printf("%-28s %12s %12s %14s\n", "work", "ours ns", "plain ns", "ours/plain speed");
    // Turns a rate into time per piece of work, with units saying how many counted items one piece
    // holds: 1024 bytes at 2.048e9 bytes per second take 500 ns. The last column divides rates, so
    // above 1 means ours is faster. A row lacking either rate is left out.
    auto row = [&](const char* label, const char* ours, const char* plain, double units) {
        const double o = reporter.rates[ours], p = reporter.rates[plain];
        if (o > 0 && p > 0) std::printf("%-28s %12.1f %12.1f %14.2f\n", label, units * 1e9 / o, units * 1e9 / p, o / p);
    };
    row("crc16, 1024 bytes", "BM_NetCrc16", "BM_PlainCrc16", kBytes);
    row("scramble, 1024 bytes", "BM_NetScramble", "BM_PlainScramble", kBytes);
    // A whole pass is counted as one item, so the time shown covers all eight requests.
    row("request pass, 8 requests", "BM_RequestPass", "BM_PlainPass", 1);
    benchmark::Shutdown();
    return 0;
}
