// Sealing and opening a 1024-byte datagram with the keyed check beside two
// plain digests over the same bytes; and 32-message hybrid packets
// written and received beside a plain framing loop (memcpy of the same
// headers and payloads in and out).
#include "bench/BenchSupport.h"
#include "engine/core/KxDigest.h"
#include "engine/network/sNetwork.h"
#include "engine/network/system/NetPacket.h"
#include "engine/network/system/NetProtocol.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The same bytes on every run, taken from the top byte of a simple generator.
std::vector<uint8_t> makeBytes(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 0x12345678u;
    for (uint8_t& b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

void BM_SealOpen(benchmark::State& state) {
    // Set before any packet is sealed or opened, so that both ends work with the same key.
    nNetwork::setPacketKey("BENCHKEY10");
    // 502 + 510 = 1012 bytes of content, which leaves 12 of the final 1024 for what the writer
    // adds.
    const auto head = makeBytes(502), tail = makeBytes(510);
    // The writer keeps room for the prefix and the largest padding: a
    // capacity of 1031 seals these bytes into 1024.
    auto w = std::make_unique<nNetwork::PacketWriter>(1031);
    for (auto _ : state) {
        // The writer is reused, so its lengths are put back by hand on every pass. seal() changes
        // mLength, here from 1031 to 1024, and without the reset the next pass would start from a
        // finished packet.
        w->mHeadLength = nNetwork::PacketWriter::kHeaderSize;
        w->mTailLength = 0;
        w->mLength = 1031;
        w->write(head.data(), uint32_t(head.size()), false);
        w->write(tail.data(), uint32_t(tail.size()), true);
        w->seal();
        // Reads straight from the writer's buffer, so no copy is timed between sealing and
        // opening.
        nNetwork::PacketReader r(w->mpData, w->mLength);
        benchmark::DoNotOptimize(r.open());
    }
    // The byte rate below assumes 1024 bytes per iteration, so any other sealed size makes the
    // result an error.
    if (w->mLength != 1024) state.SkipWithError("not a 1024-byte datagram");
    state.SetBytesProcessed(int64_t(state.iterations() * 1024));
}

// Digests the 1024 bytes twice but counts them once, so its rate compares directly with
// BM_SealOpen, where each datagram is also counted once.
void BM_TwoDigests(benchmark::State& state) {
    const auto bytes = makeBytes(1024);
    uint8_t d[20];
    for (auto _ : state) {
        computeDigest20(bytes.data(), bytes.size(), d);
        benchmark::DoNotOptimize(d);
        computeDigest20(bytes.data(), bytes.size(), d);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * 1024));
}

// Receives the delivered messages and adds up their payload sizes, which lets BM_HybridPacket
// prove at the end that nothing was lost.
struct Count : sNetwork {
    bool dispatch(uint32_t, uint32_t, const void* p, uint32_t n) override {
        benchmark::DoNotOptimize(p);
        got += n;
        return true;
    }
    uint64_t got = 0;
};

constexpr uint32_t kMessages = 32, kPayload = 20;

void BM_HybridPacket(benchmark::State& state) {
    nNetwork::setPacketKey("BENCHKEY10");
    // Not handed to a or b, yet it must exist while they run: the check on net.got fails unless
    // delivered messages arrive here.
    Count net;
    // a sends and b receives. Both get the same id and a queue 0.
    nNetwork::ProtocolHybrid a, b;
    a.mId = b.mId = 0;
    a.addQueue(0);
    b.addQueue(0);
    const auto payload = makeBytes(kPayload);
    auto w = std::make_unique<nNetwork::PacketWriter>(1024);
    // The reader below gets the same mode, as the two ends have to agree on how the packet is
    // checked.
    w->mCheck.mMode = 0;
    for (auto _ : state) {
        // Priority 15 is never dropped: every message goes.
        for (uint32_t i = 0; i < kMessages; ++i) a.send(payload.data(), kPayload, 0, 1, 15);
        w->mHeadLength = nNetwork::PacketWriter::kHeaderSize;
        w->mTailLength = 0;
        w->mLength = 1024;
        // Holds the place of the group byte, whose message count is not known until writeMessages
        // returns.
        w->pushByte(0x80);
        const uint32_t n = a.writeMessages(0, w.get(), kMessages);
        const uint8_t group = uint8_t(0x80 | n);
        // Overwrites the placeholder, which sits at kHeaderSize because the head length started
        // there. This must come before seal(), which finishes the packet.
        w->writeAt(&group, 1, nNetwork::PacketWriter::kHeaderSize, false);
        w->seal();
        nNetwork::PacketReader r(w->mpData, w->mLength);
        r.mCheck.mMode = 0;
        r.open();
        // Strips the 0x80 mark to get the count back: 0xA0 & 0x7F is 32.
        const uint32_t count = r.readByte() & 0x7Fu;
        for (uint32_t i = 0; i < count; ++i) b.receive(0, &r);
    }
    // Each iteration has to deliver 32 * 20 = 640 bytes.
    if (net.got != uint64_t(state.iterations()) * kMessages * kPayload) state.SkipWithError("messages lost");
    state.SetItemsProcessed(int64_t(state.iterations() * kMessages));
}

// Does the same copying with no protocol: payloads into a queue, header and payload into a packet,
// then payloads out again. 32 messages of 30 bytes take 960 of the packet's 1024.
void BM_PlainFraming(benchmark::State& state) {
    const auto payload = makeBytes(kPayload);
    std::vector<uint8_t> queue(kMessages * kPayload), packet(1024), out(kPayload);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kMessages; ++i) std::memcpy(queue.data() + i * kPayload, payload.data(), kPayload);
        size_t at = 0;
        for (uint32_t i = 0; i < kMessages; ++i) {
            // The second byte holds the full message length, 30. The bytes not listed are zero.
            uint8_t h[10] = {0, uint8_t(10 + kPayload), 1, 2};
            std::memcpy(packet.data() + at, h, 10);
            std::memcpy(packet.data() + at + 10, queue.data() + i * kPayload, kPayload);
            at += 10 + kPayload;
        }
        benchmark::DoNotOptimize(packet.data());
        at = 0;
        uint64_t got = 0;
        for (uint32_t i = 0; i < kMessages; ++i) {
            // The length is read back from the packet, as a receiver would have to do: 30 - 10 =
            // 20. It also sets the step to the next message.
            const uint32_t len = packet[at + 1] - 10u;
            std::memcpy(out.data(), packet.data() + at + 10, len);
            benchmark::DoNotOptimize(out.data());
            got += len;
            at += 10 + len;
        }
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kMessages));
}

#define REPEAT ->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true)
BENCHMARK(BM_SealOpen) REPEAT;
BENCHMARK(BM_TwoDigests) REPEAT;
BENCHMARK(BM_HybridPacket) REPEAT;
BENCHMARK(BM_PlainFraming) REPEAT;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    std::printf("%-36s %14s %14s %10s\n", "work", "ours", "reference", "ours/ref");
    // Repeated runs carry their settings in the name.
    auto rate = [&](const std::string& name) {
        // Accepts the bare name or the name followed by a slash and settings, and gives 0 when the
        // benchmark did not run.
        for (const auto& [k, v] : reporter.rates)
            if (k == name || k.rfind(name + "/", 0) == 0) return v;
        return 0.0;
    };
    // Rates here are bytes per second, so dd / so is a ratio of times: 1.2e9 for the digests
    // against 1.0e9 for sealing and opening gives 1.20, and lower is better.
    const double so = rate("BM_SealOpen"), dd = rate("BM_TwoDigests");
    if (so > 0 && dd > 0)
        std::printf("%-36s %12.0f ns %12.0f ns %10.2f  (time; aim <= 1.3)\n", "seal+open 1024 B / two digests",
                    1024 * 1e9 / so, 1024 * 1e9 / dd, dd / so);
    // Here the ratio is one of message rates, so unlike the line above, higher is better.
    const double hp = rate("BM_HybridPacket"), pf = rate("BM_PlainFraming");
    if (hp > 0 && pf > 0)
        std::printf("%-36s %10.2f M/s %10.2f M/s %10.2f  (speed; aim >= 0.3)\n", "hybrid 32-message packets / framing",
                    hp / 1e6, pf / 1e6, hp / pf);
    benchmark::Shutdown();
    return 0;
}
