// One transport update for 16 connected loopback peers with 32 queued
// reliable messages each, beside a plain loop that builds the same 16
// datagrams by memcpy, seals each with two plain digests and sends them
// with sendto; the ratio; and the allocations of the update.
#include "bench/BenchSupport.h"
#include "engine/core/KxDigest.h"
#include "engine/network/KxNetSocket.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/system/NetProtocol.h"
#include "engine/network/system/Transport.h"
#include "platform/net/Net.h"
#include "tests/support/CountingAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

KX_IMPLEMENT_CLASS_FLAGS(CountingAllocator, KxAllocator, "CountingAllocator", KxDTI::FLAG_ABSTRACT)

namespace {

constexpr uint32_t kPeers = 16, kMessages = 32, kPayload = 20;

uint32_t loopback() { return 0x7F000001u; }

// Receiving end for every datagram. No port is set before binding, so the system picks a free one,
// and the name lookup then fetches it for the sender.
struct Sink {
    KxNetSocket socket;
    uint16_t port = 0;
    Sink() {
        KxNetAddress a{};
        a.setIPv4(loopback());
        socket.bind(&a);
        plat::net::getSocketName(socket.getHandle(), nullptr, &port);
    }
    // Throws away what has arrived, so that the socket's buffer does not fill up over many
    // iterations. It relies on receive returning zero or less once nothing is waiting.
    void drain() {
        uint8_t b[1500];
        KxNetAddress from{};
        while (socket.receive(&from, b, sizeof b) > 0) {
        }
    }
};

// Link that sends to one local sink whatever the peer id, so 16 peers share a single socket pair.
// It reports each peer as connected.
struct Wire : nNetwork::Transport::Link {
    KxNetSocket socket;
    KxNetAddress to{};
    uint32_t datagrams = 0;
    explicit Wire(uint16_t port) {
        KxNetAddress a{};
        a.setIPv4(loopback());
        socket.bind(&a);
        to.setIPv4(loopback());
        to.mPort = port;
    }
    bool isConnected(uint32_t) override { return true; }
    void send(uint32_t, const void* data, uint32_t length) override {
        socket.send(&to, data, int32_t(length));
        // Counts calls to send, whatever the socket returned.
        ++datagrams;
    }
};

// A transport with its wire and sink, ready to carry messages. Members are built in the order
// declared, so sink must stay ahead of wire, which takes its port from it.
struct Rig {
    Sink sink;
    Wire wire{sink.port};
    nNetwork::SessionDatabase db;
    nNetwork::Transport transport;
    std::vector<uint8_t> payload = std::vector<uint8_t>(kPayload, 0x3C);
    Rig() {
        nNetwork::setPacketKey("BENCHKEY10");
        db.mState = nNetwork::SessionDatabase::kInSession;
        // The protocol is added under id 1, the id that load() passes to getProtocol.
        transport.addProtocol(&nNetwork::ProtocolHybrid::DTI, 1, 0, "PROTOCOL_SYSTEM");
        transport.attach(&wire, &db);
    }
    // Fresh connections, each with its messages queued and no pacing debt.
    void load() {
        for (uint32_t id = 0; id < kPeers; ++id) {
            transport.removeConnection(id);
            transport.addConnection(id);
            // Queues 32 messages for each of 16 peers, 512 messages of 20 bytes for one update.
            for (uint32_t i = 0; i < kMessages; ++i)
                transport.getProtocol(1)->send(payload.data(), kPayload, id, 1, 0x10 | 15);
        }
    }
};

void BM_TransportUpdate(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        // Queueing and draining are kept off the clock, leaving update() as the measured work.
        state.PauseTiming();
        rig.load();
        rig.sink.drain();
        state.ResumeTiming();
        rig.transport.update();
    }
    // Checks the total: there must be at least 16 datagrams per update, or the figure would
    // describe an update that sent less than it should.
    if (rig.wire.datagrams < state.iterations() * kPeers) state.SkipWithError("a peer got no datagram");
    state.SetItemsProcessed(state.iterations());
    state.counters["datagrams/update"] = double(rig.wire.datagrams) / double(state.iterations());
}

void BM_PlainDatagrams(benchmark::State& state) {
    Sink sink;
    Wire wire(sink.port);
    const std::vector<uint8_t> payload(kPayload, 0x3C);
    // Payloads are copied into this queue and from there into the datagram, two copies per
    // message, as queued sending would need.
    std::vector<uint8_t> queue(kMessages * kPayload);
    uint8_t datagram[1024];
    uint8_t digest[20];
    for (auto _ : state) {
        state.PauseTiming();
        sink.drain();
        state.ResumeTiming();
        for (uint32_t id = 0; id < kPeers; ++id) {
            for (uint32_t i = 0; i < kMessages; ++i) std::memcpy(queue.data() + i * kPayload, payload.data(), kPayload);
            // The first 18 bytes are left for the header, and the messages start behind it.
            uint32_t at = 18;
            // The group byte carries the message count in its low bits: 0x80 | 32 is 0xA0.
            datagram[at++] = uint8_t(0x80 | kMessages);
            for (uint32_t i = 0; i < kMessages; ++i) {
                // A 10-byte message header. The second byte is the whole message length, 10 + 20 =
                // 30, and the fifth is the message's index in the group.
                const uint8_t h[10] = {0, uint8_t(10 + kPayload), 0x10, 0x02, uint8_t(i), 0, 0, 0, 0, 0};
                std::memcpy(datagram + at, h, 10);
                std::memcpy(datagram + at + 10, queue.data() + i * kPayload, kPayload);
                at += 10 + kPayload;
            }
            // The first digest covers everything after the header: 1 + 32 * 30 = 961 bytes. The
            // second runs over those 20 digest bytes and replaces them, and its first four bytes
            // go into the header at offset 8. The finished datagram is 18 + 961 = 979 bytes, which
            // fits the 1024-byte buffer.
            computeDigest20(datagram + 18, at - 18, digest);
            computeDigest20(digest, 20, digest);
            std::memcpy(datagram + 8, digest, 4);
            wire.send(id, datagram, at);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

#define REPEAT ->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true)
BENCHMARK(BM_TransportUpdate) REPEAT;
BENCHMARK(BM_PlainDatagrams) REPEAT;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    // Each iteration counts as one item, so the inverse of the rate is the time of one update in
    // seconds. Run settings may follow the name after a slash, hence the prefix test; the slash
    // keeps a longer benchmark name from matching. A missing or zero rate gives 0, and the line is
    // then not printed.
    auto seconds = [&](const char* name) {
        for (const auto& [k, v] : reporter.rates)
            if (k == name || k.rfind(std::string(name) + "/", 0) == 0) return v > 0 ? 1.0 / v : 0.0;
        return 0.0;
    };
    const double ours = seconds("BM_TransportUpdate"), plain = seconds("BM_PlainDatagrams");
    if (ours > 0 && plain > 0)
        std::printf("%-44s %10.1f us %10.1f us %8.2f  (time; aim <= 1.5, under 1 ms)\n",
                    "transport update, 16 peers x 32 / plain", ours * 1e6, plain * 1e6, ours / plain);
    {
        // A separate rig, so the count belongs to the first update after its messages were queued.
        Rig rig;
        rig.load();
        CountingAllocator heap;
        {
            // The scope opens after load() and closes right after update(), so neither queueing
            // nor building the rig is counted.
            CountingAllocator::Scope counting(heap);
            rig.transport.update();
        }
        std::printf("allocations in one transport update: %d\n", heap.allocs.load());
    }
    benchmark::Shutdown();
    return 0;
}
