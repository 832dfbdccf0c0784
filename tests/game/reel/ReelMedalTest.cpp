// The reel presentations' medal counters and star flight: their flights
// against the independent script (medal_golden.py) at every frame length,
// the number display that holds the end until its animation has played,
// the plain marker, what the sub-area's spawns hand over, and kills that
// take the display and the effect along.
#include "content/JackpotLotteryContent.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/reel/cQdUnitMobReelMedal.h"
#include "game/reel/model/cQdUnitModelReelBase.h"
#include "tests/game/reel/ReelRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

#include "tests/game/reel/medal_golden.inc"

// Checks the medal counters, plain markers and star flights of the reel stations against tables of
// expected positions. Objects are driven in two ways. Some are created by hand, given their fields
// and stepped with start() and move(), so the test picks the frame length and deletes them itself;
// others are spawned by a station's sub-area and run by whole rig frames. Either way the first
// move makes the display and the effect, later ones fly, and the end clears the object's pointers,
// so the tests copy those pointers beforehand.
struct Medals : testing::Test {
    reelrig::ReelRig r;
    // Bound into r, so r has to stay declared above it: members are initialised in declaration
    // order.
    mainrig::MainRig& rig = r.rig;
    void addCounterLayout() {
        for (const auto& [path, layout] : content::jackpotBonusLayouts())
            if (path == cQdUnitMobReelMedal::kLayout) {
                // A failed ASSERT returns from this helper only; the calling test carries on
                // without the layout.
                ASSERT_TRUE(rig.screen.folder.add(path, &rGUI::DTI, content::writeGui(layout)));
            }
    }
    // The station's medal objects alive in its sub-area's owned list.
    static std::vector<cQdUnitMobReelMedal*> medalsOf(cQdUnitSubAreaReel* reel) {
        // The owned list also holds units of other types, which the cast filters out, and units
        // already killed, which the alive test drops.
        std::vector<cQdUnitMobReelMedal*> out;
        for (uint32_t i = 0; i < reel->mOwnedUnits.getLength(); ++i)
            if (auto* m = kxCast<cQdUnitMobReelMedal>(static_cast<cUnit*>(reel->mOwnedUnits.getElement(i))))
                if (isUnitAlive(m)) out.push_back(m);
        return out;
    }
    // The tolerance is absolute up to a size of 1 and relative above it: 0.0001 around 0, but
    // 0.0215 around 215.
    static bool near(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::fmax(1.0f, std::fabs(b)); }
};

TEST_F(Medals, EveryFlightFollowsTheScriptAndItsEffectIsKilledWhereTheTimeReachesEighteen) {
    ASSERT_TRUE(rig.play());
    for (const MedalFlight& c : kMedalFlights) {
        SCOPED_TRACE(testing::Message() << "station " << c.station << (c.counted ? " counted" : " plain") << " from "
                                        << c.srcX << "," << c.srcY << " dt " << c.dts[0]);
        auto* m = new cQdUnitMobReelMedal(c.station);
        m->m_iCount = c.counted ? 7 : 0;
        m->m_bFly = true;
        m->m_fSrcX = c.srcX;
        m->m_fSrcY = c.srcY;
        m->start();
        // This move only sets the flight up. The script's path[0] is therefore compared after the
        // next move, the first one with a scripted frame length.
        m->move();
        ASSERT_EQ(m->m_iPhase, cQdUnitMobReelMedal::PHASE_FLY);
        const bool station = c.station >= 0 && c.station < 4;
        // Outside the four stations there is no sub-area to hold an effect.
        EXPECT_EQ(m->m_pEffect != nullptr, station);
        // Kept apart because the last move clears m_pEffect, while the kill flag still has to be
        // read from the effect.
        uEffect* fx = m->m_pEffect;
        for (size_t n = 0; n < c.dts.size(); ++n) {
            SCOPED_TRACE(n);
            ASSERT_FALSE(m->m_bFinished);
            // No unit manager moves this object, so its frame length is set by hand before each
            // move.
            m->mDeltaTime = c.dts[n];
            m->move();
            EXPECT_TRUE(near(m->m_fPosX, c.path[n][0])) << m->m_fPosX << " vs " << c.path[n][0];
            EXPECT_TRUE(near(m->m_fPosY, c.path[n][1])) << m->m_fPosY << " vs " << c.path[n][1];
            // The last step is left out, since the effect is dropped within that move; outside the
            // four stations there was none to follow.
            if (n + 1 < c.dts.size() && fx) {
                EXPECT_EQ(m->m_pEffect, fx);
                EXPECT_EQ(fx->mPos.x, m->m_fPosX);
                EXPECT_EQ(fx->mPos.y, m->m_fPosY);
                EXPECT_EQ(fx->mPos.z, -100.0f);
            }
        }
        // Without a layout the display holds nothing: the last move ends it.
        EXPECT_TRUE(m->m_bFinished);
        EXPECT_EQ(m->m_iPhase, cQdUnitMobReelMedal::PHASE_END);
        EXPECT_EQ(m->m_pEffect, nullptr);
        if (fx) {
            EXPECT_EQ(fx->getBeFlag(), cUnit::BE_KILL);
        }
        EXPECT_EQ(m->getBeFlag(), cUnit::BE_KILL);
        // The kill only sets the flag. The object was made here with new, so it is freed here,
        // after its last check.
        delete m;
        rig.frame();
    }
}

TEST_F(Medals, TheNumberDisplayStandsAtItsScreenPlace) {
    for (const auto& d : kMedalDisplay) {
        int32_t x = -1, y = -1;
        // Columns 0 to 2 of a row are the inputs, columns 3 and 4 the expected x and y.
        cQdUnitMobReelMedal::displayPosition(int32_t(d[0]), d[1], d[2], &x, &y);
        EXPECT_EQ(x, int32_t(d[3])) << d[0] << " " << d[1] << "," << d[2];
        EXPECT_EQ(y, int32_t(d[4])) << d[0] << " " << d[1] << "," << d[2];
    }
}

// A counted win: the number plays once on the station's screen while the
// effect flies; the effect goes in the 18th frame, the object when the
// number has also played out.
TEST_F(Medals, ACountedWinShowsItsNumberUntilTheAnimationEndsAndItsEffectForEighteenFrames) {
    // With the layout loaded the number has an animation to play, so the object outlives its
    // effect. The flight test leaves the layout out and ends together with the flight.
    addCounterLayout();
    ASSERT_TRUE(rig.play());
    for (const bool fly : {true, false}) {
        SCOPED_TRACE(fly);
        cQdUnitSubAreaReel* reel = r.reel(2);
        ASSERT_NE(reel, nullptr);
        reel->spawnMedalMob(12, -12.5f, 40.25f, fly ? 1 : 0);
        std::vector<cQdUnitMobReelMedal*> ms = medalsOf(reel);
        ASSERT_EQ(ms.size(), 1u);
        // No frame has run yet, so the next checks see just what the spawn handed over.
        cQdUnitMobReelMedal* m = ms[0];
        EXPECT_EQ(m->m_iStation, 2);
        EXPECT_EQ(m->m_uPriority, 0x6020u);
        EXPECT_EQ(m->m_bFly, fly);
        rig.frame();   // start and phase 0
        cUnitGuiEx* g = m->m_pGui;
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->mpResource, nullptr);
        EXPECT_EQ(g->getDrawView(), stationBitMask(2));
        EXPECT_EQ(g->mPriority, 0x6020u);
        ASSERT_NE(g->getSlot(0), nullptr);
        EXPECT_EQ(g->getSlot(0)->mCounter[0], 12);
        EXPECT_EQ(g->mPosition.x, 908.0f);
        EXPECT_EQ(g->mPosition.y, 320.0f);
        EXPECT_EQ(m->m_pEffect != nullptr, fly);
        int32_t effectGone = -1, finished = -1, slotEnded = -1;
        for (int32_t f = 1; f <= 120 && finished < 0; ++f) {
            // Sampled before the frame, because the flag can turn while the frame runs.
            const bool endedBefore = g->getSlot(0)->mEnded;
            rig.frame();
            if (fly && effectGone < 0 && !m->m_pEffect) effectGone = f;
            // Counts only while the medal is unfinished, so the number's end has to be visible for
            // one frame before the medal ends.
            if (slotEnded < 0 && !m->m_bFinished && g->getSlot(0)->mEnded) slotEnded = f;
            if (m->m_bFinished) {
                finished = f;
                // It ends only after seeing the number's animation over.
                EXPECT_TRUE(endedBefore || slotEnded == f);
            }
        }
        EXPECT_EQ(effectGone, fly ? 18 : -1);
        // Also catches a run that never ends: finished would still be -1 after 120 frames.
        ASSERT_GT(finished, 18);
        ASSERT_GT(slotEnded, 0);
        // If the number ends in frame 40, the medal has to finish in frame 41.
        EXPECT_LE(finished - slotEnded, 1);
        EXPECT_EQ(g->getBeFlag() >= cUnit::BE_KILL || !cQdUnitModelReelBase::isOnLine(g), true);
        rig.frames(2);
    }
}

TEST_F(Medals, AMarkerFliesItsPlainEffectToItsSideAndEndsInTheEighteenthFrame) {
    ASSERT_TRUE(rig.play());
    for (int32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        cQdUnitSubAreaReel* reel = r.reel(uint32_t(s));
        ASSERT_NE(reel, nullptr);
        reel->spawnMedalMarker(10.0f, 20.0f);
        std::vector<cQdUnitMobReelMedal*> ms = medalsOf(reel);
        ASSERT_EQ(ms.size(), 1u);
        cQdUnitMobReelMedal* m = ms[0];
        EXPECT_EQ(m->m_iCount, 0);
        // A count of 0 brings the effect even without the fly flag; a counted medal without the
        // flag shows its number alone.
        EXPECT_FALSE(m->m_bFly);
        rig.frame();
        EXPECT_EQ(m->m_pGui, nullptr);
        ASSERT_NE(m->m_pEffect, nullptr);
        EXPECT_EQ(m->m_pEffect->getDrawView(), stationBitMask(s));
        // The frame above was the set-up, so 17 of the 18 flight frames have now run.
        rig.frames(17);
        EXPECT_FALSE(m->m_bFinished);
        // Stations 0 and 2 send the marker to -215, stations 1 and 3 to 215.
        const float x = s % 2 ? 215.0f : -215.0f;
        rig.frame();
        EXPECT_TRUE(m->m_bFinished);
        EXPECT_TRUE(near(m->m_fPosX, x)) << m->m_fPosX;
        EXPECT_TRUE(near(m->m_fPosY, 90.0f)) << m->m_fPosY;
        EXPECT_EQ(m->m_pEffect, nullptr);
        rig.frames(2);
        EXPECT_TRUE(medalsOf(reel).empty());
    }
}

TEST_F(Medals, AKilledCounterTakesItsNumberAndItsEffectAlong) {
    addCounterLayout();
    ASSERT_TRUE(rig.play());
    cQdUnitSubAreaReel* reel = r.reel(1);
    reel->spawnMedalMob(3, 0.0f, 0.0f, 1);
    // Well short of the 18 flight frames, so number and effect are both still there to be killed.
    rig.frames(5);
    std::vector<cQdUnitMobReelMedal*> ms = medalsOf(reel);
    ASSERT_EQ(ms.size(), 1u);
    cQdUnitMobReelMedal* m = ms[0];
    cUnit* g = m->m_pGui;
    cUnit* fx = m->m_pEffect;
    ASSERT_NE(g, nullptr);
    ASSERT_NE(fx, nullptr);
    m->kill();
    EXPECT_EQ(m->m_pGui, nullptr);
    EXPECT_EQ(m->m_pEffect, nullptr);
    // Read before another frame runs, while the killed units still exist.
    EXPECT_EQ(g->getBeFlag(), cUnit::BE_KILL);
    EXPECT_EQ(fx->getBeFlag(), cUnit::BE_KILL);
    // An effect that went by itself and was deleted is left alone.
    reel->spawnMedalMarker(0.0f, 0.0f);
    rig.frame();
    ms = medalsOf(reel);
    // The killed counter no longer counts as alive, which leaves the marker alone.
    ASSERT_EQ(ms.size(), 1u);
    ms[0]->m_pEffect->kill();
    rig.frames(3);
    ms[0]->kill();
    EXPECT_EQ(ms[0]->m_pEffect, nullptr);
    rig.frames(2);
}

TEST_F(Medals, TheStarFlightLeavesItsEffectAtTheStartAndEndsAfterTwoHundredMovesOrWithItsEffect) {
    ASSERT_TRUE(rig.play());
    // A row holds the station, the base position, the effect's place and the star's final
    // position.
    for (const auto& row : kMedalStar) {
        const int32_t s = int32_t(row[0]);
        SCOPED_TRACE(s);
        auto* star = new cQdUnitMobReelSuperStarChanceStar(s);
        star->m_fBaseX = row[1];
        star->m_fBaseY = row[2];
        star->mDeltaTime = 3.0f;   // not read: one step per move
        star->start();
        star->move();
        ASSERT_NE(star->m_pEffect, nullptr);
        uEffect* fx = star->m_pEffect;
        EXPECT_TRUE(near(fx->mPos.x, row[3]));
        EXPECT_TRUE(near(fx->mPos.y, row[4]));
        EXPECT_EQ(fx->mPos.z, -100.0f);
        EXPECT_EQ(fx->getDrawView(), stationBitMask(s));
        // Adds 199 moves to the set-up move; the one after the loop is the 200th of the flight and
        // ends it.
        for (int32_t n = 1; n < 200; ++n) star->move();
        EXPECT_FALSE(star->m_bFinished);
        star->move();
        EXPECT_TRUE(star->m_bFinished);
        EXPECT_EQ(star->m_iPhase, 4);
        EXPECT_TRUE(std::fabs(star->m_fPosX - row[5]) < 0.05f) << star->m_fPosX;
        EXPECT_TRUE(std::fabs(star->m_fPosY - row[6]) < 0.05f) << star->m_fPosY;
        // The star's own position has travelled, but the effect still stands where it was made.
        EXPECT_TRUE(near(fx->mPos.x, row[3]));
        EXPECT_EQ(star->m_pEffect, nullptr);
        EXPECT_EQ(fx->getBeFlag(), cUnit::BE_KILL);
        delete star;
        rig.frame();
    }
    // Its effect ended early and is gone: the star ends in its next move.
    auto* star = new cQdUnitMobReelSuperStarChanceStar(0);
    star->start();
    star->move();
    star->move();
    ASSERT_NE(star->m_pEffect, nullptr);
    star->m_pEffect->kill();
    // These frames remove the killed effect but do not move the star, which no manager runs, so it
    // notices only in the move below.
    rig.frames(3);
    EXPECT_FALSE(star->m_bFinished);
    star->move();
    EXPECT_TRUE(star->m_bFinished);
    EXPECT_EQ(star->m_pEffect, nullptr);
    EXPECT_EQ(star->m_fFrames, 2.0f);
    delete star;
}

} // namespace
