// The board link fed random and malformed replies: nothing breaks, no
// count moves on bad data, and sane replies bring the link back.
#include "game/hardware/cQdUnitQuorv2IO.h"

#include "IoRig.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using iorig::frame;

// A reply of the board with every count at zero; its only non-zero digits
// are node numbers.
const std::string kZeroReply =
    "/S\r\nS:1,R,0,0,3,FDFF,0,0\r\nS:2,R,0,0,3,FDFF,0,0\r\nS:3,R,0,0,3,FDFF,0,0\r\nS:4,R,0,0,3,FDFF,0,0\r\n"
    "H:1,S,0,0,0,0\r\nH:2,S,0,0,0,0\r\nH:3,S,0,0,0,0\r\nH:4,S,0,0,0,0\r\n"
    "C:1,R,0,0,0,0\r\nC:2,R,0,0,0,0\r\nC:3,R,0,0,0,0\r\nC:4,R,0,0,0,0\r\n"
    "M:1,S,0,0,0,0\r\nM:2,S,0,0,0,0\r\n/E\r\n\x03";

// Counts that cannot be right, and a hopper's paid count above the count
// asked (nothing was asked): none of them may credit a medal.
const char* const kBadLines[] = {
    "C:1,R,0,10000,0,0", "C:2,R,0,150000,0,0", "C:3,R,0,-1,0,0",          "C:4,R,0,-99999,0,0",
    "C:1,R,0,4294967296,0,0", "C:2,R,0,99999999999999,0,0", "C:3,R,0,x,0,0", "H:1,R,0,5,0,0",
    "H:2,S,3,4,0,0", "H:3,R,0,-7,0,0", "H:4,E,2,2147483648,1,0",
};

// No digit but 0 can appear, so no count can come out of the noise.
char noise(std::mt19937& rng) {
    char c = static_cast<char>(rng() & 0xFF);
    if (c >= '1' && c <= '9') c = '0';
    return c;
}

std::string fuzzReply(std::mt19937& rng) {
    const uint32_t kind = rng() % 8;
    std::string r;
    switch (kind) {
    case 0: {   // random bytes, with or without an end
        const size_t n = rng() % 1500;
        for (size_t i = 0; i < n; ++i) r += noise(rng);
        if (rng() % 2) r += '\x03';
        break;
    }
    case 1:
    case 2: {   // the zero reply with bytes replaced and inserted
        r = kZeroReply;
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % r.size();
            char c = noise(rng);
            if (c == '0') c = (rng() % 2) ? '/' : '\x03';
            if (r[at] >= '1' && r[at] <= '9') continue;   // node digits stay where they are
            if (rng() % 2) r[at] = c;
            else r.insert(r.begin() + long(at), c);
        }
        break;
    }
    case 3: {   // a bad count among the zero counts
        r = kZeroReply;
        const std::string bad = std::string(kBadLines[rng() % (sizeof kBadLines / sizeof *kBadLines)]) + "\r\n";
        r.insert(r.find("C:1,"), bad);
        break;
    }
    case 4:   // two replies at once
        r = kZeroReply + kZeroReply;
        break;
    case 5:   // no end
        r = kZeroReply.substr(0, kZeroReply.size() - 1);
        break;
    case 6: {   // longer than any buffer
        const size_t n = 1025 + rng() % 2500;
        for (size_t i = 0; i < n; ++i) r += (rng() % 50) ? 'x' : '/';
        break;
    }
    default:   // silence
        break;
    }
    return r;
}

TEST(BoardRobustness, RandomAndMalformedRepliesMoveNoCount) {
    iorig::Utc utc;
    iorig::BoundLine line(1);
    sUnit units(32, 32);
    auto* io = new cQdUnitQuorv2IO;
    ASSERT_TRUE(units.addUnit(0, io, nullptr));
    std::mt19937 rng(20240611);
    auto countsMoved = [&] {
        for (const QdIoStationRecord& r : io->mNode)
            if (r.mInserted || r.mPaid) return true;
        return false;
    };
    std::string pendingHalf;
    uint32_t replies = 0;
    for (int f = 0; f < 4000; ++f) {
        frame(units);
        ASSERT_FALSE(countsMoved()) << "frame " << f;
        const std::string asked = line.take(0, 0);
        if (!pendingHalf.empty()) {
            line.send(pendingHalf);
            pendingHalf.clear();
        }
        if (asked.find('\x03') != std::string::npos || rng() % 10 == 0) {
            std::string r = fuzzReply(rng);
            if (r.size() > 8 && rng() % 4 == 0) {   // split over two frames
                pendingHalf = r.substr(r.size() / 2);
                r.resize(r.size() / 2);
            }
            if (!r.empty()) line.send(r);
            ++replies;
        }
        iorig::settle(150);
    }
    EXPECT_GT(replies, 600u);
    EXPECT_GT(io->mReplyCount, 250u);
    EXPECT_GT(io->mRequestCount, 250u);
    for (const QdIoStationRecord& r : io->mNode) EXPECT_EQ(r.mPayoutRemaining, 0);

    // Sane replies now: the link comes back within a bounded number of
    // frames and takes the one count it is given, once. As a board does,
    // the count is reported until a request echoes it.
    iorig::settle(20000);
    line.take(0, 0);
    bool counted = false;
    int frames = 0;
    for (; frames < 400; ++frames) {
        frame(units);
        const std::string asked = line.take(0, 0);
        if (asked.find('\x03') != std::string::npos) {
            counted = counted || asked.find("C:3,R,3,0\r\n") != std::string::npos;
            line.send(counted ? kZeroReply : "/S\r\nC:3,R,0,3,0,0\r\n/E\r\n\x03");
        }
        if (io->m_bConnected && io->mNode[3].mInserted == 3 && io->m_nRetryCount == 0 && !io->m_bRxBad) break;
        iorig::settle(300);
    }
    EXPECT_LT(frames, 400);
    EXPECT_TRUE(io->m_bConnected);
    EXPECT_EQ(io->mNode[3].mInserted, 3);
    for (int f = 0; f < 100; ++f) {
        frame(units);
        if (line.take(0, 0).find('\x03') != std::string::npos) line.send(kZeroReply);
        iorig::settle(300);
    }
    EXPECT_EQ(io->mNode[3].mInserted, 3);
    EXPECT_TRUE(io->m_bConnected);
    units.reset();
}

} // namespace
