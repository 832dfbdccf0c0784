// Resume blocks and area bytes as a damaged SRAM may hand them back:
// thousands of random blocks read into sub-areas, every area byte, and
// whole parties resumed from random records. Nothing reads out of bounds,
// every value is taken as one the game can have, no block pays more than
// the largest bonus, and every party ends.
#include "tests/game/party/PartyRig.h"

#include "game/jackpot/cQdAreaJackpot.h"

#include <algorithm>
#include <random>

namespace {

using partyrig::Game;
using partyrig::Party;

// Bytes with the edges a counter can have more often than by chance.
std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> b(n);
    for (uint8_t& v : b) {
        const uint32_t r = rng();
        v = r % 4 == 0 ? uint8_t(0) : r % 4 == 1 ? uint8_t(0xFF) : uint8_t(r >> 8);
    }
    return b;
}

TEST(PartyMutation, RandomJumpBlocksReadAsProgressZeroToTwoAndKeepTheirCounts) {
    std::mt19937 rng(79);
    for (int i = 0; i < 3000; ++i) {
        const std::vector<uint8_t> bytes = randomBytes(rng, QdPtJmpResumeBlock::kSize);
        cQdUnitSubAreaPtJmp* sub = cQdUnitSubAreaPtJmp::createFromBackup(bytes.data(), i % 4);
        ASSERT_NE(sub, nullptr);
        const QdPtJmpResumeBlock stored = QdPtJmpResumeBlock::read(bytes.data());
        ASSERT_GE(sub->mProgress, 0);
        ASSERT_LE(sub->mProgress, 2);
        if (stored.progress >= 0 && stored.progress <= 2) {
            EXPECT_EQ(sub->mProgress, stored.progress);
        }
        uint8_t out[QdPtJmpResumeBlock::kSize];
        sub->saveState(out);
        EXPECT_EQ(std::memcmp(out + 4, bytes.data() + 4, 20), 0);
        EXPECT_EQ(out[24], bytes[24] ? bytes[24] : 1);   // a new block is marked initialised
        delete sub;
    }
}

TEST(PartyMutation, RandomShootingBlocksNeverHoldMoreBonusThanTheirGrade) {
    std::mt19937 rng(80);
    for (int i = 0; i < 3000; ++i) {
        const std::vector<uint8_t> bytes = randomBytes(rng, QdPtStgResumeBlock::kSize);
        cQdUnitSubAreaPtStg* sub = cQdUnitSubAreaPtStg::createWithParams(bytes.data(), i % 4);
        ASSERT_NE(sub, nullptr);
        const QdPtStgResumeBlock stored = QdPtStgResumeBlock::read(bytes.data());
        ASSERT_LE(sub->mGameMode, 2u);
        if (stored.gameMode <= 2) EXPECT_EQ(sub->mGameMode, stored.gameMode);
        else EXPECT_EQ(sub->mGameMode, 0u);   // no host runs: the party's
        ASSERT_GE(sub->mProgress, 0);
        ASSERT_LE(sub->mProgress, 2);
        ASSERT_LE(sub->mBonusGrade, 2);
        ASSERT_LE(sub->mPendingBonus, 10 - 5 * sub->mBonusGrade);
        if (stored.bonusGrade > 2) {
            EXPECT_EQ(sub->mBonusGrade, 2);
        }
        // The reserved bytes are left as they were.
        std::vector<uint8_t> out = bytes;
        sub->saveState(out.data());
        EXPECT_EQ(out[17], bytes[17]);
        EXPECT_EQ(out[23], bytes[23]);
        delete sub;
    }
}

TEST(PartyMutation, EveryAreaByteReadsAsAFreshFlagOfZeroToTwo) {
    cQdAreaPtJump jump;
    for (uint32_t v = 0; v < 256; ++v) {
        const uint8_t b = uint8_t(v);
        jump.restoreState(&b);
        EXPECT_EQ(jump.mFresh, v <= 2 ? v : 2u) << v;
    }
}

// The mode a block names is the running host's; a jackpot game resumed
// after its end pays the pending bonus at once, at most its grade's.
TEST(PartyMutation, AStoredModeIsTheHostsAndAResumedJackpotGamePaysAtMostTheGradesBonus) {
    struct Host {
        KxDTI* area;
        uint32_t code;
        uint32_t mode;
    } hosts[] = {{&cQdAreaPtShooting::DTI, 5, 0}, {&cQdAreaJackpot::DTI, 2, 1}, {&cQdAreaJackpotBonus::DTI, 3, 2}};
    for (const Host& h : hosts) {
        SCOPED_TRACE(h.code);
        Party p(partyrig::SHOOTING);
        p.seat(1, 5);
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        ASSERT_TRUE(pushAreaRecord(resume));
        p.rig.enter(h.area, h.code);
        ASSERT_EQ(cQdUnitSubAreaPtStg::hostMode(), int32_t(h.mode));
        struct Block {
            uint32_t mode;
            uint8_t grade;
            uint16_t pending;
        } blocks[] = {{0, 0, 10}, {1, 1, 500}, {2, 0, 65535}, {7, 2, 9}, {0xFFFFFFFFu, 9, 10}};
        for (const Block& b : blocks) {
            SCOPED_TRACE(testing::Message() << "mode " << b.mode << ", grade " << int(b.grade));
            QdPtStgResumeBlock block;
            block.gameMode = b.mode;
            block.progress = 1;
            block.bonusGrade = b.grade;
            block.pendingBonus = b.pending;
            block.initialised = 1;
            uint8_t bytes[QdPtStgResumeBlock::kSize] = {};
            block.write(bytes);
            cQdUnitSubAreaPtStg* sub = cQdUnitSubAreaPtStg::createWithParams(bytes, 1);
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(sub->mGameMode, h.mode);
            const uint32_t grade = b.grade <= 2 ? b.grade : 2;
            EXPECT_EQ(sub->mBonusGrade, grade);
            EXPECT_EQ(sub->mPendingBonus, std::min<uint32_t>(b.pending, 10 - 5 * grade));
            if (h.mode == 1) {
                const uint16_t credit = p.cab.sat().mCredit[1];
                sub->mCommand.mNumber = cQdUnitSubAreaPtStg::CMD_GAME;
                sub->runMain();
                EXPECT_EQ(p.cab.sat().mCredit[1], credit + std::min<uint32_t>(b.pending, 10 - 5 * grade));
                EXPECT_EQ(sub->mPendingBonus, 0);
            }
            delete sub;
        }
    }
}

// Whole parties resumed from records that hold random blocks (of the right
// code) and a random area byte, with random seats.
void resumeFromRandomRecords(Game g, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Party p(g);
        uint16_t before[4];
        for (uint32_t s = 0; s < 4; ++s) {
            if (rng() % 3) p.seat(s, uint16_t(rng() % 15));
            before[s] = p.cab.sat().mCredit[s];
        }
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        ASSERT_TRUE(pushAreaRecord(resume));
        setAreaRecordCode(resume, partyrig::codeOf(g));
        uint8_t* r = currentAreaRecord(resume);
        r[qdresume::kAreaCreated] = 1;
        r[qdresume::kAreaState] = uint8_t(rng());
        const uint32_t code = g == partyrig::JUMP ? cQdAreaPtJump::kStationCode : cQdAreaPtShooting::kStationCode;
        for (uint32_t s = 0; s < 4; ++s) {
            uint8_t* b = stationBlock(r, s);
            std::memcpy(b + qdresume::kBlockCode, &code, 4);
            b[qdresume::kBlockCreated] = 1;
            const std::vector<uint8_t> state = randomBytes(rng, qdresume::kBlockStateSize);
            std::memcpy(b + qdresume::kBlockState, state.data(), state.size());
        }
        p.rig.enter(partyrig::areaOf(g), 0);
        ASSERT_TRUE(p.runToMain(4000));
        for (uint32_t s = 0; s < 4; ++s) {
            EXPECT_LE(p.loggedPlays(s), 1u) << s;
            // A block pays at most the largest bonus; the jump's models paid nothing.
            EXPECT_LE(p.cab.sat().mCredit[s], before[s] + (g == partyrig::SHOOTING ? 10 : 0)) << s;
        }
    }
}

TEST(PartyMutation, JumpPartiesResumedFromRandomRecordsEnd) { resumeFromRandomRecords(partyrig::JUMP, 81); }
TEST(PartyMutation, ShootingPartiesResumedFromRandomRecordsEnd) { resumeFromRandomRecords(partyrig::SHOOTING, 82); }

} // namespace
