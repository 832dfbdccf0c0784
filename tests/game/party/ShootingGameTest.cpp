// The shooting game's spawner, rewards and medals against the values of
// shooting_golden.py, written from the rules alone: every second of every
// table in virtual time (with the repeat period, and with a station whose
// clock runs past its table), each reward's flight and number place, and
// the medal values the enemies draw when they start.
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxRandom.h"
#include "game/party/shooting/cQdModelPtStgBlockCtrl.h"
#include "game/party/shooting/cQdModelPtStgBolter.h"
#include "game/party/shooting/cQdModelPtStgDekagrumb.h"
#include "game/party/shooting/cQdModelPtStgFuzebo.h"
#include "game/party/shooting/cQdModelPtStgGrumb.h"
#include "game/party/shooting/cQdModelPtStgPlotto.h"
#include "game/party/shooting/cQdModelPtStgTarpo.h"
#include "game/party/shooting/cQdModelPtStgVellu.h"
#include "game/party/shooting/cQdUnitPtStgEnemyCtrl.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

#include "tests/game/party/shooting_golden.inc"
#include "tests/game/party/shooting_enemy_golden.inc"

// The record kind of a spawned unit, as the script numbers them.
int stgRecordKind(cUnit* u) {
    // A unit of none of these classes gives -1. The golden kinds are used further down as indexes
    // into a nine-entry array, so they are never negative, and an unknown unit shows up as a
    // failed kind comparison.
    if (kxCast<cQdModelPtStgGrumb>(u)) return 0;
    if (kxCast<cQdModelPtStgDekagrumb>(u)) return 1;
    if (kxCast<cQdModelPtStgPlotto>(u)) return 2;
    if (kxCast<cQdModelPtStgTarpo>(u)) return 3;
    if (kxCast<cQdModelPtStgFuzebo>(u)) return 4;
    if (kxCast<cQdModelPtStgVellu>(u)) return 5;
    // One class covers two kinds, so the cast alone is not enough and mGiant decides between 8 and
    // 7. No branch returns 6.
    if (auto* b = kxCast<cQdModelPtStgBolter>(u)) return b->mGiant ? 8 : 7;
    return -1;
}

// A sub-area of the mode outside any area: the units it is given stay in
// its lists, and go with it.
struct StgLoneSub {
    cQdUnitSubAreaPtStg* sub;
    // Only the game mode is filled in; the rest of the resume block keeps what its own
    // construction gives it.
    StgLoneSub(int32_t station, uint32_t mode) {
        QdPtStgResumeBlock b;
        b.gameMode = mode;
        sub = new cQdUnitSubAreaPtStg(station, b);
    }
    ~StgLoneSub() {
        // Both lists are emptied before the sub-area is deleted, so its destructor finds no
        // pointers to units already freed. Each unit here goes through delete, so it must come
        // from new and stand in only one of the two lists; units on a test's stack must not be in
        // them.
        for (KxArray* list : {&sub->mTrackedUnits, &sub->mOwnedUnits}) {
            for (uint32_t i = 0; i < list->getLength(); ++i) delete static_cast<cUnit*>(list->getElement(i));
            list->setLength(0);
        }
        delete sub;
    }
};

// The block field by game mode: forty blocks in four rows, the two pipes
// (none in mode 2) each showing one part of the pipe model, and the boxes
// of the floors and pipes at the field's centre.
TEST(ShootingField, TheBlockFieldPlacesItsBlocksPipesAndBoxes) {
    // Mode 0 stands for the field with pipes and mode 2 for the one without; mode 1 is not run
    // here.
    for (uint32_t mode : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        StgLoneSub lone(1, mode);
        const float x0 = lone.sub->getFieldCentreX();
        cQdModelPtStgBlockCtrl ctrl(1);
        // The sub-area and the position are set by hand before start(), because there is no area
        // here to do it. Every expected x below is measured from this same centre x0.
        ctrl.mSubArea = lone.sub;
        ctrl.mPos = {x0, 0.0f, 0.0f, 0.0f};
        ctrl.start();
        ctrl.move();
        // Rows 0 and 1 are the upper and lower row on the left, rows 2 and 3 those on the right.
        // With a step of 16.5 the tenth block on the left stands at -220 + 9 * 16.5 = -71.5 and
        // the tenth on the right at 76 + 148.5 = 224.5.
        const float rowX[4] = {-220.0f, -220.0f, 76.0f, 76.0f}, rowY[4] = {170.0f, 90.0f, 170.0f, 90.0f};
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t i = 0; i < 10; ++i) {
                const cQdModelPtStgBlock* b = ctrl.mBlocks[r][i];
                ASSERT_NE(b, nullptr);
                EXPECT_FLOAT_EQ(b->mPos.x, x0 + rowX[r] + 16.5f * float(i));
                EXPECT_FLOAT_EQ(b->mPos.y, rowY[r]);
            }
        const bool pipes = mode != 2;
        EXPECT_EQ(ctrl.boxCount(), pipes ? 6u : 4u);
        for (uint32_t side = 0; side < 2; ++side) {
            // The pointer must be null exactly when the mode has no pipes. The ASSERT stops the
            // test on a mismatch, and the continue then skips the null pipes of mode 2.
            const cqdModelPtStgDokan* p = ctrl.mPipes[side];
            ASSERT_EQ(p != nullptr, pipes);
            if (!p) continue;
            EXPECT_FLOAT_EQ(p->mPos.x, x0 + (side == 0 ? -169.0f : 170.0f));
            EXPECT_FLOAT_EQ(p->mPos.z, 690.0f);
            EXPECT_EQ(p->getPartsDisp(0), side == 1);
            EXPECT_EQ(p->getPartsDisp(1), side == 0);
        }
        // The floors' boxes, and the pipes' where the sub-area says they stand.
        const float boxes[6][4] = {{x0 - 228, 502.0f / 3, x0 - 68, 178}, {x0 - 228, 262.0f / 3, x0 - 68, 98},
                                   {x0 + 68, 502.0f / 3, x0 + 228, 178}, {x0 + 68, 262.0f / 3, x0 + 228, 98},
                                   {x0 - 169, 12, x0 - 122, 27},         {x0 + 123, 12, x0 + 170, 27}};
        // Each row of the table is min x, min y, max x, max y. Boxes 0 to 3 are the floors and 4
        // and 5 the pipes, so in mode 2, where boxCount() is 4, the last two pointers must be
        // null.
        for (uint32_t i = 0; i < 6; ++i) {
            ASSERT_EQ(ctrl.mBoxes[i] != nullptr, i < ctrl.boxCount()) << "box " << i;
            if (!ctrl.mBoxes[i]) continue;
            const aabb& a = ctrl.mBoxes[i]->mAABB;
            EXPECT_NEAR(a.minpos.x, boxes[i][0], 1e-3f) << "box " << i;
            EXPECT_NEAR(a.minpos.y, boxes[i][1], 1e-3f) << "box " << i;
            EXPECT_NEAR(a.maxpos.x, boxes[i][2], 1e-3f) << "box " << i;
            EXPECT_NEAR(a.maxpos.y, boxes[i][3], 1e-3f) << "box " << i;
        }
        // The sub-area is given the control only for these two calls. They run in mode 2 as well,
        // so the corners must come out the same when no pipes were made.
        lone.sub->mpBlockCtrl = &ctrl;
        EXPECT_FLOAT_EQ(lone.sub->getPipeMaxCorner(0).x, x0 - 122.0f);
        EXPECT_FLOAT_EQ(lone.sub->getPipeMinCorner(1).x, x0 + 123.0f);
        // The control is a local declared after the sub-area's holder and is destroyed first;
        // without this line the sub-area would be left pointing at a dead object.
        lone.sub->mpBlockCtrl = nullptr;
    }
}

// Each golden run gets its own sub-area and spawner, is stepped frame by frame without a real
// clock, and has the units that appear in mOwnedUnits recorded in order. That list is then
// compared with the script's row by row.
TEST(ShootingSpawner, EveryTableRunInVirtualTimeSpawnsWhatTheScriptSays) {
    const KxRandom saved = gRandom;
    for (const StgSpawnRun& run : kStgSpawnRuns) {
        SCOPED_TRACE(testing::Message() << "mode " << run.mode << ", pattern " << run.pattern << ", station "
                                        << run.station << (run.forcedOut ? ", forced out" : ""));
        const uint32_t mode = uint32_t(run.mode);
        StgLoneSub lone(run.station, mode);
        cQdUnitSubAreaPtStg* sub = lone.sub;
        cQdUnitPtStgEnemyCtrl ctrl(run.station, run.pattern);
        ctrl.mSubArea = sub;
        ctrl.mLastSecond = mode == 0 ? 60 : 54;
        ctrl.mCentreX = sub->getFieldCentreX();
        ctrl.start();
        // The seed is set after start(), so nothing drawn there can shift the sequence; the
        // script's draws begin with the first row spawned.
        gRandom = KxRandom(run.seed);
        std::vector<StgSpawnRecord> got;
        // Index of the first unit in mOwnedUnits not yet recorded. It only moves forward, so the
        // list must grow at its end and lose nothing during a run.
        uint32_t seen = 0;
        for (int f = 1; f <= run.frames; ++f) {
            // Frames count from 1 at thirty a second, so frame 29 is still second 0 and frame 30
            // gives exactly 1.0. The row call below is therefore repeated for many frames with the
            // same second, and nothing in this loop filters the repeats.
            const float elapsed = float(f) / 30.0f;
            const uint32_t second = cQdUnitPtStgEnemyCtrl::rowIndex(elapsed, sub->mRepeat != 0, mode);
            ASSERT_LT(second, cQdUnitPtStgEnemyCtrl::rowLength(mode)) << "frame " << f;
            if (mode == 0) ctrl.spawnRowParty(second);
            else if (mode == 1) ctrl.spawnRowJackpot(second);
            else ctrl.spawnRowJackpotBonus(second);
            // The sub-area's rule of the repeat flag; a forced-out station never sets it.
            if (!run.forcedOut && !sub->mRepeat && uint32_t(elapsed) >= cQdUnitPtStgEnemyCtrl::period(mode)) sub->mRepeat = 1;
            // A repeat flag raised just above came after this frame's spawn, so it first affects
            // the row index of the next frame.
            for (; seen < sub->mOwnedUnits.getLength(); ++seen) {
                auto* e = static_cast<cQdModelPtStgEnemy*>(sub->mOwnedUnits.getElement(seen));
                const auto* b = kxCast<cQdModelPtStgBolter>(e);
                // The last field holds the sound delay for a Bolter and 0 for any other kind; it
                // is compared with the script's serial.
                got.push_back({int(second), stgRecordKind(e), e->mPos.x, int(e->mPos.y), e->mDirection,
                               b ? int(b->mSoundDelay) : 0});
                EXPECT_EQ(e->mPos.z, b ? 560.0f : e->mKind == cQdModelPtStgEnemy::VELLU ? 660.0f : 300.0f);
            }
        }
        // The counts must agree before the loop, which uses an index into got to read run.spawns
        // as well.
        ASSERT_EQ(got.size(), run.spawns.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "spawn " << i << " at second " << run.spawns[i].second);
            EXPECT_EQ(got[i].second, run.spawns[i].second);
            EXPECT_EQ(got[i].kind, run.spawns[i].kind);
            EXPECT_EQ(got[i].x, run.spawns[i].x);
            EXPECT_EQ(got[i].y, run.spawns[i].y);
            EXPECT_EQ(got[i].direction, run.spawns[i].direction);
            EXPECT_EQ(got[i].serial, run.spawns[i].serial);
        }
        // The spawn counters count what came.
        uint32_t byKind[9] = {};
        // The tally is taken from the script's rows and not from the recorded units, so the
        // counters are checked independently of the loop above. Kind 1 is tallied but not compared
        // with a counter here.
        for (const StgSpawnRecord& r : run.spawns) ++byKind[r.kind];
        using S = cQdUnitSubAreaPtStg;
        EXPECT_EQ(sub->mEventCounters[S::CNT_SPAWN_GRUMB], byKind[0]);
        EXPECT_EQ(sub->mEventCounters[S::CNT_SPAWN_TARPO], byKind[3]);
        EXPECT_EQ(sub->mEventCounters[S::CNT_SPAWN_PLOTTO], byKind[2]);
        EXPECT_EQ(sub->mEventCounters[S::CNT_SPAWN_FUZEBO], byKind[4]);
        EXPECT_EQ(sub->mEventCounters[S::CNT_SPAWN_VELLU], byKind[5]);
        EXPECT_EQ(sub->mEventCounters[S::CNT_SPAWN_BOLTER], byKind[7]);
        EXPECT_EQ(sub->mEventCounters[S::CNT_SPAWN_BIG_BOLTER], byKind[8]);
    }
    gRandom = saved;
}

// Past the row, with or without the repeat flag, the index stays inside.
TEST(ShootingSpawner, TheRowIndexNeverLeavesItsRow) {
    for (uint32_t mode = 0; mode < 3; ++mode)
        for (bool repeat : {false, true})
            for (float t : {0.0f, 0.5f, 38.99f, 39.0f, 52.9f, 53.0f, 58.99f, 59.0f, 59.5f, 60.0f, 61.0f, 200.0f, 1e6f}) {
                const uint32_t i = cQdUnitPtStgEnemyCtrl::rowIndex(t, repeat, mode);
                EXPECT_LT(i, cQdUnitPtStgEnemyCtrl::rowLength(mode)) << "mode " << mode << ", t " << t;
                // The conversion cuts off the fraction, so 38.99 counts as second 38. Within the
                // first period the index must be that second with or without the repeat flag;
                // later only the upper bound is checked.
                if (uint32_t(t) < cQdUnitPtStgEnemyCtrl::period(mode)) {
                    EXPECT_EQ(i, uint32_t(t));
                }
            }
}

TEST(ShootingRewards, AFlightReachesItsCornerInEighteenFramesAndPlacesItsNumber) {
    for (const StgFlight& f : kStgFlights) {
        SCOPED_TRACE(testing::Message() << "station " << f.station << ", medals " << f.medals << ", from (" << f.sx
                                        << ", " << f.sy << "), dt " << f.dt);
        cQdUnitPtStgGetItem item(f.station);
        // A reward of zero medals is the other sort, a gauge point, and its mGuiX and mGuiY are
        // not compared below.
        item.mMedals = f.medals ? 3 : 0;
        item.mStartX = f.sx;
        item.mStartY = f.sy;
        item.mPaid = 1;   // nothing to pay outside a game
        item.mDeltaTime = f.dt;
        item.start();
        item.move();   // the start of the flight
        EXPECT_EQ(item.mState, int32_t(cQdUnitPtStgGetItem::FLYING));
        if (f.medals) {
            EXPECT_EQ(item.mGuiX, f.gx);
            EXPECT_EQ(item.mGuiY, f.gy);
        }
        // The golden path stores x and y in turn, so eighteen frames are 36 values.
        const size_t frames = f.xy.size() / 2;
        for (size_t i = 0; i < frames; ++i) {
            // Read before the move, so the flag must still be 0 ahead of the last step and turn 1
            // within it. One frame more or less in the flight fails here or at the state check
            // after the loop.
            EXPECT_EQ(item.mDone, 0u) << "frame " << i;
            item.move();
            // The comparison is exact, so even a reordering of the float arithmetic in the flight
            // may break it.
            EXPECT_EQ(item.mFlyPos.x, f.xy[2 * i]) << "frame " << i;
            EXPECT_EQ(item.mFlyPos.y, f.xy[2 * i + 1]) << "frame " << i;
        }
        EXPECT_EQ(item.mState, int32_t(cQdUnitPtStgGetItem::DONE));
        EXPECT_EQ(item.mDone, 1u);
        // Arrival raises the request even though mPaid was already 1, and sync() is what clears
        // it.
        EXPECT_EQ(item.mPayRequest, 1u);
        item.sync();
        EXPECT_EQ(item.mPayRequest, 0u);
    }
}

// Levels 1 and 3 (a low-bet station): the sub-area outside an area has no
// centre to give the others.
TEST(ShootingMedals, TheEnemiesDrawTheirValuesWhenTheyStart) {
    const KxRandom saved = gRandom;
    for (const StgMedalRow& r : kStgMedalRows) {
        if (r.level != 1 && r.level != 3) continue;
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", level " << r.level << ", seed " << r.seed);
        StgLoneSub lone(0, uint32_t(r.mode));
        // This flag selects level 3 over level 1, and it has to be set before the enemies start,
        // since that is when they draw.
        lone.sub->mLowBet = r.level == 3 ? 1 : 0;
        // One seed serves all three enemies, which draw from the same sequence in the order bomb,
        // big, bolter. Swapping their start() calls would change the values.
        gRandom = KxRandom(r.seed);
        cQdModelPtStgFuzebo bomb(0, 1);
        bomb.mSubArea = lone.sub;
        bomb.start();
        EXPECT_EQ(bomb.mMedalValue, r.fuzebo);
        cQdModelPtStgDekagrumb big(0, 1);
        big.mSubArea = lone.sub;
        big.start();
        // Three values for the first hits and one for the last match the four hit points checked
        // below.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(big.mHitMedalValue[i], r.hit[i]) << "hit " << i;
        EXPECT_EQ(big.mFinalMedalValue, r.last);
        cQdModelPtStgBolter bolter(0, 1);
        bolter.mSubArea = lone.sub;
        bolter.start();
        EXPECT_EQ(bolter.mMedalValue, r.bolter);
        EXPECT_EQ(big.mHitPoint, 4);
        EXPECT_EQ(bomb.mHitPoint, 1000);
        // These enemies live on the stack, so they are ended with kill() and not deleted, while
        // the sub-area they point to still exists.
        for (cQdModelPtStgEnemy* e : {static_cast<cQdModelPtStgEnemy*>(&bomb), static_cast<cQdModelPtStgEnemy*>(&big),
                                      static_cast<cQdModelPtStgEnemy*>(&bolter)})
            e->kill();
    }
    gRandom = saved;
}

// Every draw 0-99 at every level and mode, for the small mushroom, the
// shelled and the winged walker and the plant: at level 0 the mushroom's
// is always 0, one gauge point.
TEST(ShootingMedals, TheWalkersTablesGiveTheScriptsValueForEveryDraw) {
    const struct {
        int32_t kind;
        // Points to the first level's block, so the indexes run level, then mode, then draw.
        const int8_t (*values)[3][100];
    } kinds[] = {{cQdModelPtStgEnemy::GRUMB, kStgGrumbValues},
                 {cQdModelPtStgEnemy::TARPO, kStgTarpoValues},
                 {cQdModelPtStgEnemy::PLOTTO, kStgPlottoValues},
                 {cQdModelPtStgEnemy::VELLU, kStgVelluValues}};
    // The draw is passed in as an argument, so the global generator is not touched and all 4 * 4 *
    // 3 * 100 = 4800 cases can be compared.
    for (const auto& k : kinds)
        for (uint32_t level = 0; level < 4; ++level)
            for (uint32_t mode = 0; mode < 3; ++mode)
                for (uint32_t draw = 0; draw < 100; ++draw)
                    EXPECT_EQ(cQdUnitSubAreaPtStg::tableValue(uint32_t(k.kind), 0, level, mode, draw),
                              k.values[level][mode][draw])
                        << "kind " << k.kind << ", level " << level << ", mode " << mode << ", draw " << draw;
}

TEST(ShootingMedals, TheSmallMushroomDrawsItsValueOnceWhenItStarts) {
    const KxRandom saved = gRandom;
    for (const StgGrumbDraw& r : kStgGrumbDraws) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", level " << r.level << ", seed " << r.seed);
        StgLoneSub lone(0, uint32_t(r.mode));
        // No row is skipped here, so the golden rows must keep to the levels a lone sub-area can
        // give, 1 and 3.
        lone.sub->mLowBet = r.level == 3 ? 1 : 0;
        gRandom = KxRandom(r.seed);
        cQdModelPtStgGrumb g(0, 2);
        g.mSubArea = lone.sub;
        g.start();
        // With a single hit point there is one value, drawn in start() right after the seed is
        // set; an extra draw before it would shift the result.
        EXPECT_EQ(g.mMedalValue, r.value);
        EXPECT_EQ(g.mHitPoint, 1);
        EXPECT_EQ(g.mState, int32_t(cQdModelPtStgEnemy::WALK));
        EXPECT_FLOAT_EQ(g.mYaw, -60.0f);
        EXPECT_NE(g.mCapsule, nullptr);
        g.kill();
    }
    gRandom = saved;
}

} // namespace
