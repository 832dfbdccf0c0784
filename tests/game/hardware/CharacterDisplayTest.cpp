// The character display unit: printing into the layers, blinking, the
// composed window and the refresh that sends only the changed runs.
#include "game/hardware/cQdUnitVfd.h"
#include "platform/serial/Faults.h"
#include "sim/vfd/VfdPeer.h"

#include "IoRig.h"

#include <gtest/gtest.h>

#include <string>
#include <time.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cursor(uint8_t column, uint8_t row) { return {0x1F, 0x24, column, 0x00, row, 0x00}; }
Bytes colour(uint8_t c) { return {0x1F, 0x28, 0x67, 0x50, uint8_t(c + 1), 0x00, 0x00}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes chars(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Display : testing::Test {
    iorig::BoundLine line{3};
    cQdUnitVfd* vfd = static_cast<cQdUnitVfd*>(cQdUnitVfd::DTI.newInstance());
    sim::VfdPeer screen;   // decodes what was sent

    void SetUp() override {
        ASSERT_NE(vfd, nullptr);
        EXPECT_EQ(cQdUnitVfd::getInstance(), vfd);
        vfd->start();
    }
    void TearDown() override {
        delete vfd;
        EXPECT_EQ(cQdUnitVfd::getInstance(), nullptr);
    }
    // One move; returns the bytes it sent.
    Bytes step() {
        vfd->move();
        const std::string s = line.take(1, 20);
        screen.feed(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        return Bytes(s.begin(), s.end());
    }
};

TEST_F(Display, TheFirstFrameInitialisesAndRewritesEveryCell) {
    const Bytes first = step();
    EXPECT_EQ(vfd->mState, cQdUnitVfd::STATE_RUNNING);
    const Bytes expect = cat({{0x1B, 0x40, 0x14, 0x1B, 0x74, 0x01}, cursor(0, 0), colour(0), Bytes(144, 0x00)});
    EXPECT_EQ(first, expect);
    EXPECT_EQ(step(), Bytes{});   // a static screen costs nothing
    const sim::VfdScreen s = screen.screen();
    EXPECT_EQ(s.initialisations, 1);
    EXPECT_EQ(s.characters, 144);
}

TEST_F(Display, OneChangedCharacterIsOneCursorOneColourOneCharacter) {
    step();
    cQdUnitVfd::printAt(nullptr, 0, 3, 2, 5, "%c", 'A');
    EXPECT_EQ(step(), cat({cursor(5, 2), colour(3), chars("A")}));
    EXPECT_EQ(screen.screen().ch[2][5], 'A');
    EXPECT_EQ(screen.screen().colour[2][5], 3);
    // A run goes on over the end of a row; a colour change starts a new one.
    cQdUnitVfd::printAt(vfd, 0, 4, 0, 23, "X");
    cQdUnitVfd::printAt(vfd, 0, 4, 1, 0, "Y");
    cQdUnitVfd::printAt(vfd, 0, 5, 1, 1, "Z");
    EXPECT_EQ(step(), cat({cursor(23, 0), colour(4), chars("XY"), cursor(1, 1), colour(5), chars("Z")}));
    EXPECT_EQ(screen.screen().row(1).substr(0, 2), "YZ");
}

TEST_F(Display, PrintingWrapsOnItsRowAndTakesRowsAndColumnsModulo) {
    step();   // opening clears the layers
    cQdUnitVfd::printAt(vfd, 0, 7, 1, 0, "%s", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vfd->mChar[0] + 24), 24), "YZ1234GHIJKLMNOPQRSTUVWX");
    cQdUnitVfd::printAt(vfd, 0, 7, 6 + 2, 24 + 3, "q");   // row 2, column 3
    EXPECT_EQ(vfd->mChar[0][2 * 24 + 3], 'q');
    cQdUnitVfd::printAt(vfd, 2, 7, 0, 0, "never");   // no such layer
    EXPECT_EQ(vfd->mChar[0][0], 0);
    // At most 256 characters are placed.
    cQdUnitVfd::printAt(vfd, 1, 1, 5, 0, "%s", (std::string(250, 'a') + "bcdefghijk").c_str());
    EXPECT_EQ(vfd->mChar[1][5 * 24 + (255 % 24)], 'g');
    EXPECT_EQ(vfd->mChar[1][5 * 24 + (256 % 24)], 'a');
    step();
    EXPECT_EQ(screen.screen().row(1), "YZ1234GHIJKLMNOPQRSTUVWX");
    vfd->clearLayers();
    EXPECT_EQ(vfd->mChar[0][24], 0);
    EXPECT_EQ(vfd->mAttr[0][24], 0);
}

TEST_F(Display, TheOverlayLastsOneFrame) {
    step();
    cQdUnitVfd::printAt(vfd, 0, 2, 3, 0, "base");
    step();
    cQdUnitVfd::printAt(vfd, 1, 6, 3, 1, "OV");
    EXPECT_EQ(step(), cat({cursor(1, 3), colour(6), chars("OV")}));
    EXPECT_EQ(screen.screen().row(3).substr(0, 4), "bOVe");
    EXPECT_EQ(step(), cat({cursor(1, 3), colour(2), chars("as")}));
    EXPECT_EQ(screen.screen().row(3).substr(0, 4), "base");
}

TEST_F(Display, ScrollingMovesTheVisibleWindow) {
    step();
    cQdUnitVfd::printAt(vfd, 0, 1, 1, 2, "S");
    vfd->mRowScroll = 1;
    vfd->mColumnScroll = 2;
    step();
    EXPECT_EQ(screen.screen().ch[0][0], 'S');
    EXPECT_EQ(screen.screen().colour[0][0], 1);
}

// A display that takes no bytes holds each write only for its time-out
// (1 ms a byte and 100 ms), then the frame goes on; once it takes bytes
// again the changes reach it.
TEST_F(Display, AStalledDisplayHoldsAFrameOnlyForItsWriteTimeOuts) {
    struct Stall {
        Stall() { plat::serialStallWrites(3, true); }
        ~Stall() { plat::serialStallWrites(3, false); }
    };
    auto realMs = [] {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    };
    double took;
    {
        Stall stall;
        const double from = realMs();
        vfd->move();   // two writes: the initialisation, then every cell
        took = realMs() - from;
    }
    EXPECT_EQ(vfd->mState, cQdUnitVfd::STATE_RUNNING);
    EXPECT_GE(took, 100.0);
    EXPECT_LT(took, 1000.0);   // a write without a time-out gives up only after a second without progress
    line.take(0, 20);
    cQdUnitVfd::printAt(vfd, 0, 2, 1, 1, "Q");
    EXPECT_EQ(step(), cat({cursor(1, 1), colour(2), chars("Q")}));
}

TEST(DisplayBlink, PatternsAndOwnPhases) {
    iorig::NoLine none(3);
    cQdUnitVfd vfd;
    // A cell's own phase: 0x8180 -> 0x8191 -> 0x81A2.
    vfd.mAttr[0][0] = 0x8180;
    vfd.animate();
    EXPECT_EQ(vfd.mAttr[0][0], 0x8191);
    vfd.animate();
    EXPECT_EQ(vfd.mAttr[0][0], 0x81A2);
    // The unit's phase with the patterns of the table.
    const uint8_t table[4][16] = {{7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7},
                                  {7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0},
                                  {7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0},
                                  {7, 7, 7, 7, 0, 0, 0, 0, 7, 7, 7, 7, 0, 0, 0, 0}};
    cQdUnitVfd u;
    for (uint32_t p = 1; p <= 4; ++p) u.mAttr[1][p] = uint16_t(p << 8);
    u.mAttr[1][5] = 0x00FF;          // 255 or less: no blinking
    u.mAttr[1][6] = (5 << 8) | 3;    // no such pattern: the colour stays
    for (uint32_t step = 1; step <= 32; ++step) {
        u.animate();
        EXPECT_EQ(u.mBlinkPhase, step % 16);
        for (uint32_t p = 1; p <= 4; ++p) EXPECT_EQ(u.mAttr[1][p] & 0xF, table[p - 1][step % 16]) << p << " " << step;
        EXPECT_EQ(u.mAttr[1][5], 0x00FF);
        EXPECT_EQ(u.mAttr[1][6], (5 << 8) | 3);
    }
}

TEST(DisplayNoPort, PrintsIntoTheLayersAndSendsNothing) {
    iorig::NoLine none(3);
    cQdUnitVfd* vfd = static_cast<cQdUnitVfd*>(cQdUnitVfd::DTI.newInstance());
    ASSERT_NE(vfd, nullptr);
    vfd->start();
    vfd->move();
    EXPECT_EQ(vfd->mState, cQdUnitVfd::STATE_NO_PORT);
    cQdUnitVfd::printAt(nullptr, 0, 1, 0, 0, "still %d", 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vfd->mChar[0]), 7), "still 7");
    vfd->move();
    EXPECT_EQ(vfd->mState, cQdUnitVfd::STATE_NO_PORT);
    EXPECT_EQ(vfd->mComposedChar[0], 0);   // nothing composed or sent
    delete vfd;
    cQdUnitVfd::printAt(nullptr, 0, 1, 0, 0, "nobody");   // no display: nothing happens
}

} // namespace
