// The power-on chain on one line: the firmware sender writes the board's
// firmware through its loader and starts it, and the same line then
// carries the I/O unit's requests to the running board.
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/hardware/qdRs232C.h"

#include "IoRig.h"
#include "tests/tools/PushRomRig.h"

#include <gtest/gtest.h>

namespace {

TEST(PowerOnChain, TheBoardServesTheIoUnitOnTheLineTheSenderStartedItOn) {
    iorig::Utc utc;
    fstest::TempDir folder;
    fstest::ScopedCwd cwd(folder.path());
    ASSERT_TRUE(content::writeFirmwareImage(folder.at("qd7io.bin"), 1000, pushrom::kFileVersion));
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open());
    ASSERT_TRUE(board.startInLoader(pushrom::kOlderVersion));
    fstest::ScopedEnv com1("QD7_COM1", board.path().c_str());
    {
        pushrom::LoaderClock clock(board, 1);
        plat::ScopedClock guard(&clock);
        char name[] = "PushRom.exe";
        char* argv[] = {name, nullptr};
        ASSERT_EQ(pushRomMain(1, argv), 0);
    }
    ASSERT_EQ(board.loader().version(), pushrom::kFileVersion);
    EXPECT_TRUE(board.inLoader());   // until the first request

    board.setHopperRate(400);
    board.start();
    sUnit units{32, 32};
    cQdUnitIo* io = new cQdUnitIo;
    ASSERT_TRUE(units.addUnit(1, io, nullptr));
    int32_t taken = 0;
    bool inserted = false;
    for (int i = 0; i < 5000 && taken < 5; ++i) {
        iorig::frame(units);
        taken += io->takeInsertedMedals(2);
        if (!inserted && board.stats().station[2].selectorCommand == 'R') {
            board.insertMedals(2, 5);
            inserted = true;
        }
        usleep(1000);
    }
    EXPECT_EQ(taken, 5);
    EXPECT_TRUE(io->mpSerial && io->mpSerial->m_bConnected);
    EXPECT_FALSE(board.inLoader());
    EXPECT_TRUE(board.loader().stats().handedOver);
    EXPECT_GT(board.stats().replies, 0);
    units.reset();
    board.stop();
}

} // namespace
