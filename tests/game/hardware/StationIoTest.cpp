// The game's I/O unit: station input blocks decoded from the status words,
// the device commands on the node records, the lamps saved for the test
// mode, the readers' gates; the substitute board unit.
#include "engine/core/KxPropertyList.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTest.h"

#include "IoRig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using iorig::frame;

// Wraps reply lines in the start and end marks and the closing 0x03. Each line passed in must
// bring its own CR LF, since nothing is added between them.
std::string replyFrame(const std::string& lines) { return "/S\r\n" + lines + "/E\r\n\x03"; }

// The I/O unit on line 1 with its serial unit on line 0; the board's
// replies go straight into the serial unit's ring.
struct StationIo : testing::Test {
    // Members are built in declared order and destroyed in reverse, so this stands before any unit
    // exists and is still there when the units go.
    iorig::NoLine noBoard{1};
    sUnit units{32, 32};
    cQdUnitIo* io = new cQdUnitIo;
    cQdUnitQuorv2IO* board = nullptr;

    void SetUp() override {
        // The order matters: the serial unit does not exist until the I/O unit has run its first
        // frame, so `board` can only be read after that, and it needs a frame of its own to start.
        ASSERT_TRUE(units.addUnit(1, io, nullptr));
        frame(units);   // starts the I/O unit, which puts the serial unit on line 0
        board = io->mpSerial;
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(units.getLineUnit(units.getMoveLine(0), 0), board);
        frame(units);   // starts the serial unit (no port here)
        // Without a port this flag stays set, as BoardWithoutPort checks, so the fixture clears it
        // by hand here and again before each reply it puts in the ring.
        board->m_bTx = false;
        board->m_bRun = false;
    }
    void TearDown() override { units.reset(); }

    // Sends one status line for a node and runs the frame that decodes it. Nodes count from 1 and
    // stations from 0, so station s is node s + 1. The three words go out in hex, and a clear bit
    // in the level word means the input is held: status(1, 0xFFF7, 0, 0) sends
    // "S:1,R,0,0,3,FFF7,0,0", which holds bit 3 on station 0.
    void status(uint32_t node, uint32_t level, uint32_t released, uint32_t pressed) {
        char line[80];
        std::snprintf(line, sizeof line, "S:%u,R,0,0,3,%X,%X,%X\r\n", node, level, released, pressed);
        board->m_bTx = false;
        iorig::intoRing(*board, replyFrame(line));
        frame(units);
    }
    // Points into the live input block, so a pointer kept across a frame shows the new values, not
    // the old ones.
    const uint8_t* block(uint32_t s) const { return io->mInput[s].mByte; }
};

TEST_F(StationIo, ConstructionFixesTheUnitAndDrawsNothing) {
    EXPECT_NE(io->mUnitFlags & cUnit::FLAG_FIX, 0u);
    EXPECT_EQ(io->mUnitFlags & (cUnit::FLAG_DRAW | cUnit::FLAG_VIEW_MASK), 0u);
    EXPECT_NE(io->mpData, nullptr);
    KxPropertyList list;
    io->createPropertyList(&list);
    EXPECT_NE(list.findByTypeAndName(PT_GROUP, "メカ使用"), nullptr);
    // A kill request leaves this unit valid.
    io->kill();
    EXPECT_TRUE(io->isValid());
}

// Each input owns three bytes of the block: pressed edge, held, released edge. Ten inputs fill the
// 30 bytes, and scanning them all shows that an input sets no byte of another. Bit 3, for example,
// has bytes 0 to 2: level 0xFFF7 sets byte 1 only, and a released word of 0x0008 sets byte 2 only.
TEST_F(StationIo, EveryInputTakesItsStatusBit) {
    // The station input table: byte of the triple, status bit.
    const struct {
        uint32_t byte, bit;
        // When true, a press edge alone also sets the held byte, even though the level word
        // already shows the input as up again.
        bool heldByEdge;
    } inputs[] = {{0, 3, false},   {3, 2, false},   {6, 0, false},   {9, 1, false},   {12, 4, true},
                  {15, 5, true},  {18, 6, true},  {21, 11, true}, {24, 12, true}, {27, 13, true}};
    for (uint32_t s = 0; s < 4; ++s) {
        for (const auto& in : inputs) {
            const uint32_t mask = 1u << in.bit;
            status(s + 1, 0xFFFF & ~mask, 0, 0);   // held
            for (uint32_t b = 0; b < 30; ++b) EXPECT_EQ(block(s)[b], b == in.byte + 1 ? 1 : 0) << s << " " << b;
            status(s + 1, 0xFFFF, mask, 0);   // released in this poll
            for (uint32_t b = 0; b < 30; ++b) EXPECT_EQ(block(s)[b], b == in.byte + 2 ? 1 : 0) << s << " " << b;
            status(s + 1, 0xFFFF, 0, mask);   // pressed and released within one poll
            EXPECT_EQ(block(s)[in.byte], 1);
            EXPECT_EQ(block(s)[in.byte + 1], in.heldByEdge ? 1 : 0) << in.byte;
            // Edges last a single frame. A frame without a status line must clear them, or one
            // press would be read twice.
            frame(units);   // no status line: the edges are gone
            EXPECT_EQ(block(s)[in.byte], 0);
            EXPECT_EQ(block(s)[in.byte + 1], 0);
        }
        // Inputs that stay out of the block: coins, hopper count and over-current.
        status(s + 1, 0xFFFF & ~0xC180u, 0xC180, 0xC180);
        // The mask 0xC180 is bits 7, 8, 14 and 15. They are active in all three words here, yet
        // the station block stays empty; they are visible in the board's view instead.
        for (uint32_t b = 0; b < 30; ++b) EXPECT_EQ(block(s)[b], 0) << b;
        EXPECT_TRUE(board->mView.mInput[QdQuorv2View::IN_GENUINE_COIN][s]);
        EXPECT_TRUE(board->mView.mInput[QdQuorv2View::IN_HOPPER_OVERCURRENT][s]);
        // The view keeps the complement of the level word over 32 bits: level 0x3E7F gives
        // 0xFFFFC180, so a set bit means active and the upper half is all ones.
        EXPECT_EQ(board->mView.mData[s], ~(0xFFFF & ~0xC180u));
    }
}

TEST_F(StationIo, TheSatelliteAndDoorSwitchesAreLevels) {
    // The initial level word: bit 10 clear, so the satellite switch reads "ＯＮ".
    EXPECT_EQ(block(0)[QdStationInputs::SATELLITE], 0);
    const struct {
        // The two switches have opposite senses: the satellite byte is 1 while bit 10 is set, the
        // door byte is 1 while bit 9 is clear. 0xF9FF has both bits clear and so gives satellite
        // 0, door 1.
        uint32_t level;
        uint8_t satellite, door;
    } cases[] = {{0xFDFF, 1, 1}, {0xFFFF, 1, 0}, {0xF9FF, 0, 1}, {0xFBFF, 0, 0}};
    for (const auto& c : cases) {
        status(3, c.level, 0, 0);
        EXPECT_EQ(block(2)[QdStationInputs::SATELLITE], c.satellite) << std::hex << c.level;
        EXPECT_EQ(block(2)[QdStationInputs::DOOR], c.door) << std::hex << c.level;
        EXPECT_EQ(board->mView.mInput[QdQuorv2View::IN_SATELLITE][2], c.satellite == 1);
    }
}

TEST_F(StationIo, InsertedMedalsAreTakenOnce) {
    board->m_bTx = false;
    iorig::intoRing(*board, replyFrame("C:1,R,0,3,0,0\r\nC:4,R,0,2,0,0\r\n"));
    frame(units);
    // Taking returns the count and zeroes it, so the second call gets 0. Station 4 is out of range
    // and also yields 0.
    EXPECT_EQ(io->takeInsertedMedals(0), 3);
    EXPECT_EQ(io->takeInsertedMedals(0), 0);
    EXPECT_EQ(io->takeInsertedMedals(3), 2);
    EXPECT_EQ(io->takeInsertedMedals(4), 0);
    // Node 1 reported state 'R' in the reply above; node 2 was not in it, so station 1 does not
    // count as accepting.
    EXPECT_TRUE(io->isSelectorAccepting(0));
    EXPECT_FALSE(io->isSelectorAccepting(1));
}

TEST_F(StationIo, DeviceCommandsWriteTheNodeRecords) {
    QdIoStationRecord& n2 = board->mNode[2];
    // Station 1 in the calls below is node 2 here.
    EXPECT_TRUE(io->requestPayout(1, false, 5));
    EXPECT_EQ(n2.mPayoutRemaining, 5);
    EXPECT_TRUE(io->isHopperBusy(1));
    // Without the clear flag requests add up: 5 + 2 = 7.
    EXPECT_TRUE(io->requestPayout(1, false, 2));
    EXPECT_EQ(n2.mPayoutRemaining, 7);
    EXPECT_TRUE(io->requestPayout(1, true, 4));   // the clear flag replaces
    // With the clear flag the new count waits in the queue and the remaining count drops to 0. The
    // hopper then reads as not busy although 4 medals are queued.
    EXPECT_EQ(n2.mPayoutQueued, 4);
    EXPECT_EQ(n2.mPayoutRemaining, 0);
    EXPECT_FALSE(io->isHopperBusy(1));
    n2.mPayoutRemaining = 3;
    n2.mDevice[QD_IO_HOPPER].mCommand = 'R';
    EXPECT_TRUE(io->requestPayout(1, true, -1));   // zero or below stops
    EXPECT_EQ(n2.mPayoutRemaining, 0);
    EXPECT_EQ(n2.mDevice[QD_IO_HOPPER].mCommand, 'S');
    EXPECT_EQ(n2.mDevice[QD_IO_HOPPER].mClearRequest, 1);
    // Busy also follows the state the board reports: nothing remains to be paid here, but a
    // reported 'R' is enough.
    n2.mDevice[QD_IO_HOPPER].mReplyState = 'R';
    EXPECT_TRUE(io->isHopperBusy(1));
    // The second argument is written as the clear request, so false takes back the one set by the
    // stop above.
    EXPECT_TRUE(io->stopHopper(1, false));
    EXPECT_EQ(n2.mDevice[QD_IO_HOPPER].mClearRequest, 0);

    EXPECT_TRUE(io->setSelector(2, false, true));
    EXPECT_EQ(board->mNode[3].mDevice[QD_IO_SELECTOR].mCommand, 'S');
    EXPECT_EQ(board->mNode[3].mDevice[QD_IO_SELECTOR].mClearRequest, 1);
    EXPECT_TRUE(io->setSelector(2, true, false));
    EXPECT_EQ(board->mNode[3].mDevice[QD_IO_SELECTOR].mCommand, 'R');

    EXPECT_TRUE(io->setStartLamp(3, 1));
    EXPECT_TRUE(io->setBetLamp(3, 2));
    EXPECT_TRUE(io->setPayoutLamp(3, 3));
    EXPECT_EQ(board->mNode[4].mLamp[0], 1);
    EXPECT_EQ(board->mNode[4].mLamp[1], 2);
    EXPECT_EQ(board->mNode[4].mLamp[2], 3);
    EXPECT_EQ(board->mNode[4].mDevice[QD_IO_LAMP].mCommand, 'R');
    EXPECT_EQ(io->mLamp[cQdUnitIo::LAMP_BET][3], 2);

    // Unarmed: the counts and values change, the commands do not.
    board->setArmed(1, QD_IO_ALL, false);
    // Set by hand so that the check can tell: had the unarmed call written its command, this would
    // have become 'S'.
    board->mNode[1].mDevice[QD_IO_SELECTOR].mCommand = 'R';
    EXPECT_TRUE(io->setSelector(0, false, false));
    EXPECT_EQ(board->mNode[1].mDevice[QD_IO_SELECTOR].mCommand, 'R');
    EXPECT_TRUE(io->setStartLamp(0, 9));
    EXPECT_EQ(board->mNode[1].mLamp[0], 9);
    EXPECT_EQ(board->mNode[1].mDevice[QD_IO_LAMP].mCommand, 0);

    // Station 4 and beyond are refused.
    EXPECT_FALSE(io->requestPayout(4, false, 1));
    EXPECT_FALSE(io->stopHopper(4, false));
    EXPECT_FALSE(io->setSelector(4, true, false));
    EXPECT_FALSE(io->setStartLamp(4, 1));
    EXPECT_FALSE(io->setBetLamp(7, 1));
    EXPECT_FALSE(io->setPayoutLamp(4, 1));
    EXPECT_FALSE(io->saveAndClearLamps(4));
    EXPECT_FALSE(io->restoreLamps(4));
    EXPECT_FALSE(io->isHopperBusy(4));
}

TEST_F(StationIo, LampsSavedForTheTestModeComeBack) {
    io->setStartLamp(1, 4);
    io->setBetLamp(1, 5);
    io->setPayoutLamp(1, 6);
    EXPECT_TRUE(io->restoreLamps(1));   // nothing saved: nothing changes
    EXPECT_EQ(board->mNode[2].mLamp[0], 4);
    EXPECT_TRUE(io->saveAndClearLamps(1));
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(board->mNode[2].mLamp[k], 0);
    // Saving again here would store the zeros just written and lose 4, 5 and 6.
    EXPECT_TRUE(io->saveAndClearLamps(1));   // a second entry keeps the first save
    io->setBetLamp(1, 8);                     // set by the test mode
    EXPECT_TRUE(io->restoreLamps(1));
    EXPECT_EQ(board->mNode[2].mLamp[0], 4);
    EXPECT_EQ(board->mNode[2].mLamp[1], 5);
    EXPECT_EQ(board->mNode[2].mLamp[2], 6);
    // Restoring also drops the saved copy, so a later restore leaves newly set lamps alone, as the
    // last lines check.
    EXPECT_EQ(io->mLampsSaved[1], 0);
    EXPECT_EQ(io->mSavedLamp[cQdUnitIo::LAMP_PAYOUT][1], 0);
    io->setBetLamp(1, 1);
    EXPECT_TRUE(io->restoreLamps(1));
    EXPECT_EQ(board->mNode[2].mLamp[1], 1);
}

TEST_F(StationIo, ReadersNeedTheSystemAndFollowTheStationState) {
    // Holds bits 4 and 5 and reports press edges on bits 4, 12 and 3. This gives a mix of ones and
    // zeros: bytes 0, 12, 13 and 16 are 1, while 3, 6, 9 and 15 are 0.
    status(2, 0xFFFF & ~(1u << 4 | 1u << 5), 0, (1u << 4) | (1u << 12) | (1u << 3));
    const uint8_t* b = block(1);
    ASSERT_EQ(b[12], 1);
    // No system: the test-mode readers read nothing; the advance switch does.
    EXPECT_EQ(cQdSysSystem::getInstance(), nullptr);
    EXPECT_EQ(io->getTestATrigger(1), 0);
    EXPECT_EQ(io->getAdvanceTrigger(1), 1);
    cQdSysSystem sys;
    const struct {
        uint8_t (cQdUnitIo::*reader)(uint32_t) const;
        uint32_t byte;
    } readers[] = {{&cQdUnitIo::getTestUpTrigger, 0},    {&cQdUnitIo::getTestDownTrigger, 3},
                   {&cQdUnitIo::getTestRightTrigger, 9}, {&cQdUnitIo::getTestLeftTrigger, 6},
                   {&cQdUnitIo::getTestATrigger, 12},    {&cQdUnitIo::getTestAHold, 13},
                   {&cQdUnitIo::getTestBTrigger, 15},    {&cQdUnitIo::getTestBHold, 16}};
    // With a system but no manager for the station, each reader returns its byte of the block
    // unchanged.
    for (const auto& r : readers) EXPECT_EQ((io->*r.reader)(1), b[r.byte]) << r.byte;
    EXPECT_EQ(io->getTestUpTrigger(1), 1);
    EXPECT_EQ(io->getTestBHold(1), 1);
    EXPECT_EQ(io->getAdvanceTrigger(1), 1);
    EXPECT_EQ(io->getTestATrigger(4), 0);
    EXPECT_EQ(io->getAdvanceTrigger(4), 0);
    // A station with a manager but no running test unit reads nothing in the test mode.
    cQdUnitSatelliteManager manager(1);
    sys.mpSatelliteManager[1] = &manager;
    EXPECT_EQ(io->getTestATrigger(1), 0);
    // The gate is per station: station 0 has no manager and still reads its own block.
    EXPECT_EQ(io->getTestATrigger(0), block(0)[12]);
    EXPECT_EQ(io->getAdvanceTrigger(1), 1);
    // While its test mode runs the test readers read and the advance switch does not.
    cQdUnitTest test(1);
    test.mTestActive = true;
    manager.mTestUnit = &test;
    EXPECT_EQ(io->getTestATrigger(1), 1);
    EXPECT_EQ(io->getAdvanceTrigger(1), 0);
    // The manager and test unit are locals that go before the system does, so the pointers to them
    // are cleared first.
    manager.mTestUnit = nullptr;
    sys.mpSatelliteManager[1] = nullptr;
}

TEST_F(StationIo, TheSerialUnitGoesWithTheIoUnit) {
    cQdUnitQuorv2IO* serial = io->mpSerial;
    ASSERT_EQ(units.getLineUnitCount(units.getMoveLine(0)), 1u);
    ASSERT_TRUE(units.removeUnit(io));
    delete io;
    EXPECT_EQ(units.getLineUnitCount(units.getMoveLine(0)), 0u);
    (void)serial;
    // Keeps the fixture from holding a pointer to the deleted unit.
    io = nullptr;
}

// ---- the substitute board ----

TEST(SubstituteBoard, PaysOneMedalEverySixthFrame) {
    // Made through its type information, which returns a base pointer, hence the cast.
    cQdUnitAltQuorv2IO* alt = static_cast<cQdUnitAltQuorv2IO*>(cQdUnitAltQuorv2IO::DTI.newInstance());
    ASSERT_NE(alt, nullptr);
    sUnit units(32, 32);
    ASSERT_TRUE(units.addUnit(0, alt, nullptr));
    // Takes a node number, not a station: the medals show up on mNode[2].
    ASSERT_TRUE(alt->setHopperPayout(2, 5, false));
    std::vector<int> paidAt;
    for (int f = 1; f <= 40; ++f) {
        const int32_t before = alt->mNode[2].mPaid;
        frame(units);
        // Logs the frame number whenever the paid count changes. Five entries and a final count of
        // 5 together prove that each step paid a single medal.
        if (alt->mNode[2].mPaid != before) paidAt.push_back(f);
    }
    // Five medals, one every sixth frame: done in the 30th.
    EXPECT_EQ(paidAt, (std::vector<int>{6, 12, 18, 24, 30}));
    EXPECT_EQ(alt->mNode[2].mPaid, 5);
    EXPECT_EQ(alt->mNode[2].mPayoutReported, 5);
    EXPECT_EQ(alt->mNode[1].mPaid, 0);
    EXPECT_EQ(alt->mRequestCount, 0u);
    EXPECT_FALSE(alt->isOpen());

    // One frame clears codes 103 and 104 but leaves 105 standing.
    alt->mHopperError[0] = 103;
    alt->mHopperError[1] = 104;
    alt->mHopperError[2] = 105;
    frame(units);
    EXPECT_EQ(alt->mHopperError[0], 0);
    EXPECT_EQ(alt->mHopperError[1], 0);
    EXPECT_EQ(alt->mHopperError[2], 105);
    KxPropertyList list;
    alt->createPropertyList(&list);
    EXPECT_NE(list.findByTypeAndName(PT_GROUP, "代替えQUORV2 IOデータ管理クラス"), nullptr);
    EXPECT_NE(list.findByTypeAndName(PT_GROUP, "エラー関連(4p)"), nullptr);
    units.reset();
}

TEST(BoardWithoutPort, StartsAndSendsNothing) {
    iorig::NoLine none(1);
    sUnit units(32, 32);
    auto* board = new cQdUnitQuorv2IO;
    ASSERT_TRUE(units.addUnit(0, board, nullptr));
    // However many frames run, a unit that cannot open its port counts as started but sends no
    // request, and its transmit flag stays set.
    for (int f = 0; f < 100; ++f) frame(units);
    EXPECT_TRUE(board->mView.mStarted);
    EXPECT_FALSE(board->isOpen());
    EXPECT_EQ(board->mErrorState, uRs232CBase::ERROR_OPEN);
    EXPECT_EQ(board->mRequestCount, 0u);
    EXPECT_FALSE(board->m_bConnected);
    EXPECT_TRUE(board->m_bTx);
    // Writing the armed flag straight into the record does not last: the next frame sets it back
    // to 1.
    board->mNode[2].mDevice[QD_IO_HOPPER].mArmed = 0;
    frame(units);
    EXPECT_EQ(board->mNode[2].mDevice[QD_IO_HOPPER].mArmed, 1);
    KxPropertyList list;
    board->createPropertyList(&list);
    for (const char* name : {"QUORV2 IOデータ管理クラス", "INPUT DATA", "コイン関係", "PLAYER 1", "PLAYER 4"})
        EXPECT_NE(list.findByTypeAndName(PT_GROUP, name), nullptr) << name;
    EXPECT_NE(list.findByName("ＣＯＭポート"), nullptr);
    EXPECT_NE(list.findByName("ホッパーErr(4)"), nullptr);
    units.reset();
}

} // namespace
