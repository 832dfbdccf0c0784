// Resume records whose reel blocks hold random bytes, as a card image that
// passes its checks can bring them (the loader hands a valid image's bytes
// on as they are): each main area started on one runs its reel games for a
// hundred frames, with random results handed to the idle ones, and
// thousands of records alone are restored, stored and
// shown by the window's pictures. Under the sanitizers nothing reads or
// writes out of bounds, and every reel stands on a row of its strip.
#include "engine/collision/KxRandom.h"
#include "game/hardware/QdResumeRecord.h"
#include "tests/game/reel/ReelRig.h"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using reelrig::ReelRig;

TEST(ReelMutation, RandomReelBlocksRunAHundredFramesInBounds) {
    ReelRig r;
    mainrig::MainRig& rig = r.rig;
    ASSERT_TRUE(rig.play());
    KxRandom random(0x5EED);
    // Flows the record keeps, and the bytes a mutation favours.
    const int32_t flows[] = {-2, 149, -1, 0, 168, 174};
    // Each image starts four games with their thirty-odd units: a hundred
    // images keep the test seconds long; the records alone go through
    // thousands below.
    const int kImages = 100, kFrames = 100;
    // What a cut leaves: the cabinet's own units, the same after every boot.
    auto liveUnits = [&] {
        uint32_t n = 0;
        for (uint32_t l = 0; l < rig.cab.units.getLineCount(); ++l)
            n += rig.cab.units.getLineUnitCount(rig.cab.units.getMoveLine(l));
        return n;
    };
    uint32_t afterCut = 0;
    for (int image = 0; image < kImages; ++image) {
        SCOPED_TRACE(image);
        r.powerCut();
        if (image == 0) afterCut = liveUnits();
        ASSERT_EQ(liveUnits(), afterCut) << "units of the last boot still move";
        uint8_t* record = currentAreaRecord(gameResumeRecord());
        ASSERT_NE(record, nullptr);
        setAreaRecordCode(gameResumeRecord(), 1);
        for (uint32_t s = 0; s < 4; ++s) {
            uint8_t* block = stationBlock(record, s);
            const uint32_t code = random.next() % 4 == 0 ? 3 : 1;
            std::memcpy(block + qdresume::kBlockCode, &code, 4);
            block[qdresume::kBlockCreated] = 1;
            uint8_t* state = block + qdresume::kBlockState;
            for (uint32_t i = 0; i < qdresume::kBlockStateSize; ++i) state[i] = uint8_t(random.next());
            // Half the records hold a flow the game keeps, the rest any word.
            if (random.next() % 2) {
                const int32_t f = flows[random.next() % std::size(flows)];
                std::memcpy(state + 4, &f, 4);
            }
        }
        rig.enter(&cQdAreaMain::DTI, 0);
        // Idle games are handed a result of random words as well.
        rig.frames(10);
        for (uint32_t s = 0; s < 4; ++s) {
            cQdUnitSubAreaReel* reel = r.reel(s);
            if (!reel || reel->m_iFlowNo != cQdUnitSubAreaReel::kFlowIdle) continue;
            QdGameResult g;
            auto* bytes = reinterpret_cast<uint8_t*>(&g);
            for (size_t i = 0; i < sizeof g; ++i) bytes[i] = uint8_t(random.next());
            // Mostly kinds the payout decision gives, sometimes any word.
            if (random.next() % 4) {
                const int32_t kind = int32_t(random.next() % 16);
                std::memcpy(bytes, &kind, 4);
            }
            for (uint32_t b = random.next() % 6; b > 0; --b) reel->raiseBet();
            reel->applyGameResult(g, random.next() & 1);
        }
        rig.frames(kFrames);
        for (uint32_t s = 0; s < 4; ++s) EXPECT_LE(rig.cab.sat().mCredit[s], 10998);
        for (uint32_t s = 0; s < 4; ++s) {
            const cQdUnitSubAreaReel* reel = r.reel(s);
            if (!reel) continue;   // a game that ended makes its next one
            for (int32_t k = 0; k < 3; ++k) {
                EXPECT_GE(reel->m_iReelPos[k], 0);
                EXPECT_LT(reel->m_iReelPos[k], cQdUnitSubAreaReel::kStripRows);
            }
        }
        if (HasFailure()) break;
    }
}

TEST(ReelMutation, ThousandsOfRandomRecordsAreRestoredStoredAndShownInBounds) {
    KxRandom random(0xBEE5);
    primtest::Recorder rec;
    for (int n = 0; n < 5000; ++n) {
        SCOPED_TRACE(n);
        uint8_t state[cQdUnitSubAreaReel::kStateSize];
        for (uint8_t& b : state) b = uint8_t(random.next());
        const int32_t station = int32_t(random.next() % 6) - 1;   // -1 and 4 too
        cQdUnitSubAreaReel reel(station, state);
        reel.m_bVariant = uint8_t(random.next() & 1);
        qdUnitReelPicture pictures[cQdUnitSubAreaReel::kRows][cQdUnitSubAreaReel::kReels];
        for (int32_t j = 0; j < cQdUnitSubAreaReel::kRows; ++j)
            for (int32_t k = 0; k < cQdUnitSubAreaReel::kReels; ++k) reel.m_pReelPic[j][k] = &pictures[j][k];
        reel.m_fSizeX = reel.m_fScale * 152.0f;
        reel.m_fSizeY = reel.m_fScale * 144.0f;
        for (float& scroll : reel.m_fReelScroll) scroll = reel.m_fSizeY / 2;
        reel.layoutReelPictures();
        for (auto& row : pictures)
            for (qdUnitReelPicture& p : row) {
                ASSERT_GE(p.m_iPictureNo, 0);
                ASSERT_LT(p.m_iPictureNo, qdUnitReelPicture::kSymbols);
                p.draw(&rec.context);
            }
        EXPECT_EQ(rec.quads().size(), 15u);
        rec.restart();
        uint8_t out[cQdUnitSubAreaReel::kStateSize];
        reel.packResume();
        reel.saveState(out);
        for (int32_t k = 0; k < 3; ++k) {
            ASSERT_GE(reel.m_iReelPos[k], 0);
            ASSERT_LT(reel.m_iReelPos[k], cQdUnitSubAreaReel::kStripRows);
            EXPECT_EQ(out[k], uint8_t(reel.m_iReelPos[k]));
        }
        EXPECT_GE(reel.usableEggKind(), -1);
        EXPECT_LE(reel.usableEggKind(), 9);
        for (int32_t k = 0; k < 3; ++k) EXPECT_TRUE(reel.usableReelShift(k) >= -1 && (reel.usableReelShift(k) <= 1 || reel.usableReelShift(k) == 10));
        for (auto& row : reel.m_pReelPic)
            for (qdUnitReelPicture*& p : row) p = nullptr;
    }
}

} // namespace
