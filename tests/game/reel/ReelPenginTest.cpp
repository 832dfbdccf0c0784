// The ice chance's penguin reel on its own: its cells and layout, the
// speeds and offsets of a spin from rest, the stop on the cell an ice shot
// touches through the collision pass, the snap of the bottom row, a
// blocked station's reel that stands and cannot be hit, and its quads.
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxPropertyList.h"
#include "game/reel/cQdUnitEffectReelPlayerShot.h"
#include "game/reel/cQdUnitReelPengin.h"
#include "tests/game/reel/ReelRig.h"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Spins a started reel until its bottom row is cell pos; false if it never comes.
bool spinTo(cQdUnitReelPengin& p, int32_t pos) {
    for (int32_t n = 0; n < 100; ++n) {
        if (p.m_iCurPos == pos) return true;
        p.move();
    }
    return false;
}

// One frame of the collision pass with an ice shot of the reel's station
// arriving at (x, y): the reel moves and registers its cells, the shot
// moves and asks for its contacts, the pass delivers them.
void shootAt(sCollision& sys, cQdUnitReelPengin& p, cQdUnitEffectReelPlayerIce& shot, float x, float y) {
    const bool right = p.m_iStation == 1 || p.m_iStation == 3;
    shot.m_vLaunch = {x - (right ? 6.0f : -6.0f), y + 3.0f, 0.0f, 0.0f};
    shot.start();
    sys.beginFrame();
    p.move();
    shot.move();
    sys.update();
}

float rowCentre(const cQdUnitReelPengin& p, int32_t cell) {
    const PrimVertexRecord* v = p.m_aCell[cell].m_aVertex;
    return (v[0].mPos[1] + v[2].mPos[1]) * 0.5f;
}

TEST(Pengin, ANewReelStandsItsFiveCellsInTheColumnOfItsSide) {
    for (int32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        cQdUnitReelPengin p(s, 7, 3);
        EXPECT_EQ(p.mDrawMode, 1u);
        const int32_t want[5] = {7, 3, 3, 7, 3};
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(p.m_aCell[i].m_iSymbol, want[i]);
        p.start();
        EXPECT_EQ(p.m_iCurPos, 0);
        EXPECT_TRUE(p.isHit());
        const float x = s % 2 ? 239.6f : -239.6f;
        for (int32_t i = 0; i < 5; ++i) {
            const PrimVertexRecord* v = p.m_aCell[i].m_aVertex;
            EXPECT_FLOAT_EQ(v[0].mPos[0], x - 30.4f);
            EXPECT_FLOAT_EQ(v[3].mPos[0], x + 30.4f);
            EXPECT_FLOAT_EQ(v[0].mPos[1], float(i) * 57.6f);
            EXPECT_FLOAT_EQ(v[3].mPos[1], float(i + 1) * 57.6f);
            EXPECT_EQ(v[0].mPos[2], -102.0f);
            EXPECT_EQ(v[0].mColor, 0xFFFFFFFFu);
            EXPECT_EQ(v[0].mHdrIntensity, 256);
            EXPECT_EQ(v[0].mTexCoordV, 1.0f);
            EXPECT_EQ(v[3].mTexCoordU, 1.0f);
            EXPECT_EQ(v[3].mTexCoordV, 0.0f);
            // The hit box, ten units inside the quad, z -5 to 5.
            ASSERT_NE(p.m_apCellBox[i], nullptr);
            const aabb& b = p.m_apCellBox[i]->mAABB;
            EXPECT_FLOAT_EQ(b.minpos.x, x - 20.4f);
            EXPECT_FLOAT_EQ(b.maxpos.y, float(i + 1) * 57.6f - 10.0f);
            EXPECT_EQ(b.minpos.z, -5.0f);
            EXPECT_EQ(b.maxpos.z, 5.0f);
            ASSERT_NE(p.m_apCellNode[i], nullptr);
        }
        EXPECT_FLOAT_EQ(p.m_aCell[4].m_aVertex[3].mPos[1], 288.0f);
    }
}

TEST(Pengin, FromRestTheSpeedClimbsToTenAndTheColumnScrollsDownARowAtATime) {
    cQdUnitReelPengin p(0, 7, 3);
    p.start();
    p.startSpin();
    const float speeds[] = {2, 4, 6, 8, 10, 10, 10, 10};
    const float offsets[] = {2, 6, 12, 20, 30, 40, 50, 2.4f};
    const int32_t pos[] = {0, 0, 0, 0, 0, 0, 0, 1};
    for (int32_t n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        p.move();
        EXPECT_FLOAT_EQ(p.m_fSpeed, speeds[n]);
        EXPECT_NEAR(p.m_fOffset, offsets[n], 1e-4f);
        EXPECT_EQ(p.m_iCurPos, pos[n]);
        // The bottom row's cell sits one offset below the base.
        EXPECT_NEAR(rowCentre(p, p.m_iCurPos), 28.8f - p.m_fOffset, 1e-4f);
    }
    EXPECT_FALSE(p.isHit());   // cell 1 shows the miss symbol
    EXPECT_EQ(p.m_bSpin, 1);
    // Position 4 wraps to 0.
    ASSERT_TRUE(spinTo(p, 4));
    ASSERT_TRUE(spinTo(p, 0));
}

// The ice shot touches cell 3 while the bottom row is cell 1: the reel
// turns on through 2 and stops the moment 3 comes down, exactly.
TEST(Pengin, AShotOnCellThreeFromPositionOneStopsTheReelWithCellThreeInTheBottomRow) {
    sCollision sys;
    cQdUnitReelPengin p(1, 7, 3);
    p.start();
    p.startSpin();
    ASSERT_TRUE(spinTo(p, 1));
    EXPECT_EQ(p.m_iStopPos, -1);
    cQdUnitEffectReelPlayerIce shot(1);
    // Cell 3 stands two rows up from the bottom after the next move.
    const float y = 2.0f * 57.6f + 28.8f - (p.m_fOffset + 10.0f);
    shootAt(sys, p, shot, 239.6f, y);
    EXPECT_EQ(p.m_iStopPos, 3);
    EXPECT_TRUE(shot.m_bEnd);
    std::vector<int32_t> seen;
    for (int32_t n = 0; n < 40 && p.m_bSpin; ++n) {
        p.move();
        if (seen.empty() || seen.back() != p.m_iCurPos) seen.push_back(p.m_iCurPos);
    }
    EXPECT_EQ(p.m_bSpin, 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(p.m_iCurPos, 3);
    EXPECT_EQ(p.m_fOffset, 0.0f);
    EXPECT_FLOAT_EQ(rowCentre(p, 3), 28.8f);
    EXPECT_TRUE(p.isHit());
    // Stopped, its cells are not registered: a second shot finds nothing.
    p.m_iStopPos = -1;
    cQdUnitEffectReelPlayerIce again(1);
    shootAt(sys, p, again, 239.6f, 2.0f * 57.6f + 28.8f);
    EXPECT_EQ(p.m_iStopPos, -1);
    EXPECT_FALSE(again.m_bEnd);
    // A new spin clears the target.
    p.m_iStopPos = 2;
    p.startSpin();
    EXPECT_EQ(p.m_iStopPos, -1);
    EXPECT_EQ(p.m_fSpeed, 0.0f);
}

// The cell already in the bottom row: the next move snaps it back to
// offset 0, unless that move advances the row; then five more rows turn.
TEST(Pengin, ATargetInTheBottomRowSnapsBackOrTurnsOnceMore) {
    for (const bool advances : {false, true}) {
        SCOPED_TRACE(advances);
        cQdUnitReelPengin p(2, 5, 9);
        p.start();
        p.startSpin();
        ASSERT_TRUE(spinTo(p, 2));
        // Offset 2.4 after a row change; 50 waits just below the next one.
        while (advances ? p.m_fOffset < 47.6f : false) p.move();
        ASSERT_EQ(p.m_iCurPos, 2);
        p.m_iStopPos = 2;
        p.move();
        if (!advances) {
            EXPECT_EQ(p.m_bSpin, 0);
            EXPECT_EQ(p.m_fOffset, 0.0f);
            continue;
        }
        EXPECT_EQ(p.m_iCurPos, 3);
        int32_t rows = 0, last = p.m_iCurPos;
        for (int32_t n = 0; n < 60 && p.m_bSpin; ++n) {
            p.move();
            if (p.m_iCurPos != last) ++rows, last = p.m_iCurPos;
        }
        EXPECT_EQ(rows, 4);   // 3 -> 4 -> 0 -> 1 -> 2: five rows with the first
        EXPECT_EQ(p.m_iCurPos, 2);
        EXPECT_EQ(p.m_fOffset, 0.0f);
    }
}

TEST(Pengin, EveryCellRecordsOneQuadWithItsSymbolsTextureAndAnUnknownSymbolNone) {
    primtest::Recorder rec;
    cQdUnitReelPengin p(0, 7, 3);
    p.start();
    p.draw(&rec.context);
    std::vector<primtest::Quad> q = rec.quads();
    ASSERT_EQ(q.size(), 5u);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(q[size_t(i)].pass, 16u);
        EXPECT_FLOAT_EQ(q[size_t(i)].v[0].mY, float(i) * 57.6f);
    }
    rec.restart();
    for (const int32_t bad : {-1, 13, 1000}) {
        p.m_aCell[1].m_iSymbol = bad;
        p.draw(&rec.context);
        EXPECT_EQ(rec.quads().size(), 4u) << bad;
        rec.restart();
    }
}

TEST(Pengin, ItsPagesAndTheRecordsUnitCarryTheDefaults) {
    cQdUnitReelPengin p;
    EXPECT_EQ(p.m_fSpeedMax, 10.0f);
    EXPECT_EQ(p.m_fTexSizeY, 57.6f);
    EXPECT_EQ(p.m_apCellNode[0], nullptr);
    EXPECT_EQ(cQdUnitReelPengin::DTI.getParent(), &cUnit::DTI);
    KxPropertyList list;
    p.createPropertyList(&list);
    for (const char* name : {"基準位置", "回転スピード最大", "回転加速度", "現在位置", "オフセット値", "TEX SIZE X", "TEX SIZE Y"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    p.kill();   // with nothing made there is nothing to release
}

// A blocked station's reel stands: no scroll, no nodes, so a shot cannot
// hit it; the target it had is kept.
TEST(PenginStage, ABlockedStationsReelStandsAndCannotBeHit) {
    reelrig::ReelRig r;
    ASSERT_TRUE(r.rig.play());
    r.rig.cab.node(1).mLevel |= 1u << 9;
    r.rig.frames(2);
    ASSERT_TRUE(r.reel(1)->m_bBlocked);
    sCollision sys;
    cQdUnitReelPengin p(1, 7, 3);
    p.start();
    p.startSpin();
    p.m_iStopPos = 4;
    // The shot's own move waits while blocked too: its request is made here.
    cQdUnitEffectReelPlayerIce shot(1);
    shot.m_vLaunch = {239.6f, 28.8f, 0.0f, 0.0f};
    shot.start();
    for (int32_t frame = 0; frame < 3; ++frame) {
        sys.beginFrame();
        p.move();
        sys.requestContact(shot.m_pNode, 4, &shot,
                           static_cast<sCollision::ContactFn>(&cQdUnitEffectReelPlayerIce::onContact), 0, 1);
        sys.update();
    }
    EXPECT_FALSE(shot.m_bEnd);
    EXPECT_EQ(p.m_fOffset, 0.0f);
    EXPECT_EQ(p.m_fSpeed, 0.0f);
    EXPECT_EQ(p.m_iStopPos, 4);
    r.rig.cab.node(1).mLevel &= ~(1u << 9);
    r.rig.frames(2);
    ASSERT_FALSE(r.reel(1)->m_bBlocked);
    p.move();
    EXPECT_EQ(p.m_fSpeed, 2.0f);
    EXPECT_EQ(p.m_iStopPos, 4);
}

} // namespace
