// Hybrid sends from another thread while the update thread fills packets
// from the same queue and takes acknowledgements into it.
#include "engine/network/KxNetManager.h"
#include "tests/engine/network/NetTestSupport.h"
#include "tests/engine/network/ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Joins two protocol instances directly in one process. A sender thread queues numbered messages
// on a while the test thread updates both, unpacks what a packed into b and returns b's output to
// a. When everything is sent and a's queue is empty, the thread is joined and the captured
// payloads are compared with their numbers, which shows any loss, duplicate or change of order.
TEST(NetThreads, HybridSendsFromAnotherThreadBesideTheUpdateThread) {
    nettest::NetMachine machine;
    nettest::CaptureNetwork net;
    nNetwork::setPacketKey(nettest::kPacketKey);
    KxNetClock::update();
    nNetwork::ProtocolHybrid a, b;
    a.mId = b.mId = 0;
    a.addQueue(0);
    b.addQueue(0);
    nNetwork::Protocol* slotsA[16] = {&a};
    nNetwork::Protocol* slotsB[16] = {&b};
    constexpr uint32_t kMessages = 3000;
    std::atomic<uint32_t> sent{0};
    std::thread sender([&] {
        // i moves on only when send accepts the message, so a refused one is tried again with the
        // same number after a yield.
        for (uint32_t i = 0; i < kMessages;) {
            uint8_t payload[12] = {};
            std::memcpy(payload, &i, 4);
            if (a.send(payload, sizeof payload, 0, 1, i % 2 ? 0x10 : 0x10 | 0x20)) sent.store(++i);
            else std::this_thread::yield();
        }
    });
    uint32_t seq = 0;
    // The round limit ends the loop even if the queue never drains.
    for (int round = 0; round < 200000 && (sent.load() < kMessages || a.getMessageCount(0) > 0); ++round) {
        machine.clock().advanceMs(5);
        KxNetClock::update();
        a.update();
        b.update();
        const std::vector<uint8_t> d = nettest::pack(a, 0, 1024, ++seq);
        if (!d.empty()) {
            ASSERT_TRUE(nettest::unpack(slotsB, 0, d.data(), uint32_t(d.size())));
        }
        const std::vector<uint8_t> ack = nettest::pack(b, 0, 1024, ++seq);
        if (!ack.empty()) {
            ASSERT_TRUE(nettest::unpack(slotsA, 0, ack.data(), uint32_t(ack.size())));
        }
        a.getPendingWeight(0);
    }
    sender.join();
    ASSERT_EQ(net.got.size(), kMessages);
    for (uint32_t i = 0; i < kMessages; ++i) {
        uint32_t c;
        std::memcpy(&c, net.got[i].payload.data(), 4);
        ASSERT_EQ(c, i);
    }
    nNetwork::setPacketKey(nullptr);
}

} // namespace
