// Outside data of the lottery, mutated: the JP event of the centre record,
// the area's bytes, the stations' codes and the lottery's block. Each is
// read as the rules allow (sanitizers on), and every event ends.
#include "tests/game/jackpot/JackpotRig.h"

#include <random>

namespace {

using jprig::Lottery;

TEST(LotteryMutation, AnyStoredBlockGivesALotteryThatCanEnd) {
    std::mt19937 gen(7);
    for (int i = 0; i < 4000; ++i) {
        uint8_t block[cQdUnitSubAreaJpLot::kBlockSize];
        for (uint8_t& b : block) b = uint8_t(gen());
        if (i % 3 == 0) block[0] = uint8_t(gen() % 3);   // near the valid values too
        if (i % 5 == 0) std::memset(block + 4, 0, 8);
        cQdUnitSubAreaJpLot* lot = cQdUnitSubAreaJpLot::createFromBlock(block, int32_t(gen() % 4), int32_t(gen() % 10));
        ASSERT_NE(lot, nullptr);
        EXPECT_TRUE(lot->m_nJpType == 0 || lot->m_nJpType == 1);
        EXPECT_TRUE(lot->m_nLotResult >= 0 && lot->m_nLotResult <= 3);
        const QdJpLotOutcome o = QdJpLotOutcome::of(lot->m_nLotAction, lot->m_nLotResult);
        EXPECT_TRUE(o.turns >= 1 && o.turns <= 3);
        EXPECT_TRUE(o.creep >= 0 && o.creep <= 5);
        uint8_t again[cQdUnitSubAreaJpLot::kBlockSize];
        lot->saveState(again);
        EXPECT_EQ(std::memcmp(again + 12, block + 12, 12), 0);   // the counts as they were
        delete lot;
    }
}

// Mutated records on the whole cabinet: the event, the phase, the codes
// and the JP station's block. The area ends in the main area each time.
TEST(LotteryMutation, EveryMutatedEventEnds) {
    std::mt19937 gen(11);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(testing::Message() << "mutation " << i);
        const int32_t station = int32_t(gen() % 6) - 1, kind = int32_t(gen() % 4) - 1;
        const int32_t result = int32_t(gen() % 6) - 1, action = int32_t(gen() % 16) - 2;
        Lottery l(station, kind, result, action);
        l.seat(uint32_t(std::max(station, 0)) & 3, 5);
        l.writeEvent();
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        ASSERT_TRUE(pushAreaRecord(resume));
        setAreaRecordCode(resume, 2);
        uint8_t* r = currentAreaRecord(resume);
        if (i % 2) {   // a record left by a cut
            r[qdresume::kAreaCreated] = 1;
            for (uint32_t k = 0; k < 5; ++k) r[qdresume::kAreaState + k] = uint8_t(gen());
            if (i % 4 == 1) {
                const int32_t phase = int32_t(gen() % 10) - 1;
                std::memcpy(r + qdresume::kAreaState, &phase, 4);
            }
            for (uint32_t s = 0; s < 4; ++s) {
                uint8_t* b = stationBlock(r, s);
                const uint32_t code = gen() % 20;
                std::memcpy(b + qdresume::kBlockCode, &code, 4);
                b[qdresume::kBlockCreated] = uint8_t(gen() & 1);
                for (uint32_t k = qdresume::kBlockState; k < kStationBlockSize; ++k) b[k] = uint8_t(gen());
            }
        }
        l.rig.areas->setNextArea(&cQdAreaJackpot::DTI);
        ASSERT_TRUE(l.runToMain(6000)) << "stuck in " << l.label();
    }
}

} // namespace
