// KrdLap: result codes, argument checks, the plain, dual-copy and
// writer-thread modes, on the emulated card.
#include "cardlib/KrdLap/KrdLap.h"
#include "platform/base/TestClock.h"
#include "platform/base/Thread.h"
#include "platform/card/Faults.h"

#include "tests/support/CardFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kCard = 32768;
constexpr uint32_t kHalf = kCard / 2;

struct KrdLap : CardFolderTest {
    void onLeave() override { KRD700_Close(); }

    std::string pattern() const {
        std::string s(kCard, 0);
        for (uint32_t i = 0; i < kCard; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
        return s;
    }
    uint16_t u16At(const std::string& s, uint32_t at) const {
        return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
    }
    // A dual-copy card image with both copies' busy flags and CRCs as given.
    std::string dualImage(uint16_t busy0, uint16_t crc0, uint16_t busy1, uint16_t crc1, char fill0, char fill1) {
        std::string s(kCard, 0);
        for (uint32_t i = 4; i < kHalf; ++i) s[i] = fill0;
        for (uint32_t i = kHalf + 4; i < kCard; ++i) s[i] = fill1;
        auto put = [&](uint32_t at, uint16_t v) {
            s[at] = static_cast<char>(v & 0xFF);
            s[at + 1] = static_cast<char>(v >> 8);
        };
        put(0, busy0);
        put(2, crc0);
        put(kHalf, busy1);
        put(kHalf + 2, crc1);
        return s;
    }
};

TEST_F(KrdLap, EveryExportButOpenAnswersNotOpenBeforeOpenAndAfterClose) {
    uint32_t v = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(KRD700_Close(), 4);
        EXPECT_EQ(KRD700_GetSRAMSize(&v), 4);
        EXPECT_EQ(KRD700_Read(0, 1, &v, 4), 4);
        EXPECT_EQ(KRD700_Write(0, 1, &v, 4), 4);
        EXPECT_EQ(KRD700_ClearSRAM(), 4);
        ASSERT_EQ(KRD700_Open(0), 0);
        ASSERT_EQ(KRD700_Close(), 0);
    }
}

TEST_F(KrdLap, ACardThatCannotBeOpenedGivesTwo) {
    setenv("QD7_CARD", dir, 1);   // a folder is no SRAM file
    EXPECT_EQ(KRD700_Open(0), 2);
    uint32_t v;
    EXPECT_EQ(KRD700_GetSRAMSize(&v), 4);
}

TEST_F(KrdLap, ADriverCallFailingAtOpenGivesOne) {
    // Power gone: the device opens but its size cannot be read.
    ASSERT_EQ(KRD700_Open(0), 0);
    uint32_t v = 1;
    plat::card::cutAfterWord(1);
    ASSERT_EQ(KRD700_Write(0, 1, &v, 4), 0);
    ASSERT_TRUE(plat::card::isPowerCut());
    EXPECT_EQ(KRD700_Open(0), 1);
    EXPECT_EQ(KRD700_GetSRAMSize(&v), 4);
    plat::card::clearFaults();
    // A size the mirror must not be built from: 1, and the library stays
    // closed. A size the card cannot be read at: 1.
    for (uint32_t size : {0u, (16u << 20) + 1, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        plat::card::reportMemorySpaceSize(size);
        EXPECT_EQ(KRD700_Open(0), 1);
        EXPECT_EQ(KRD700_GetSRAMSize(&v), 4);
    }
    plat::card::reportMemorySpaceSize(65536);
    EXPECT_EQ(KRD700_Open(0), 1);
    // A smaller card is a card.
    plat::card::reportMemorySpaceSize(8192);
    ASSERT_EQ(KRD700_Open(0), 0);
    ASSERT_EQ(KRD700_GetSRAMSize(&v), 0);
    EXPECT_EQ(v, 8192u);
}

TEST_F(KrdLap, AWriterThreadThatCannotStartGivesEightAndLeavesTheLibraryClosed) {
    uint32_t v = 0;
    plat::refuseThreadsForTest(1);
    EXPECT_EQ(KRD700_Open(2), 8);
    plat::refuseThreadsForTest(0);
    EXPECT_EQ(KRD700_GetSRAMSize(&v), 4);
    EXPECT_EQ(KRD700_Write(0, 1, &v, 4), 4);
    ASSERT_EQ(KRD700_Open(2), 0);   // the next open starts its writer
    v = 0x55AA;
    EXPECT_EQ(KRD700_Write(0, 1, &v, 4), 0);
    EXPECT_EQ(KRD700_Close(), 0);
    EXPECT_EQ(readFile(sramPath()).substr(0, 4), std::string("\xAA\x55\0\0", 4));
}

TEST_F(KrdLap, ADeviceThatWillNotCloseGivesThreeAndTheLibraryIsClosed) {
    ASSERT_EQ(KRD700_Open(0), 0);
    plat::card::failCloses(true);
    EXPECT_EQ(KRD700_Close(), 3);
    plat::card::failCloses(false);
    uint32_t v = 0;
    EXPECT_EQ(KRD700_GetSRAMSize(&v), 4);
    EXPECT_EQ(KRD700_Close(), 4);
    ASSERT_EQ(KRD700_Open(0), 0);   // the device handle went with the failed close
    EXPECT_EQ(KRD700_Close(), 0);
}

TEST_F(KrdLap, PlainModeReadsTheWholeCardOnceAndWritesThrough) {
    const std::string p = pattern();
    writeFile(sramPath(), p);
    ASSERT_EQ(KRD700_Open(0), 0);
    uint32_t size = 0;
    ASSERT_EQ(KRD700_GetSRAMSize(&size), 0);
    EXPECT_EQ(size, kCard);
    std::string back(kCard, 0);
    ASSERT_EQ(KRD700_Read(0, kCard, reinterpret_cast<uint32_t*>(back.data()), 0), 0);
    EXPECT_EQ(back, p);

    uint32_t word = 0x11223344, half = 0xBEEF, byte = 0x5A;
    ASSERT_EQ(KRD700_Write(100, 1, &word, 4), 0);
    ASSERT_EQ(KRD700_Write(106, 1, &half, 2), 0);
    ASSERT_EQ(KRD700_Write(109, 1, &byte, 0), 0);
    char block[5] = {'a', 'b', 'c', 'd', 'e'};
    ASSERT_EQ(KRD700_Write(201, 5, reinterpret_cast<uint32_t*>(block), 7), 0);   // a block ignores the width
    std::string file = readFile(sramPath());
    std::string expect = p;
    std::memcpy(expect.data() + 100, "\x44\x33\x22\x11", 4);
    std::memcpy(expect.data() + 106, "\xEF\xBE", 2);
    expect[109] = 0x5A;
    std::memcpy(expect.data() + 201, "abcde", 5);
    EXPECT_EQ(file, expect);

    // Reads come from the mirror: a change behind the library's back is not seen.
    std::string changed = file;
    changed[0] = static_cast<char>(changed[0] ^ 0xFF);
    writeFile(sramPath(), changed);
    uint32_t first = 0;
    ASSERT_EQ(KRD700_Read(0, 1, &first, 0), 0);
    EXPECT_EQ(first, static_cast<uint8_t>(p[0]));
}

struct RangeCase {
    uint32_t offset, length, width;
    int32_t expected;
};

TEST_F(KrdLap, WidthAlignmentAndRangeChecks) {
    ASSERT_EQ(KRD700_Open(0), 0);
    const RangeCase cases[] = {
        {2, 1, 4, 5},            {0, 1, 3, 5},          {1, 1, 2, 5},         {0, 1, 1, 5},
        {32764, 1, 4, 0},        {32766, 1, 2, 0},      {32767, 1, 0, 0},     {32768, 1, 0, 5},
        {32768 - 10, 10, 0, 0},  {32768 - 10, 11, 0, 5}, {0, kCard, 0, 0},     {0, kCard + 1, 0, 5},
        {0, 0, 0, 5},            {0xFFFFFFFF, 2, 0, 5}, {0xFFFFFFF0, 0x20, 0, 5}, {0xFFFFFFFC, 1, 4, 5},
        {1, 0xFFFFFFFF, 0, 5},
    };
    std::string buf(kCard + 64, 0);
    auto* p = reinterpret_cast<uint32_t*>(buf.data());
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.length << " " << c.width);
        EXPECT_EQ(KRD700_Read(c.offset, c.length, p, c.width), c.expected);
        EXPECT_EQ(KRD700_Write(c.offset, c.length, p, c.width), c.expected);
    }
    EXPECT_EQ(KRD700_Read(0, 4, nullptr, 0), 5);
    EXPECT_EQ(KRD700_GetSRAMSize(nullptr), 5);
}

TEST_F(KrdLap, AFailedCardWriteGivesSixAndLeavesTheMirrorAhead) {
    ASSERT_EQ(KRD700_Open(0), 0);
    plat::card::failWrites(1);
    uint32_t v = 0x01020304;
    EXPECT_EQ(KRD700_Write(8, 1, &v, 4), 6);
    uint32_t back = 0;
    ASSERT_EQ(KRD700_Read(8, 1, &back, 4), 0);
    EXPECT_EQ(back, v);
    EXPECT_EQ(readFile(sramPath()).substr(8, 4), std::string(4, '\0'));
}

TEST_F(KrdLap, DualModeKeepsTwoCopiesWithBusyFlagAndCrc) {
    ASSERT_EQ(KRD700_Open(1), 0);   // an empty card: zero data has CRC 0
    uint32_t size = 0;
    ASSERT_EQ(KRD700_GetSRAMSize(&size), 0);
    EXPECT_EQ(size, kHalf - 4);
    char text[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(KRD700_Write(0, 9, reinterpret_cast<uint32_t*>(text), 0), 0);
    std::string file = readFile(sramPath());
    for (uint32_t base : {0u, kHalf}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(u16At(file, base), 0);          // not busy
        EXPECT_EQ(u16At(file, base + 2), 0x4B89);   // crc16_golden.py
        EXPECT_EQ(file.substr(base + 4, 9), "123456789");
    }
    uint32_t word = 0x12345678;
    ASSERT_EQ(KRD700_ClearSRAM(), 0);
    ASSERT_EQ(KRD700_Write(100, 1, &word, 4), 0);
    file = readFile(sramPath());
    EXPECT_EQ(u16At(file, 2), 0x83FA);
    EXPECT_EQ(u16At(file, kHalf + 2), 0x83FA);
    EXPECT_EQ(KRD700_Read(kHalf - 8, 4, &word, 0), 0);   // the last four data bytes
    EXPECT_EQ(KRD700_Read(kHalf - 7, 4, &word, 0), 5);
}

TEST_F(KrdLap, DualOpenRestoresABusyOrDamagedCopyFromTheOther) {
    // Copy 0 busy, copy 1 valid (its data all zero, CRC 0): copy 0 is restored.
    writeFile(sramPath(), dualImage(1, 0x1111, 0, 0, 'x', 0));
    ASSERT_EQ(KRD700_Open(1), 0);
    std::string file = readFile(sramPath());
    EXPECT_EQ(file.substr(0, kHalf), file.substr(kHalf));
    EXPECT_EQ(u16At(file, 0), 0);
    ASSERT_EQ(KRD700_Close(), 0);

    // Copy 0 valid and copy 1 damaged: copy 1 is rewritten from copy 0.
    writeFile(sramPath(), dualImage(0, 0, 0, 0x2222, 0, 'y'));
    ASSERT_EQ(KRD700_Open(1), 0);
    file = readFile(sramPath());
    EXPECT_EQ(file, std::string(kCard, 0));
    ASSERT_EQ(KRD700_Close(), 0);

    // Both damaged: 7, and the library stays open.
    writeFile(sramPath(), dualImage(0, 0x1234, 0, 0x4321, 'a', 'b'));
    EXPECT_EQ(KRD700_Open(1), 7);
    uint32_t v = 0;
    EXPECT_EQ(KRD700_Read(0, 1, &v, 0), 0);
    ASSERT_EQ(KRD700_Close(), 0);
    // Copy 0 damaged and copy 1 busy: 7.
    writeFile(sramPath(), dualImage(0, 0x1234, 1, 0, 'a', 0));
    EXPECT_EQ(KRD700_Open(1), 7);
}

TEST_F(KrdLap, WriterThreadModeWritesLaterAndReportsTheLastResultNextTime) {
    ASSERT_EQ(KRD700_Open(2), 0);
    const uint64_t base = plat::card::sramWriteRequests();
    uint32_t v = 0xCAFEF00D;
    ASSERT_EQ(KRD700_Write(40, 1, &v, 4), 0);
    // The next write waits for the previous one, so after it the first is on the card.
    uint32_t w = 1;
    ASSERT_EQ(KRD700_Write(44, 1, &w, 4), 0);
    EXPECT_EQ(readFile(sramPath()).substr(40, 4), std::string("\x0D\xF0\xFE\xCA", 4));

    // Both requests on the card (a bounded real wait) before the fault is armed.
    for (int i = 0; i < 5000 && plat::card::sramWriteRequests() < base + 2; ++i) usleep(1000);
    ASSERT_EQ(plat::card::sramWriteRequests(), base + 2);
    plat::card::failWrites(1);
    ASSERT_EQ(KRD700_Write(48, 1, &v, 4), 0);   // posted; fails on the card
    EXPECT_EQ(KRD700_Write(52, 1, &v, 4), 6);    // ... which this call reports
    EXPECT_EQ(KRD700_Write(56, 1, &v, 4), 0);    // and the report is cleared
    // Close writes the request still posted.
    ASSERT_EQ(KRD700_Close(), 0);
    EXPECT_EQ(readFile(sramPath()).substr(52, 8), std::string("\x0D\xF0\xFE\xCA\x0D\xF0\xFE\xCA", 8));
}

TEST_F(KrdLap, AWriteStuckOnTheCardGivesNineAfterASecondOfTheClock) {
    ASSERT_EQ(KRD700_Open(2), 0);
    uint32_t v = 7;
    {
        plat::ManualClock clock;
        plat::ScopedClock use(&clock);
        plat::card::holdWrites(true);
        ASSERT_EQ(KRD700_Write(0, 1, &v, 4), 0);
        const uint64_t t0 = clock.monotonicNs();
        EXPECT_EQ(KRD700_Write(4, 1, &v, 4), 9);
        EXPECT_GE(clock.monotonicNs() - t0, 1000ull * 1000000ull);
        EXPECT_LT(clock.monotonicNs() - t0, 1100ull * 1000000ull);
        plat::card::holdWrites(false);
    }
    // On the real clock again, the writer finishes and the next write goes through.
    EXPECT_EQ(KRD700_Write(4, 1, &v, 4), 0);
    EXPECT_EQ(KRD700_Close(), 0);
}

TEST_F(KrdLap, ClearSramZeroesTheCard) {
    writeFile(sramPath(), pattern());
    ASSERT_EQ(KRD700_Open(0), 0);
    ASSERT_EQ(KRD700_ClearSRAM(), 0);
    EXPECT_EQ(readFile(sramPath()), std::string(kCard, 0));
}

// A dual-copy write that did not reach the card must not leave both copies
// with a CRC over data they lack: the next write brings the card level
// with the mirror, so a later open finds every byte written.
TEST_F(KrdLap, AFailedDualWriteIsMadeGoodByTheNextOne) {
    for (int32_t mode : {1, 3}) {
        SCOPED_TRACE(mode);
        writeFile(sramPath(), std::string(kCard, 0));
        ASSERT_EQ(KRD700_Open(mode), 0);
        const uint32_t a = 0x11111111, b = 0x22222222, c = 0x33333333;
        uint32_t v = a;
        const uint64_t base = plat::card::sramWriteRequests();
        ASSERT_EQ(KRD700_Write(0, 1, &v, 4), 0);
        // Four requests a copy; a posted write is on the card (a bounded
        // real wait) before the fault is armed.
        for (int i = 0; i < 5000 && plat::card::sramWriteRequests() < base + 8; ++i) usleep(1000);
        ASSERT_EQ(plat::card::sramWriteRequests(), base + 8);
        plat::card::failWrites(1);
        v = b;
        EXPECT_EQ(KRD700_Write(100, 1, &v, 4), mode & 2 ? 0 : 6);
        v = c;
        EXPECT_EQ(KRD700_Write(200, 1, &v, 4), mode & 2 ? 6 : 0);
        ASSERT_EQ(KRD700_Close(), 0);

        ASSERT_EQ(KRD700_Open(1), 0);
        uint32_t back[3] = {};
        ASSERT_EQ(KRD700_Read(0, 1, &back[0], 4), 0);
        ASSERT_EQ(KRD700_Read(100, 1, &back[1], 4), 0);
        ASSERT_EQ(KRD700_Read(200, 1, &back[2], 4), 0);
        EXPECT_EQ(back[0], a);
        EXPECT_EQ(back[1], b);
        EXPECT_EQ(back[2], c);
        ASSERT_EQ(KRD700_Close(), 0);
    }
}

// Dual-copy open over damaged cards: every mutation opens cleanly (0 or 7)
// and leaves a library whose reads stay in bounds.
TEST_F(KrdLap, DualOpenSurvivesMutatedCards) {
    std::string valid(kCard, 0);
    ASSERT_EQ(KRD700_Open(1), 0);
    char text[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(KRD700_Write(0, 9, reinterpret_cast<uint32_t*>(text), 0), 0);
    ASSERT_EQ(KRD700_Close(), 0);
    valid = readFile(sramPath());
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int opened = 0, refused = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string m = valid;
        const uint32_t flips = 1 + next() % 4;
        for (uint32_t f = 0; f < flips; ++f) {
            // Mostly the headers, sometimes the data.
            const uint32_t at = next() % 3 ? (next() % 2) * kHalf + next() % 4 : next() % kCard;
            m[at] = static_cast<char>(m[at] ^ (1 << (next() % 8)));
        }
        writeFile(sramPath(), m);
        const int32_t r = KRD700_Open(1);
        ASSERT_TRUE(r == 0 || r == 7) << r;
        (r == 0 ? opened : refused) += 1;
        uint32_t v = 0;
        ASSERT_EQ(KRD700_Read(kHalf - 8, 4, &v, 0), 0);
        ASSERT_EQ(KRD700_Close(), 0);
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
