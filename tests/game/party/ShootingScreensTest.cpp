// The shooting game's station screens around the play: the title, the
// announcements, the bonus text and the name tag, each on its layout from
// the content writers, as a played party game opens and drives them.
#include "content/GuiWriter.h"
#include "content/PartyJumpContent.h"
#include "content/PartyShootingContent.h"
#include "engine/gui/rGUI.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdGuiPtStgCmnTxt.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/party/shooting/cQdGuiPtStgInsertMedal.h"
#include "game/party/shooting/cQdGuiPtStgInstruction.h"
#include "game/party/shooting/cQdGuiPtStgInstruction2.h"
#include "game/party/shooting/cQdGuiPtStgPlayer.h"
#include "game/party/shooting/cQdGuiPtStgTitle.h"
#include "game/party/shooting/cQdGuiPtStgWaitMes.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdFrameTime.h"
#include "tests/game/cabinet/ScreenRig.h"
#include "tests/game/party/PartyRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Sub = cQdUnitSubAreaPtStg;

struct TagPlace {
    float tx, ty, viewHeight, scale, w, h;
    int32_t wx, wy, sx, sy;
};
#include "tests/game/party/name_tag_golden.inc"

// A party shooting game at stations 0 and 2 with its screens played.
struct Screens {
    partyrig::Party p{partyrig::SHOOTING};
    Screens() {
        p.timeLimit = 30;
        p.playScreens = true;
        p.seat(0, 30);
        p.seat(2, 30);
        p.presses = [](uint32_t, uint32_t) { return false; };
        for (const auto& [path, layout] : content::shootingLayouts())
            EXPECT_TRUE(p.rig.screen.folder.add(path, &rGUI::DTI, content::writeGui(layout))) << path;
        // The name tags are the jump game's writer's.
        for (const auto& [path, layout] : content::partyJumpLayouts())
            if (path == "QD/cmn/txt/gui/player") p.rig.screen.folder.add(path, &rGUI::DTI, content::writeGui(layout));
        p.enter();
    }
    bool toGame() {
        return p.runTo([&] { return p.gameRunning() && p.shootingSub(0) && p.shootingSub(0)->isGameRunning(); });
    }
};

bool shown(const cUnit* u) { return (u->mUnitFlags & cUnit::FLAG_DISP) != 0; }

// What a rules GUI played, state by state, and what went with each state.
struct RulesSeen {
    std::vector<int32_t> states;
    std::vector<std::string> names;
    std::vector<int> frames;   // frames spent in each state
    void look(cUnitGuiEx* g, int32_t state) {
        if (states.empty() || states.back() != state) states.push_back(state), frames.push_back(0);
        ++frames.back();
        std::string n = screenrig::playing(g, 0);
        if (n.empty()) n = screenrig::pending(g, 0);
        if (!n.empty() && (names.empty() || names.back() != n)) names.push_back(n);
    }
};

} // namespace

// The title at each station's edge (60 out in the party game), its begin,
// three seconds of its loop and its end; the rules open only once it is
// done, and the sub-area then takes it away.
TEST(ShootingScreens, TheTitlePlaysBeginLoopAndEndAtTheStationsEdgeBeforeTheRules) {
    Screens s;
    struct Seen {
        std::vector<std::string> names;
        std::vector<int32_t> states;
        int loopFrames = 0;
        float frameSeconds = 0.0f;
        bool done = false;
    } seen[2];
    const uint32_t stations[2] = {0, 2};
    for (int f = 0; f < 3000 && !(seen[0].done && seen[1].done); ++f) {
        s.p.frame();
        for (int k = 0; k < 2; ++k) {
            Sub* sub = s.p.shootingSub(stations[k]);
            cQdGuiPtStgTitle* t = sub ? sub->mpTitleGui : nullptr;
            if (!t || !nQdParty::alive(t)) {
                if (!seen[k].states.empty()) seen[k].done = true;
                continue;
            }
            SCOPED_TRACE(testing::Message() << "station " << stations[k] << " frame " << f);
            EXPECT_NE(t->mpResource, nullptr) << "the title's layout loads";
            EXPECT_EQ(t->getDrawView(), 1u);
            EXPECT_EQ(t->mPriority, 0x6000u);
            EXPECT_FLOAT_EQ(t->mPosition.x, k == 0 ? -60.0f : 1980.0f);
            EXPECT_FLOAT_EQ(t->mPosition.y, 540.0f);
            EXPECT_FLOAT_EQ(t->mRotation, k == 0 ? 0.0f : 180.0f);
            if (!t->mDone) {
                EXPECT_EQ(sub->mpInstructionGui, nullptr) << "no rules while the title shows";
            }
            if (seen[k].states.empty() || seen[k].states.back() != t->mState) seen[k].states.push_back(t->mState);
            const std::string n = screenrig::playing(t, 0);
            if (!n.empty() && (seen[k].names.empty() || seen[k].names.back() != n)) seen[k].names.push_back(n);
            if (t->mState == 2) ++seen[k].loopFrames, seen[k].frameSeconds = qdFrameSeconds(t->mDeltaTime);
        }
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(testing::Message() << "station " << stations[k]);
        EXPECT_TRUE(seen[k].done);
        EXPECT_EQ(seen[k].names, (std::vector<std::string>{"begin", "loop", "end"}));
        EXPECT_EQ(seen[k].states, (std::vector<int32_t>{1, 2, 3, 4}));
        // Seen in state 2 from the frame it entered: its time then grows for
        // three seconds of frames, the last one reaching them.
        ASSERT_GT(seen[k].frameSeconds, 0.0f);
        const int grown = seen[k].loopFrames - 1;
        EXPECT_GE(float(grown) * seen[k].frameSeconds, 3.0f - 1e-3f);
        EXPECT_LT(float(grown - 1) * seen[k].frameSeconds, 3.0f - 1e-3f);
    }
    EXPECT_TRUE(s.toGame()) << "the game follows the title and the rules";
}

// A request is carried out at the next move and cleared: the insert-medal
// prompt shows and hides; the waiting text stays shown, 50 below the
// middle of its edge, and only starts and stops its animation.
TEST(ShootingScreens, TheAnnouncementsTakeEachRequestAtTheNextMove) {
    Screens s;
    ASSERT_TRUE(s.toGame());
    for (uint32_t st : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << "station " << st);
        Sub* sub = s.p.shootingSub(st);
        ASSERT_NE(sub, nullptr);
        cQdGuiPtStgInsertMedal* in = sub->mpInsertGui;
        cQdGuiPtStgWaitMes* wait = sub->mpWaitGui;
        ASSERT_TRUE(in && wait);
        for (cUnitGuiEx* g : {static_cast<cUnitGuiEx*>(in), static_cast<cUnitGuiEx*>(wait)}) {
            EXPECT_NE(g->mpResource, nullptr);
            EXPECT_EQ(g->getDrawView(), 1u);
            EXPECT_EQ(g->mPriority, 0xA000u);
            EXPECT_FLOAT_EQ(g->mPosition.x, st == 0 ? -60.0f : 1980.0f);
            EXPECT_FLOAT_EQ(g->mRotation, st == 0 ? 0.0f : 180.0f);
        }
        EXPECT_FLOAT_EQ(in->mPosition.y, 540.0f);
        EXPECT_FLOAT_EQ(wait->mPosition.y, st == 0 ? 590.0f : 490.0f);
        EXPECT_FALSE(shown(in)) << "hidden until asked";
        for (int round = 0; round < 2; ++round) {   // asked again, it shows again
            in->mRequest = 1;
            s.p.frame();
            EXPECT_EQ(in->mRequest, 0);
            EXPECT_TRUE(shown(in));
            EXPECT_EQ(screenrig::playing(in, 0), "insert_medal");
            in->mRequest = 2;
            s.p.frame();
            EXPECT_EQ(in->mRequest, 0);
            EXPECT_FALSE(shown(in));
        }
        wait->mRequest = 1;
        s.p.frame();
        EXPECT_EQ(wait->mRequest, 0);
        EXPECT_EQ(screenrig::playing(wait, 0), "wait");
        EXPECT_TRUE(shown(wait));
        wait->mRequest = 2;
        s.p.frame();
        EXPECT_EQ(wait->mRequest, 0);
        EXPECT_TRUE(shown(wait)) << "the waiting text stays shown";
        const cUnitGuiEx::AnimSlot* slot = wait->getSlot(0);
        EXPECT_TRUE(!slot || !slot->mpInstance || slot->mEnded) << "its animation stopped";
    }
}

// The bonus text, asked for at a field point: placed 96 above that point
// on the station's frame, in the station's own view, it plays once and
// clears the pending byte; a second request loads the layout again.
TEST(ShootingScreens, TheBonusTextPlaysOnceAboveThePointAndClearsItsRequest) {
    Screens s;
    ASSERT_TRUE(s.toGame());
    Sub* sub = s.p.shootingSub(2);
    ASSERT_NE(sub, nullptr);
    cQdGuiPtStgCmnTxt* t = sub->mpBonusText;
    ASSERT_NE(t, nullptr);
    const int32_t points[2][2] = {{-100, 40}, {150, 70}};
    for (const auto& pt : points) {
        SCOPED_TRACE(testing::Message() << pt[0] << "," << pt[1]);
        t->mPending = 1;
        t->mState = cQdGuiPtStgCmnTxt::REQUESTED;
        t->mWorldX = pt[0];
        t->mWorldY = pt[1];
        s.p.frame();
        EXPECT_EQ(t->mState, cQdGuiPtStgCmnTxt::PLAYING);
        EXPECT_NE(t->mpResource, nullptr);
        EXPECT_EQ(t->getDrawView(), stationBitMask(2));
        EXPECT_EQ(t->mPriority, 0xA000u);
        int32_t sx, sy;
        nQdPtStg::rewardScreenPos(pt[0], pt[1], &sx, &sy);
        EXPECT_EQ(t->mScreenX, sx);
        EXPECT_EQ(t->mScreenY, sy);
        EXPECT_FLOAT_EQ(t->mPosition.x, float(sx));
        EXPECT_FLOAT_EQ(t->mPosition.y, float(sy - 96));
        // Its new layout starts at the next move; the play waits for it.
        EXPECT_EQ(screenrig::playing(t, 0) + screenrig::pending(t, 0), "loop");
        int frames = 0;
        while (t->mPending && frames < 600) s.p.frame(), ++frames;
        EXPECT_EQ(t->mPending, 0);
        EXPECT_EQ(t->mState, cQdGuiPtStgCmnTxt::IDLE);
        EXPECT_GT(frames, 30) << "it held for its animation";
        EXPECT_LT(frames, 600);
    }
}

// The name tag's place through a station camera: the script's table across
// scales 1e-3 to 1e3; a view without a size writes nothing.
TEST(ShootingScreens, TheNameTagIsPlacedThroughTheStationCameraAsTheScriptSays) {
    for (const TagPlace& g : kTagPlaces) {
        int32_t x = -7, y = -7;
        ASSERT_TRUE(cQdGuiPtStgPlayer::screenPos(g.tx, g.ty, g.viewHeight, g.scale, g.w, g.h, g.wx, g.wy, &x, &y));
        EXPECT_EQ(x, g.sx) << g.scale << " " << g.wx << "," << g.wy;
        EXPECT_EQ(y, g.sy) << g.scale << " " << g.wx << "," << g.wy;
    }
    const float zero[4][4] = {{0, 1, 480, 270}, {250, 0, 480, 270}, {250, 1, 0, 270}, {250, 1, 480, 0}};
    for (const auto& z : zero) {
        int32_t x = -7, y = -7;
        EXPECT_FALSE(cQdGuiPtStgPlayer::screenPos(0, 125, z[0], z[1], z[2], z[3], 10, 10, &x, &y));
        EXPECT_EQ(x, -7);
        EXPECT_EQ(y, -7);
    }
}

// Started by the sub-area's mode, the tag plays the station's name and
// follows; while the sub-area pauses it freezes completely.
TEST(ShootingScreens, TheNameTagPlaysTheStationsNameAndFreezesInAPause) {
    Screens s;
    ASSERT_TRUE(s.toGame());
    const char* names[4] = {"renzil", "pelk_b", "brem", "pelk_y"};
    for (uint32_t st : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << "station " << st);
        Sub* sub = s.p.shootingSub(st);
        ASSERT_NE(sub, nullptr);
        cQdGuiPtStgPlayer* tag = sub->mpPlayerGui;
        ASSERT_NE(tag, nullptr);
        EXPECT_NE(tag->mpResource, nullptr);
        EXPECT_EQ(tag->getDrawView(), stationBitMask(int32_t(st)));
        EXPECT_EQ(tag->mPriority, 0x5FFFu);
        sub->mPause = 1;
        tag->mMode = 1;
        s.p.frames(3);
        EXPECT_EQ(tag->mMode, 1) << "frozen in the pause";
        sub->mPause = 0;
        s.p.frame();
        EXPECT_EQ(tag->mMode, 2);
        EXPECT_EQ(screenrig::playing(tag, 0), names[st]);
        EXPECT_FLOAT_EQ(tag->mPosition.x, float(tag->mScreenX));
        EXPECT_FLOAT_EQ(tag->mPosition.y, float(tag->mScreenY));
        tag->mMode = 0;
    }
}

// The jackpot modes' title: 128 out, its own layout and the mode's
// animations; a mode without animations plays none and is still done.
TEST(ShootingScreens, AJackpotModesTitleStandsFurtherOutAndPlaysItsModesAnimations) {
    Screens s;
    ASSERT_TRUE(s.toGame());
    Sub* sub = s.p.shootingSub(2);
    ASSERT_NE(sub, nullptr);
    const struct {
        uint32_t mode;
        const char* begin;
    } rows[] = {{1, "pelk_begin"}, {2, "omake_begin"}, {3, ""}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode);
        auto* t = nQdPtStg::addTo(sub, new cQdGuiPtStgTitle(2, r.mode), Sub::kGuiLine);
        ASSERT_NE(t, nullptr);
        s.p.frames(2);
        EXPECT_NE(t->mpResource, nullptr) << "title_stg loads";
        EXPECT_FLOAT_EQ(t->mEdgeOffset, 128.0f);
        EXPECT_FLOAT_EQ(t->mPosition.x, 1920.0f + 128.0f);
        EXPECT_FLOAT_EQ(t->mRotation, 180.0f);
        EXPECT_EQ(screenrig::playing(t, 0) + screenrig::pending(t, 0), r.begin);
        for (int f = 0; f < 600 && !t->mDone; ++f) s.p.frame();
        EXPECT_TRUE(t->mDone);
        t->kill();
    }
}

// The party rules at the station's edge, 60 out: the first page stays four
// seconds whatever is pressed, with a tick in the first tenth of each
// second; then the start lamp, the panel's buttons and the skip button at
// the page's place; each later page turns at a press of A (station 0) or
// after four seconds (station 2); the last ends the lamp, the buttons and
// the skip button; the sub-area takes the pages and their button away.
TEST(ShootingScreens, ThePartyRulesTurnTheirPagesAtAPressOrAfterFourSeconds) {
    Screens s;
    s.p.playRules = true;
    const float second = 1.0f / qdFrameSeconds(1.0f);
    Sub* sub[2] = {};
    screenrig::SoundBanks sounds(s.p.cab);
    ASSERT_TRUE(s.p.runTo([&] {
        return (sub[0] = s.p.shootingSub(0)) && (sub[1] = s.p.shootingSub(2)) && sub[0]->mpInstructionGui &&
               sub[1]->mpInstructionGui;
    }, 900));
    // The sub-area forgets its pages when it takes them away.
    auto rules = [&](int k) { return sub[k]->mpInstructionGui; };
    std::vector<screenrig::SoundBanks::Se> heard;
    RulesSeen seen[2];
    cQdUnitJpLotGuiSkipButton* skip[2] = {};
    int frame = 0;
    bool ignoredPress = false;
    struct Turn {
        int32_t lamp, panel;
        bool skipShown;
        float skipX, skipRot;
    } atP1[2] = {}, atEnd[2] = {};
    auto look = [&] {
        for (int k = 0; k < 2; ++k) {
            cQdGuiPtStgInstruction2* r = rules(k);
            if (!r) continue;
            seen[k].look(r, r->mState);
            const uint32_t st = k == 0 ? 0 : 2;
            if (r->mpSkipButton) skip[k] = r->mpSkipButton;
            cQdUnitSatelliteManager* m = nQdParty::manager(int32_t(st));
            const int32_t panel = m && m->mControlPanel ? m->mControlPanel->m_nMode : -1;
            const Turn t{s.p.rig.lamp(st, cQdUnitIo::LAMP_START), panel,
                         skip[k] && shown(skip[k]), skip[k] ? skip[k]->mPosition.x : 0.0f,
                         skip[k] ? skip[k]->mRotation : 0.0f};
            if (r->mState == 4 && seen[k].frames.back() == 1) atP1[k] = t;   // p1 was up through state 3
            if (r->mState == 9) atEnd[k] = t;
        }
        for (const auto& e : sounds.take())
            if (e.bank == 1) heard.push_back(e);
    };
    look();
    // Station 0 holds A on one frame and lets go on the next, all along.
    bool down = false;
    for (; (rules(0) || rules(1)) && frame < 4000; ++frame) {
        const int32_t before = rules(0) ? rules(0)->mState : -1;
        down = !down && rules(0);
        if (down) s.p.rig.hold(0, {mainrig::A});
        else s.p.rig.hold(0, {});
        (down ? s.p.rig.edges->mPress[0] : s.p.rig.edges->mRelease[0]) |= 1u << mainrig::A;
        s.p.frame();
        if (before == 2 && rules(0) && rules(0)->mState == 2 && down) ignoredPress = true;
        look();
    }
    s.p.frames(2);
    ASSERT_EQ(rules(0), nullptr);
    ASSERT_EQ(rules(1), nullptr);
    EXPECT_TRUE(ignoredPress);
    const std::vector<std::string> pages = {"p0_begin", "p0_loop", "p1_loop", "p2_loop", "p3_loop",
                                            "p4_loop",  "p5_loop", "p0_end"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(testing::Message() << "station " << (k == 0 ? 0 : 2));
        EXPECT_EQ(seen[k].names, pages);
        // Seen from the frame of its first move on.
        if (!seen[k].states.empty() && seen[k].states[0] == 0) {
            seen[k].states.erase(seen[k].states.begin());
            seen[k].frames.erase(seen[k].frames.begin());
        }
        ASSERT_EQ(seen[k].states, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // The first page (state 2) four seconds, pressed or not.
        EXPECT_NEAR(float(seen[k].frames[1]), 4.0f * second, 2.0f);
        EXPECT_EQ(atP1[k].lamp, 3);
        EXPECT_EQ(atP1[k].panel, cQdUnitStControlPanel::kInputsOnly);
        EXPECT_TRUE(atP1[k].skipShown);
        EXPECT_FLOAT_EQ(atP1[k].skipX, k == 0 ? -60.0f : 1980.0f) << "the skip button stands at the page";
        EXPECT_FLOAT_EQ(atP1[k].skipRot, k == 0 ? 0.0f : 180.0f);
        EXPECT_EQ(atEnd[k].lamp, 0);
        EXPECT_EQ(atEnd[k].panel, 0);
        EXPECT_FALSE(atEnd[k].skipShown);
        ASSERT_NE(skip[k], nullptr);
        EXPECT_FALSE(screenrig::onLine(s.p.cab.units, 16, skip[k])) << "killed with the pages";
    }
    // Station 0 turned each later page at its press, station 2 after four seconds.
    for (int st = 3; st <= 7; ++st) {
        SCOPED_TRACE(testing::Message() << "state " << st);
        EXPECT_LE(seen[0].frames[size_t(st - 1)], 3);
        EXPECT_NEAR(float(seen[1].frames[size_t(st - 1)]), 4.0f * second, 2.0f);
    }
    // Bank 1 at station 2 (the seating's credit sound aside): the opening,
    // the first page's ticks, four page turns and the close.
    std::vector<int32_t> order;
    int ticks = 0;
    for (const auto& e : heard)
        if (e.station == 2 && (e.no == 24 || e.no == 152 || e.no == 23 || e.no == 25)) {   // the rules' own
            if (e.no == 152) ++ticks;
            if (order.empty() || order.back() != e.no) order.push_back(e.no);
        }
    int turns = 0;
    for (const auto& e : heard) turns += e.station == 2 && e.no == 23;
    EXPECT_EQ(order, (std::vector<int32_t>{24, 152, 23, 25}));
    EXPECT_EQ(turns, 4) << "p2 to p5 (the turn to p1 plays none)";
    // Four runs of ticks, one per second, each frame of its first tenth.
    EXPECT_GE(ticks, 4 * int(second / 10.0f));
    EXPECT_LE(ticks, 4 * (int(second / 10.0f) + 1));
    EXPECT_TRUE(s.toGame());
}

// The jackpot rules stand 128 out: the jackpot area shows p0 to p4 from
// "rule_stg", the bonus area only p0 and p1 from "rule_stg_2".
TEST(ShootingScreens, TheJackpotRulesShowFivePagesInTheAreaAndTwoInItsBonus) {
    Screens s;
    ASSERT_TRUE(s.toGame());
    Sub* sub = s.p.shootingSub(2);
    ASSERT_NE(sub, nullptr);
    const uint32_t mode = sub->mGameMode;
    const struct {
        uint32_t mode;
        std::vector<std::string> names;
        std::vector<int32_t> states;
    } rows[] = {{1,
                 {"p0_begin", "p0_loop", "p1_loop", "p2_loop", "p3_loop", "p4_loop", "p0_end"},
                 {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                {2, {"p0_begin", "p0_loop", "p1_loop", "p0_end"}, {0, 1, 2, 6, 7, 8}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode);
        sub->mGameMode = r.mode;
        auto* g = nQdPtStg::addTo(sub, new cQdGuiPtStgInstruction(2), Sub::kGuiLine);
        ASSERT_NE(g, nullptr);
        RulesSeen seen;
        seen.look(g, g->mState);
        for (int f = 0; f < 200 && !g->mDone; ++f) {
            g->mTime = 1000.0f;   // every page's wait over
            s.p.frame();
            seen.look(g, g->mState);
            EXPECT_NE(g->mpResource, nullptr);
            EXPECT_FLOAT_EQ(g->mPosition.x, 1920.0f + 128.0f);
            EXPECT_FLOAT_EQ(g->mRotation, 180.0f);
        }
        EXPECT_TRUE(g->mDone);
        EXPECT_EQ(seen.names, r.names);
        EXPECT_EQ(seen.states, r.states);
        cQdUnitJpLotGuiSkipButton* skip = g->mpSkipButton;
        ASSERT_NE(skip, nullptr);
        EXPECT_TRUE(screenrig::onLine(s.p.cab.units, 16, skip));
        g->kill();
        s.p.frames(2);
        EXPECT_FALSE(screenrig::onLine(s.p.cab.units, 16, skip));
    }
    sub->mGameMode = mode;
}
