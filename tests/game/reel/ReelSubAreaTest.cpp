// The reel game of each station in the main area: the window and overlays
// its start makes, the symbols the pictures show, the freeze of a blocked
// station, its end, the round-ready bytes and a restart from its record.
#include "engine/collision/KxRandom.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/uCamera.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"
#include "tests/game/reel/ReelRig.h"
#include "tests/game/reel/reel_golden.inc"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using reelrig::ReelRig;

// gtest builds a new fixture for each test, so no station state carries over between them. r must
// stay declared above rig, which is a reference into it.
struct ReelGame : testing::Test {
    ReelRig r;
    mainrig::MainRig& rig = r.rig;
    // The door open blocks play at the station; closed again it does not.
    void block(uint32_t s, bool on) {
        // Only bit 9 of the node's input level changes; the other inputs keep their state. The
        // game notices on a later frame, which is why callers run frames until m_bBlocked follows.
        uint32_t& level = rig.cab.node(s).mLevel;
        level = on ? level | (1u << 9) : level & ~(1u << 9);
    }
    // Points at the first state byte in the station's block of the current area record. For a reel
    // game that byte is the row of the left reel.
    uint8_t* stateOf(uint32_t s) { return stationBlock(currentAreaRecord(gameResumeRecord()), s) + qdresume::kBlockState; }
};

TEST_F(ReelGame, StartPutsTheWindowAndItsOverlaysOnTheStationsLineAndViews) {
    ASSERT_TRUE(rig.play());
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        cQdUnitSubAreaReel* reel = r.reel(s);
        ASSERT_NE(reel, nullptr);
        const uint32_t line = 12 + s;
        for (int32_t j = 0; j < 5; ++j)
            for (int32_t k = 0; k < 3; ++k) {
                const qdUnitReelPicture* p = reel->m_pReelPic[j][k];
                ASSERT_NE(p, nullptr);
                // The middle row before the others, the middle reel before its neighbours.
                EXPECT_EQ(p->m_iGuiPriority, 0x6010 + (k == 1) + (j == 2)) << j << " " << k;
                EXPECT_EQ(p->getDrawView(), stationBitMask(s));
                EXPECT_TRUE(screenrig::onLine(rig.cab.units, line, p));
                for (const rTexture* t : p->m_apTexture) EXPECT_NE(t, nullptr);
            }
        for (const qdUnitReelPicture* e : reel->m_pReelPicExtra) {
            ASSERT_NE(e, nullptr);
            // The extra pictures rest on picture 12, at half scale and fully transparent, until
            // the game uses them.
            EXPECT_EQ(e->m_iPictureNo, 12);
            EXPECT_EQ(e->m_fScaleX, 0.5f);
            EXPECT_EQ(e->m_fAlpha, 0.0f);   // its one-frame change to 0 has run
        }
        for (const cUnit* u : ReelRig::unitsOf(*reel)) {
            // A missing unit has to stop the test here, since the next checks read through the
            // pointer.
            ASSERT_NE(u, nullptr);
            EXPECT_TRUE(screenrig::onLine(rig.cab.units, line, u));
            EXPECT_EQ(u->getDrawView(), stationBitMask(s));
        }
        // The numbers are placed around the pictures' 0x6010 to 0x6012: the bet line lies below
        // them, then come the window, the left and right chance overlay, the reel objects and the
        // chance overlay above. A new overlay has to fit into this order.
        EXPECT_EQ(reel->m_pBetLineGui->mPriority, 0x6005u);
        EXPECT_EQ(reel->m_pChanceGui->mPriority, 0x6110u);
        EXPECT_EQ(reel->m_pChanceLRGui->mPriority, 0x6050u);
        EXPECT_EQ(reel->m_pWindowGui->mPriority, 0x6020u);
        for (const cUnit* o : reel->m_pReelObjGui) EXPECT_EQ(static_cast<const uGUI*>(o)->mPriority, 0x6100u);
        // The station's character, on the model line and the station's screen.
        const KxDTI* const kCharacter[4] = {&cQdUnitModelReelRenzil::DTI, &cQdUnitModelReelPelkwit::DTI,
                                            &cQdUnitModelReelBrem::DTI, &cQdUnitModelReelPelkwit::DTI};
        ASSERT_NE(reel->m_pPlayer, nullptr);
        // Comparing the type record's address asks for exactly this class; a class derived from it
        // would not pass. Stations 1 and 3 share one character.
        EXPECT_EQ(reel->m_pPlayer->getDTI(), kCharacter[s]);
        EXPECT_EQ(reel->m_pPlayer->m_iStation, int32_t(s));
        EXPECT_TRUE(screenrig::onLine(rig.cab.units, line, reel->m_pPlayer));
        EXPECT_EQ(reel->m_pPlayer->getDrawView(), stationBitMask(s));
        // The fade waits idle, drawn on the station's screen only.
        ASSERT_NE(reel->m_pReelFade, nullptr);
        EXPECT_EQ(reel->m_pReelFade->m_iStation, int32_t(s));
        EXPECT_EQ(reel->m_pReelFade->m_iFadeState, cQdUnitReelFade::FADE_IDLE);
        EXPECT_EQ(reel->m_pReelFade->mDrawMode, 1u);
        // The station camera's place, as the round close gives it back.
        const uOrthoCamera* cam = rig.main()->mpBgManager->mpStationCamera[s];
        ASSERT_NE(cam, nullptr);
        // The game holds a copy of the camera's values, so they are compared exactly and without a
        // tolerance.
        EXPECT_EQ(reel->m_vCameraPos.x, cam->mCameraPos.x);
        EXPECT_EQ(reel->m_vCameraTarget.y, cam->mTargetPos.y);
    }
}

// The pictures the reels show are the writer's, texel for texel.
TEST_F(ReelGame, TheSymbolTexturesHoldTheWritersPictures) {
    ASSERT_TRUE(rig.play());
    // A picture holds the textures of all the symbols and picks one by number, so a single picture
    // is enough to reach each of them.
    const qdUnitReelPicture* p = r.reel(0)->m_pReelPic[0][0];
    for (int32_t symbol = 0; symbol < qdUnitReelPicture::kSymbols; ++symbol) {
        SCOPED_TRACE(symbol);
        ASSERT_NE(p->m_apTexture[symbol], nullptr);
        nDraw::Texture* t = p->m_apTexture[symbol]->getTexture();
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->getWidth(), content::kReelSymbolSize);
        ASSERT_EQ(t->getHeight(), content::kReelSymbolSize);
        const std::vector<uint32_t> want = content::reelSymbolPixels(symbol);
        const nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
        ASSERT_NE(l.pData, nullptr);
        // Texels are counted, not checked one at a time, so a wrong picture gives one failure with
        // a number in place of thousands of lines.
        uint32_t differ = 0;
        for (uint32_t y = 0; y < content::kReelSymbolSize; ++y)
            for (uint32_t x = 0; x < content::kReelSymbolSize; ++x) {
                uint32_t texel;
                // Rows are stepped by RowPitch, which may be larger than the width times 4 when
                // the texture pads its rows. The writer's pixels have no padding, hence the
                // different index there.
                std::memcpy(&texel, static_cast<const uint8_t*>(l.pData) + y * l.RowPitch + x * 4, 4);
                differ += texel != want[y * content::kReelSymbolSize + x];
            }
        t->unlock(0);
        EXPECT_EQ(differ, 0u);
    }
}

struct Layout {
    const char* name;
    uint32_t station;
    std::array<int32_t, 3> positions;
    float scroll;   // 0: half a cell
    // Fifteen cells are five rows of three reels; the reference keeps the array length in the
    // type.
    const reelgolden::Cell (&cells)[15];
};

TEST_F(ReelGame, EachReelShowsFiveCellsOfItsStripFromItsPositionAndScroll) {
    ASSERT_TRUE(rig.play());
    const Layout cases[] = {
        {"station 0 at rest on row 0", 0, {0, 0, 0}, 0, reelgolden::kRest0Cells},
        {"station 1 at rest, wrapping", 1, {3, 22, 13}, 0, reelgolden::kRest1Cells},
        {"station 2 scrolled", 2, {23, 7, 0}, 10.0f, reelgolden::kScroll2Cells},
    };
    for (const Layout& c : cases) {
        SCOPED_TRACE(c.name);
        cQdUnitSubAreaReel* reel = r.reel(c.station);
        ASSERT_NE(reel, nullptr);
        for (int32_t k = 0; k < 3; ++k) {
            reel->m_iReelPos[k] = c.positions[size_t(k)];
            // A scroll of 0 in the table stands for half a cell, the offset at which a reel is at
            // rest. The 10.0f of the third case is used as it is.
            reel->m_fReelScroll[k] = c.scroll > 0 ? c.scroll : reel->m_fSizeY / 2;
        }
        // Called directly, with no frame in between, so the game's flow cannot move the reels away
        // from the positions just set.
        reel->layoutReelPictures();
        for (const reelgolden::Cell& cell : c.cells) {
            SCOPED_TRACE(testing::Message() << "reel " << cell.reel << " row " << cell.row);
            // The picture table is indexed row first, then reel.
            const qdUnitReelPicture* p = reel->m_pReelPic[cell.row][cell.reel];
            EXPECT_FLOAT_EQ(p->m_fPosX, cell.x);
            EXPECT_FLOAT_EQ(p->m_fPosY, cell.y);
            EXPECT_FLOAT_EQ(p->m_fSizeX, cell.w);
            EXPECT_FLOAT_EQ(p->m_fSizeY, cell.h);
            EXPECT_EQ(p->m_iDrawPosType, cell.clip);
            EXPECT_EQ(p->m_iPictureNo, cell.symbol);
        }
    }
}

// A fade is started on one picture and the station blocked in the middle of it. The fade must
// stand still while blocked, then carry on to its target.
TEST_F(ReelGame, ABlockedStationFreezesItsPicturesAndItsFlowUntilItIsFree) {
    ASSERT_TRUE(rig.play());
    cQdUnitSubAreaReel* reel = r.reel(1);
    qdUnitReelPicture* p = reel->m_pReelPic[2][1];
    ASSERT_TRUE(p->startAlphaMove(0, 8, 0.2f));
    // One frame gets the fade under way, so the value taken next lies between start and target.
    rig.frame();
    const float before = p->m_fAlpha;
    const int32_t flow = reel->m_iFlowNo;
    block(1, true);
    ASSERT_TRUE(rig.runTo([&] { return reel->m_bBlocked != 0; }, 30));
    // Sampled only once the block is seen, because the picture may still move in the frames before
    // that.
    const float frozen = p->m_fAlpha;
    // Far longer than the eight-frame fade, which would be over by now if it had kept running.
    rig.frames(20);
    EXPECT_EQ(p->m_fAlpha, frozen);
    EXPECT_TRUE(p->m_bAlphaMove);
    EXPECT_EQ(reel->m_iFlowNo, flow);
    // The other stations go on.
    qdUnitReelPicture* other = r.reel(0)->m_pReelPic[2][1];
    // The same fade on station 0 finishes within ten frames while station 1 is still blocked, so
    // the freeze is held per station.
    ASSERT_TRUE(other->startAlphaMove(0, 8, 0.2f));
    rig.frames(10);
    EXPECT_FALSE(other->m_bAlphaMove);
    block(1, false);
    ASSERT_TRUE(rig.runTo([&] { return reel->m_bBlocked == 0; }, 30));
    rig.frames(10);
    EXPECT_FALSE(p->m_bAlphaMove);
    EXPECT_FLOAT_EQ(p->m_fAlpha, 0.2f);
    // Shows that the first sample was taken before the target was reached; without it the test
    // could pass on a fade that was already over.
    EXPECT_LT(p->m_fAlpha, before);
}

TEST_F(ReelGame, ALeaveRequestEndsTheGameKillingEveryUnitItMade) {
    ASSERT_TRUE(rig.play());
    cQdUnitSubAreaReel* reel = r.reel(2);
    // The list is taken before the request, since the game can no longer be asked for its units
    // once it has ended.
    const std::vector<const cUnit*> made = ReelRig::unitsOf(*reel);
    reel->mLeaveRequest = 1;
    // The main area then makes the station's next game.
    ASSERT_TRUE(rig.runTo([&] { return r.reel(2) != reel; }, 200));
    for (const cUnit* u : made)
        for (uint32_t line = 0; line < 32; ++line) EXPECT_FALSE(screenrig::onLine(rig.cab.units, line, u)) << line;
    // The round-ready bytes of an ended game.
    const cQdBackupDataSatellite& sat = *rig.cab.sys->mpBackup->mpSatellite;
    // Ending the game opens the station's credit again and sets its flag pair, as at the close of
    // a round.
    EXPECT_EQ(sat.mCreditOpen[2], 1);
    EXPECT_EQ(sat.mFlagC[2][0], 1);
}

// In the two flows that wait on the station timer, a blocked station holds
// the timer and a freed one lets it run again; other flows leave it alone.
TEST_F(ReelGame, TheTimerHoldsWithABlockedStationInTheFlowsThatWaitOnIt) {
    // Each case puts the game into a flow and the timer into a hold value, then blocks and frees
    // the station and reads the timer after each step.
    ASSERT_TRUE(rig.play());
    struct Case {
        int32_t flow;
        uint8_t pausedBefore, pausedBlocked, pausedFreed;
    };
    // In the row {166, 2, 2, 2} the hold of 2 was there first: blocking must not replace it with
    // 1, and freeing must not clear it. In {137, 0, 1, 0} the game sets the 1 itself and takes it
    // back.
    const Case cases[] = {
        {137, 0, 1, 0}, {166, 0, 1, 0}, {166, 2, 2, 2},   // held by someone else: left as it is
        {-1, 0, 0, 0},  {168, 0, 0, 0},
    };
    cQdUnitStTimer* timer = rig.cab.mgr(3).mTimer;
    ASSERT_NE(timer, nullptr);
    cQdUnitSubAreaReel* reel = r.reel(3);
    // Only the hook: the flow of those states is held.
    reel->m_bPause = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flow);
        reel->m_iFlowNo = c.flow;
        timer->mPaused = c.pausedBefore;
        block(3, true);
        ASSERT_TRUE(rig.runTo([&] { return reel->m_bBlocked != 0; }, 30));
        EXPECT_EQ(timer->mPaused, c.pausedBlocked);
        block(3, false);
        ASSERT_TRUE(rig.runTo([&] { return reel->m_bBlocked == 0; }, 30));
        EXPECT_EQ(timer->mPaused, c.pausedFreed);
    }
    // Both holds are released so that the station can run on normally.
    timer->mPaused = 0;
    reel->m_bPause = 0;
}

// The join is taken only by an idle game.
TEST_F(ReelGame, AJoinIsTakenOnlyWhileTheGameIsIdle) {
    ASSERT_TRUE(rig.play());
    cQdUnitSubAreaReel* reel = r.reel(0);
    struct Case {
        int32_t flow, value;
        bool taken;
        int32_t mode;
    };
    // The last two rows differ only in the value passed: 0 leaves the join mode at 1, 7 makes it
    // 2. A game already in flow 168 refuses a second join.
    const Case cases[] = {{-2, 1, false, 1}, {149, 1, false, 1}, {168, 0, false, 1}, {174, 1, false, 1},
                          {0, 1, false, 1},  {-1, 0, true, 1},   {-1, 7, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flow << " " << c.value);
        reel->m_iFlowNo = c.flow;
        // An accepted join leaves both fields changed, so they are set back for each case.
        reel->m_bJoinReq = 0;
        reel->m_iJoinMode = 1;
        EXPECT_EQ(reel->requestJoin(c.value), c.taken);
        // The change to flow 168 happens inside the call; no frame is run before the check.
        EXPECT_EQ(reel->m_iFlowNo, c.taken ? 168 : c.flow);
        EXPECT_EQ(reel->m_bJoinReq, c.taken ? 1 : 0);
        EXPECT_EQ(reel->m_iJoinMode, c.mode);
    }
    reel->m_iFlowNo = -1;
}

// The end puts the station's start and BET lamps out, unless the station
// is in its test mode, and ends the control panel's prompt.
TEST_F(ReelGame, TheEndPutsTheLampsOutOutsideTheTestModeAndEndsThePrompt) {
    ASSERT_TRUE(rig.play());
    for (const bool testMode : {false, true}) {
        SCOPED_TRACE(testMode ? "test mode" : "in play");
        // The second pass uses another station, because the first one has already had its game
        // replaced.
        const uint32_t s = testMode ? 2 : 1;
        cQdUnitSatelliteManager& m = rig.cab.mgr(s);
        m.setStartLamp(1);
        m.setBetLamp(1);
        ASSERT_NE(m.mControlPanel, nullptr);
        m.mControlPanel->showPrompt(3);
        // The prompt must really be up, or finding mode 0 at the end would prove nothing.
        ASSERT_EQ(m.mControlPanel->m_nMode, 3);
        if (testMode) m.mTestUnit->mTestActive = 1;
        cQdUnitSubAreaReel* reel = r.reel(s);
        reel->mLeaveRequest = 1;
        ASSERT_TRUE(rig.runTo([&] { return r.reel(s) != reel; }, 200));
        // In test mode the lamps belong to the test, so the ending game leaves them lit; outside
        // it both go out.
        EXPECT_EQ(rig.lamp(s, cQdUnitIo::LAMP_START), testMode ? 1 : 0);
        EXPECT_EQ(rig.lamp(s, cQdUnitIo::LAMP_BET), testMode ? 1 : 0);
        // The prompt ends in both modes, unlike the lamps.
        EXPECT_EQ(m.mControlPanel->m_nMode, 0);
        if (testMode) m.mTestUnit->mTestActive = 0;
    }
}

struct ReadyCase {
    const char* name;
    std::array<uint8_t, 4> exclusion;
    bool blocked;
    bool flagC;   // of station 1
};

TEST_F(ReelGame, TheRoundReadyBytesLeaveOutTheFlagPairOfAnExcludedOrBlockedStation) {
    ASSERT_TRUE(rig.play());
    // With no station excluded, a block changes nothing. Once any station is excluded, station 1
    // loses its flag pair if it is the excluded one or if it is blocked, which the last row shows
    // with station 2 excluded and station 1 blocked.
    const ReadyCase cases[] = {
        {"no exclusion", {0, 0, 0, 0}, false, true},
        {"no exclusion, blocked", {0, 0, 0, 0}, true, true},
        {"the station excluded", {0, 1, 0, 0}, false, false},
        {"another station excluded", {0, 0, 1, 0}, false, true},
        {"another excluded, this blocked", {0, 0, 1, 0}, true, false},
    };
    cQdBackupDataSatellite& sat = *rig.cab.sys->mpBackup->mpSatellite;
    for (const ReadyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(rig.main()->mStationExclusion, c.exclusion.data(), 4);
        block(1, c.blocked);
        // block() only changes the node's level, so the cabinet runs a frame to take it in before
        // the bytes are written.
        rig.cab.frame();
        // Cleared for each case, so that bytes set by the case before cannot satisfy the checks.
        sat.mCreditOpen[1] = sat.mFlagA[1] = sat.mFlagB[1] = sat.mFlagD[1] = 0;
        sat.mFlagC[1][0] = sat.mFlagC[1][1] = 0;
        r.reel(1)->setRoundReadyBytes();
        // Four bytes of 1 add up to 4: these are set in all cases, and only the flag pair depends
        // on exclusion and blocking.
        EXPECT_EQ(sat.mCreditOpen[1] + sat.mFlagA[1] + sat.mFlagB[1] + sat.mFlagD[1], 4);
        EXPECT_EQ(sat.mFlagC[1][0], c.flagC ? 1 : 0);
        EXPECT_EQ(sat.mFlagC[1][1], c.flagC ? 1 : 0);
    }
    std::memset(rig.main()->mStationExclusion, 0, 4);
    block(1, false);
}

// What each station shows: its positions and the symbols of its fifteen pictures.
struct Shown {
    std::array<int32_t, 3> positions{};
    std::array<int32_t, 15> symbols{};
    // The generated comparison covers both arrays, so two stations' views are equal only if
    // positions and symbols agree.
    bool operator==(const Shown&) const = default;
};
Shown shownAt(const cQdUnitSubAreaReel& reel) {
    Shown out;
    for (int32_t k = 0; k < 3; ++k) out.positions[size_t(k)] = reel.m_iReelPos[k];
    // Pictures are numbered row by row: row 2, reel 1 becomes 3 * 2 + 1 = 7.
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t k = 0; k < 3; ++k) out.symbols[size_t(3 * j + k)] = reel.m_pReelPic[j][k]->m_iPictureNo;
    return out;
}

TEST_F(ReelGame, AGameStartedAgainFromItsRecordShowsTheSameSymbols) {
    gRandom.setSeed(11);
    ASSERT_TRUE(rig.play());
    Shown before[4];
    for (uint32_t s = 0; s < 4; ++s) {
        before[s] = shownAt(*r.reel(s));
        // The drawn row already stands in the backup record although the test has not asked for a
        // save, so a power cut at this point loses nothing.
        EXPECT_EQ(stateOf(s)[0], uint8_t(before[s].positions[0]));
    }
    // A fresh game under the restart's seed would stand elsewhere.
    gRandom.setSeed(12);
    int32_t fresh[3];
    for (int32_t& f : fresh) f = int32_t(gRandom.next() % 24);
    // Guards the test itself: if seed 12 gave station 0 the same rows, a restart that drew anew
    // could not be told from one that read its record.
    EXPECT_NE(std::vector<int32_t>(fresh, fresh + 3),
              std::vector<int32_t>(before[0].positions.begin(), before[0].positions.end()));
    // The three draws above moved the generator on; seeding again puts it back to the start of
    // that sequence for the restart.
    gRandom.setSeed(12);
    r.powerCut();
    rig.enter(&cQdAreaMain::DTI, 0);
    ASSERT_TRUE(rig.runTo([&] { return rig.allOnReel(); }));
    // Compared with the views from before the cut, so the symbols must follow from the restored
    // rows and not from a new draw.
    for (uint32_t s = 0; s < 4; ++s) EXPECT_TRUE(shownAt(*r.reel(s)) == before[s]) << s;
}

} // namespace
