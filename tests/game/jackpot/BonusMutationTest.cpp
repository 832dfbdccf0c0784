// Stored bonus blocks come from the SRAM: random blocks are read into
// what a game can have left (level 1-3, at most six plays, at most the
// wheel's medals and 16 steps a kind), and games resumed from some of them,
// at their result and below it, end in the main area.
#include "tests/game/jackpot/BonusRig.h"

#include <random>

namespace {

void randomBlock(std::mt19937& rnd, uint8_t* b) {
    for (uint32_t i = 0; i < 32; ++i) b[i] = uint8_t(rnd());
    // Small values too, where the rules change.
    if (rnd() % 2) {
        for (uint32_t w = 0; w < 8; ++w) {
            const uint32_t v = rnd() % 20;
            std::memcpy(b + 4 * w, &v, 4);
        }
    }
}

TEST(BonusBlockMutation, EveryBlockIsReadIntoAPlayableGame) {
    std::mt19937 rnd(2081);
    for (int n = 0; n < 3000; ++n) {
        uint8_t block[59] = {};
        randomBlock(rnd, block);
        std::unique_ptr<cQdUnitSubAreaJpBonus> g(cQdUnitSubAreaJpBonus::createFromBackup(block, 3));
        ASSERT_NE(g, nullptr);
        EXPECT_GE(g->mLevel, 1);
        EXPECT_LE(g->mLevel, 3);
        EXPECT_LE(g->mPlaysDone, 6u);
        EXPECT_LE(g->mTotalMedals, cQdUnitSubAreaJpBonus::wheelMedals(g->mLevel));
        EXPECT_LE(g->mStepGain0, 16u);
        EXPECT_LE(g->mStepGain1, 16u);
        EXPECT_LE(g->mRecordedStart0, 17u);
        EXPECT_LE(g->mRecordedStart1, 17u);
        uint8_t again[59] = {};
        g->saveState(again);
        std::unique_ptr<cQdUnitSubAreaJpBonus> h(cQdUnitSubAreaJpBonus::createFromBackup(again, 3));
        EXPECT_EQ(h->mTotalMedals, g->mTotalMedals);
        EXPECT_EQ(h->mLevel, g->mLevel);
    }
}

TEST(BonusBlockMutation, GamesResumedFromRandomBlocksEnd) {
    std::mt19937 rnd(81);
    for (int n = 0; n < 6; ++n) {
        uint8_t block[59] = {};
        randomBlock(rnd, block);
        const uint8_t level = n % 2 ? 7 : 3;
        SCOPED_TRACE(testing::Message() << "game " << n << " resumed at level " << int(level));
        bonusrig::Bonus b(1, {1, 2, 3, 4, 5, 6});
        b.enter(block, level);
        ASSERT_TRUE(b.runToMain());
        EXPECT_LE(b.cab.sat().mKeys[3][0], 16);
        EXPECT_LE(b.cab.sat().mKeys[3][1], 16);
        EXPECT_LE(b.cab.sat().mCredit[3], b.credit0 + 93);
    }
}

} // namespace
