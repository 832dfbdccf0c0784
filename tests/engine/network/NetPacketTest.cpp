// The transport datagram against netpacket_golden.py (sealed bytes and the
// keyed check values), the writer's and reader's limits, and the packet key.
#include "engine/network/KxNetObject.h"
#include "engine/network/system/NetPacket.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using nNetwork::PacketCheck;
using nNetwork::PacketReader;
using nNetwork::PacketWriter;
using nettest::lcgBytes;

using nettest::kPacketKey;

struct GoldenPacket {
    uint32_t headSeed, headBytes, tailSeed, tailBytes, b, sequence;
    std::vector<uint8_t> bytes;
};
const GoldenPacket kPackets[] = {
#define NET_GOLDEN_PACKET
#include "tests/engine/network/netpacket_golden.inc"
#undef NET_GOLDEN_PACKET
};

struct GoldenCheck {
    uint32_t mode, a, seed, length;
    uint32_t words[5];
};
const GoldenCheck kChecks[] = {
#define NET_GOLDEN_CHECK
#include "tests/engine/network/netpacket_golden.inc"
#undef NET_GOLDEN_CHECK
};

class Packet : public testing::Test {
protected:
    void SetUp() override { nNetwork::setPacketKey(kPacketKey); }
    void TearDown() override { nNetwork::setPacketKey(nullptr); }
};

std::vector<uint8_t> sealed(PacketWriter& w) { return {w.mpData, w.mpData + w.mLength}; }

TEST_F(Packet, SealsTheScriptsBytesAndOpensThem) {
    for (const GoldenPacket& g : kPackets) {
        const std::vector<uint8_t> head = lcgBytes(g.headSeed, g.headBytes);
        const std::vector<uint8_t> tail = lcgBytes(g.tailSeed, g.tailBytes);
        auto w = std::make_unique<PacketWriter>(1600);
        ASSERT_TRUE(w->write(head.data(), uint32_t(head.size()), false));
        ASSERT_TRUE(w->write(tail.data(), uint32_t(tail.size()), true));
        w->mCheck.mB = g.b;
        w->mCheck.mSequence = g.sequence;
        ASSERT_TRUE(w->seal());
        EXPECT_EQ(sealed(*w), g.bytes) << g.headSeed;

        PacketReader r(g.bytes.data(), uint32_t(g.bytes.size()));
        ASSERT_TRUE(r.open()) << g.headSeed;
        EXPECT_EQ(r.mCheck.mSequence, g.sequence);
        EXPECT_EQ(r.mCheck.mB, g.b);
        std::vector<uint8_t> readHead;
        while (!r.atHeadEnd()) readHead.push_back(r.readByte());
        EXPECT_EQ(readHead, head);
        EXPECT_EQ(r.readByte(), 0);   // at the limit: 0, no advance
        const uint8_t* t = r.readTail(g.tailBytes);
        ASSERT_TRUE(t || g.tailBytes == 0);
        if (g.tailBytes) {
            EXPECT_EQ(std::memcmp(t, tail.data(), tail.size()), 0);
        }
        EXPECT_EQ(r.readTail(1), nullptr);
    }
}

TEST_F(Packet, KeyedCheckValuesMatchTheScript) {
    for (const GoldenCheck& g : kChecks) {
        const std::vector<uint8_t> data = lcgBytes(g.seed, g.length);
        PacketCheck c;
        c.mMode = g.mode;
        c.mA = g.a;
        ASSERT_TRUE(c.computeKeyed(data.data(), g.length));
        for (int i = 0; i < 5; ++i) EXPECT_EQ(c.mValue[i], g.words[i]) << g.mode << " " << g.length << " word " << i;
    }
    // The work area holds 64 + 1984 bytes.
    std::vector<uint8_t> big(1985);
    PacketCheck c;
    EXPECT_FALSE(c.computeKeyed(big.data(), 1985));
}

TEST_F(Packet, WriterRoomPaddingAndWhatEntersTheCheck) {
    auto w = std::make_unique<PacketWriter>(1024);
    EXPECT_EQ(w->getFreeSpace(), 1005u);
    const std::vector<uint8_t> thirteen = lcgBytes(5, 13);
    ASSERT_TRUE(w->write(thirteen.data(), 13, false));
    ASSERT_TRUE(w->seal());
    EXPECT_EQ(w->mCheck.mA, 1u);
    EXPECT_EQ(w->mLength, 2u + 24u);
    EXPECT_EQ(w->mpData[0], 24);
    EXPECT_EQ(w->mpData[1], 0);

    // The same contents give the same check words whatever B and the
    // sequence say (they stay outside the check, as the wire has it).
    auto a = std::make_unique<PacketWriter>(1024);
    auto b = std::make_unique<PacketWriter>(1024);
    a->write(thirteen.data(), 13, false);
    b->write(thirteen.data(), 13, false);
    b->mCheck.mB = 44;
    b->mCheck.mSequence = 9;
    a->seal();
    b->seal();
    EXPECT_EQ(std::memcmp(a->mpData + 8, b->mpData + 8, 4), 0);
    // A enters the key block.
    PacketCheck c1, c2;
    c1.mA = 1;
    c2.mA = 2;
    c1.computeKeyed(thirteen.data(), 13);
    c2.computeKeyed(thirteen.data(), 13);
    EXPECT_NE(c1.mValue[0], c2.mValue[0]);

    // A full writer refuses, and the head stops at the capacity.
    auto small = std::make_unique<PacketWriter>(40);
    const std::vector<uint8_t> many = lcgBytes(6, 40);
    EXPECT_FALSE(small->write(many.data(), 22, false));
    EXPECT_TRUE(small->write(many.data(), 21, true));
    EXPECT_EQ(small->getFreeSpace(), 0u);
    EXPECT_FALSE(small->writeAt(many.data(), 2, 20, true));   // past what was written
    EXPECT_TRUE(small->writeAt(many.data(), 2, 19, true));
}

TEST_F(Packet, FlippedOrCutBytesFailTheCheckButHeaderFieldsDoNot) {
    const GoldenPacket& g = kPackets[2];
    // The head length is outside the check as well: one that still fits
    // the datagram opens (the groups then fail to parse).
    for (size_t i = 1; i < g.bytes.size(); ++i) {
        std::vector<uint8_t> d = g.bytes;
        d[i] ^= 0x20;
        PacketReader r(d.data(), uint32_t(d.size()));
        const bool outsideCheck = i >= 3 && i < 8;   // B and the sequence
        EXPECT_EQ(r.open(), outsideCheck) << "byte " << i;
    }
    for (size_t n = 0; n < g.bytes.size(); ++n) {
        PacketReader r(g.bytes.data(), uint32_t(n));
        EXPECT_FALSE(r.open()) << "cut to " << n;
    }
}

TEST_F(Packet, ReaderHeldInsideItsDatagram) {
    // A datagram of 4 bytes is rejected without reading past its end.
    auto four = std::make_unique<uint8_t[]>(4);
    std::memcpy(four.get(), "\x10\x00\x00\x00", 4);
    PacketReader r4(four.get(), 4);
    EXPECT_FALSE(r4.open());
    // A head length past the end, and pads past the head, are refused before any read.
    std::vector<uint8_t> d = kPackets[0].bytes;   // H = 16, six pads
    d[0] = 0xF0;
    EXPECT_FALSE(PacketReader(d.data(), uint32_t(d.size())).open());
    d = kPackets[0].bytes;
    d[0] = 10;   // H = 10: the header alone, and A still claims six pads
    EXPECT_FALSE(PacketReader(d.data(), 12).open());
    PacketReader unchecked(d.data(), 12);
    unchecked.mCheck.mMode = 0;   // passes any check: only the pad test refuses it
    std::memset(d.data() + 8, 0, 4);
    EXPECT_FALSE(unchecked.open());

    // Mode 0 carries a zero word and passes; pads of 3 end head parsing three bytes early.
    auto w = std::make_unique<PacketWriter>(1024);
    w->mCheck.mMode = 0;
    const std::vector<uint8_t> five = lcgBytes(8, 11);   // 10 + 11 = 21 -> 3 pads
    w->write(five.data(), 11, false);
    ASSERT_TRUE(w->seal());
    EXPECT_EQ(w->mCheck.mA, 3u);
    EXPECT_EQ(std::memcmp(w->mpData + 8, "\0\0\0\0", 4), 0);
    PacketReader r(w->mpData, w->mLength);
    r.mCheck.mMode = 0;
    ASSERT_TRUE(r.open());
    EXPECT_EQ(r.mHeadLimit, 2u + 24u - 3u);
    EXPECT_EQ(r.readHead(11), w->mpData + 12);
    EXPECT_EQ(r.peekHead(), nullptr);
    EXPECT_EQ(r.readHead(1), nullptr);
}

TEST_F(Packet, VarintsOfAtMostFiveBytes) {
    struct Case {
        uint32_t value;
        size_t bytes;
    };
    const Case cases[] = {{0, 1}, {127, 1}, {128, 2}, {16383, 2}, {16384, 3}, {0xFFFFFFFFu, 5}};
    for (const Case& c : cases) {
        auto w = std::make_unique<PacketWriter>(1024);
        w->writeVarint(c.value);
        EXPECT_EQ(w->mHeadLength - PacketWriter::kHeaderSize, c.bytes) << c.value;
        ASSERT_TRUE(w->seal());
        PacketReader r(w->mpData, w->mLength);
        ASSERT_TRUE(r.open());
        uint32_t v = 1;
        ASSERT_TRUE(r.readVarint(&v));
        EXPECT_EQ(v, c.value);
    }
    // Six bytes with the continuation bit fail the packet.
    auto w = std::make_unique<PacketWriter>(1024);
    for (int i = 0; i < 6; ++i) w->pushByte(0x81);
    w->pushByte(0x01);
    ASSERT_TRUE(w->seal());
    PacketReader r(w->mpData, w->mLength);
    ASSERT_TRUE(r.open());
    uint32_t v;
    EXPECT_FALSE(r.readVarint(&v));
}

TEST(PacketKey, WithoutATenCharacterKeyNothingIsSealedOrAccepted) {
    std::vector<std::string> lines;
    static std::vector<std::string>* seen = &lines;
    kxNetSetDiagnosticHook([](const char* l) { seen->emplace_back(l); });
    for (const char* key : {static_cast<const char*>(nullptr), "", "NINECHARS", "ELEVENCHARS"}) {
        nNetwork::setPacketKey(key);
        EXPECT_FALSE(nNetwork::hasPacketKey());
        auto w = std::make_unique<PacketWriter>(1024);
        EXPECT_FALSE(w->seal()) << (key ? key : "null");
        PacketReader r(kPackets[1].bytes.data(), uint32_t(kPackets[1].bytes.size()));
        EXPECT_FALSE(r.open());
    }
    EXPECT_EQ(lines.size(), 4u);   // one line each time the key is (re)set wrong
    nNetwork::setPacketKey("OTHERKEY10");
    PacketReader other(kPackets[1].bytes.data(), uint32_t(kPackets[1].bytes.size()));
    EXPECT_FALSE(other.open());   // another installation's key
    nNetwork::setPacketKey(kPacketKey);
    PacketReader same(kPackets[1].bytes.data(), uint32_t(kPackets[1].bytes.size()));
    EXPECT_TRUE(same.open());
    nNetwork::setPacketKey(nullptr);
    kxNetSetDiagnosticHook(nullptr);
}

} // namespace
