// A station's frame, score, telop and timer as the station manager creates
// them, on the cabinet's layouts.
#include "ScreenRig.h"
#include "content/PartyJumpContent.h"
#include "content/StationCockpitLayouts.h"
#include "content/StationNoticeLayouts.h"
#include "engine/gui/cGUIObj2D.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/party/cQdUnitPtStgBgManager.h"
#include "game/party/shooting/cQdGuiPtStgPlayer.h"

namespace {

// The notice layouts and the cockpit layouts are joined in one list, because a cabinet takes its
// layouts when it is built and these tests need the panels of both sets at once.
screenrig::Layouts panelLayouts() {
    screenrig::Layouts l = content::stationNoticeLayouts();
    for (auto& e : content::stationCockpitLayouts()) l.push_back(e);
    return l;
}

// The layouts go in through the member initializer, so they are in place before the constructor
// body runs the first frames. After those two frames the station units exist and have started,
// which the first test checks without running another frame.
struct PanelCabinet {
    screenrig::ScreenCabinet sc{panelLayouts()};
    PanelCabinet() { sc.cab.frames(2); }
    cabrig::Cabinet& cab() { return sc.cab; }
    cQdUnitSatelliteManager& mgr(uint32_t s) { return cab().mgr(s); }
};

// The slot started its animation in the frame just run.
bool restarted(cUnitGuiEx* g, int32_t slot = 0) {
    // A null unit, a slot that is missing and a slot without an instance all give false. Since the
    // frame counter must be exactly zero, an animation that merely goes on playing is not counted
    // as a new start.
    const cUnitGuiEx::AnimSlot* s = g ? g->getSlot(slot) : nullptr;
    return s && s->mpInstance && s->mFrame == 0.0f;
}

TEST(StationPanels, TheManagerCreatesThemOnItsLineWithItsStationAndViews) {
    PanelCabinet pc;
    for (uint32_t s = 0; s < 4; ++s) {
        cQdUnitSatelliteManager& m = pc.mgr(s);
        const cQdUnitSatelliteObject* units[] = {m.mFrameUnit, m.mTelop, m.mNotice, m.mTimer, m.mScore};
        for (const cQdUnitSatelliteObject* u : units) {
            ASSERT_TRUE(u);
            EXPECT_EQ(u->getMoveLine(), 7u);
            EXPECT_EQ(u->m_nSatelliteNo, int32_t(s));
            // Each station draws in a view bit of its own: 4 for station 0, then 8, 16 and 32 for
            // station 3. The telop test expects the same 8 on the content it creates for station
            // 1.
            EXPECT_EQ(u->getDrawView(), 4u << s);
            EXPECT_EQ(u->m_bStarted, 1);
        }
    }
}

TEST(StationFrame, EachModeAndCharacterPlaysItsLookEndlessly) {
    PanelCabinet pc;
    // Stations 0-3 have the characters renzil, pelk_b, brem, pelk_y.
    const char* looks[4][4] = {
        {"st_nom_renzil", "st_pg_renzil", "st_jp_renzil", "st_jpget"},
        {"st_nom_pelk_b", "st_pg_pelk_b", "st_jp_pelk_b", "st_jpget"},
        {"st_nom_brem", "st_pg_brem", "st_jp_brem", "st_jpget"},
        {"st_nom_pelk_y", "st_pg_pelk_y", "st_jp_pelk_y", "st_jpget"},
    };
    // The columns of the table are modes 1 to 4, hence the index mode - 1. The first three looks
    // carry the station's character, while mode 4 plays the same "st_jpget" at all four stations.
    for (uint32_t s = 0; s < 4; ++s) {
        cQdUnitStFrame& f = *pc.mgr(s).mFrameUnit;
        // The manager gives every frame the normal look.
        EXPECT_EQ(f.m_nMode, 1);
        EXPECT_EQ(screenrig::playing(f.mpLayout, 0), looks[s][0]);
        EXPECT_EQ(f.mpLayout->mPriority, 0xDF00u);
        for (int32_t mode = 1; mode <= 4; ++mode) {
            f.setLook(mode);
            EXPECT_EQ(f.m_nMode, mode);
            EXPECT_EQ(screenrig::playing(f.mpLayout, 0), looks[s][mode - 1]);
            EXPECT_EQ(f.mpLayout->getSlot(0)->mLoops, -1);
        }
    }
    cQdUnitStFrame& f = *pc.mgr(2).mFrameUnit;
    f.setLook(2);
    pc.cab().frames(200);   // still playing, past its loop's end
    EXPECT_EQ(screenrig::playing(f.mpLayout, 0), "st_pg_brem");
    for (int32_t mode : {5, 0, -1}) {
        // A valid look is set again before each bad mode, so that every one of the three has a
        // running animation to stop. Without this, 0 and -1 would find the slot already emptied by
        // 5 and prove nothing.
        f.setLook(2);
        f.setLook(mode);
        EXPECT_EQ(f.m_nMode, 0);
        EXPECT_EQ(screenrig::playing(f.mpLayout, 0), "");
    }
    // A station without a character has no look.
    cQdUnitStFrame outside;
    // Station 6 is outside 0-3, so a valid mode is refused for want of a character and the mode
    // stays 0.
    outside.setSatelliteNo(6);
    outside.setLook(1);
    EXPECT_EQ(outside.m_nMode, 0);
}

TEST(StationScore, EachSideAndModePlacesItsCounters) {
    PanelCabinet pc;
    // Stations 0 and 2 have their counters on the left, 1 and 3 on the right. In mode 2 the red
    // counter stands 96 to the right of the first: 196 and 292, or 668 and 764. On the left the
    // first counter keeps its place in both modes, but on the right it moves from 748 to 668 to
    // make room.
    struct Case {
        uint32_t station;
        int32_t mode;
        float x, redX;   // redX 0: not shown
    } cases[] = {{0, 1, 196, 0}, {1, 1, 748, 0}, {2, 2, 196, 292}, {3, 2, 668, 764}, {1, 2, 668, 764}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.station << " mode " << c.mode);
        cQdUnitStScore& sc = *pc.mgr(c.station).mScore;
        // beginCount refuses while a mode is set, as the second call below shows, so each case
        // starts from mode 0. Station 1 is used twice, once in each mode.
        sc.mMode = 0;
        ASSERT_TRUE(sc.beginCount(c.mode));
        EXPECT_EQ(sc.mCount, 0);
        EXPECT_EQ(screenrig::playing(sc.mpCountLayout, 0), "cnt_medal_loop");
        EXPECT_EQ(sc.mpCountLayout->mPosition.x, c.x);
        EXPECT_EQ(sc.mpCountLayout->mPosition.y, 44.0f);
        if (c.redX != 0.0f) {
            EXPECT_EQ(screenrig::playing(sc.mpRedLayout, 0), "loop");
            EXPECT_EQ(sc.mpRedLayout->mPosition.x, c.redX);
            EXPECT_EQ(sc.mpRedLayout->mPosition.y, 44.0f);
        } else {
            EXPECT_EQ(screenrig::playing(sc.mpRedLayout, 0), "");
        }
        // A count runs until game code sets the mode back.
        EXPECT_FALSE(sc.beginCount(1));
        EXPECT_EQ(sc.mMode, c.mode);
        sc.mMode = 0;
        // The red slot is emptied by hand, so that a mode 1 case run later on the same station
        // would not find a counter left over from mode 2.
        sc.mpRedLayout->stopAnim(0);
    }
}

TEST(StationScore, CountsGrowEveryTimeButPulseOnlyOnceThePreviousPulseEnded) {
    PanelCabinet pc;
    cQdUnitStScore& sc = *pc.mgr(0).mScore;
    ASSERT_TRUE(sc.beginCount(2));
    pc.cab().frames(70);   // the counters' begin has ended
    std::vector<int> pulses;
    for (int f = 0; f < 100; ++f) {
        sc.addCount(2);
        // The flag has to be read between addCount and the frame, because the frame consumes it.
        // addCount raises it only when no earlier pulse is still playing, but adds to the count
        // either way.
        if (sc.mCountPulse) pulses.push_back(f);
        // The red counter is driven through its fields instead of addCount, so nothing holds its
        // pulse back: it is set on every pass and its animation starts again in every frame.
        sc.mRedCount += 1;
        sc.mRedPulse = 1;
        pc.cab().frame();
        EXPECT_EQ(sc.mCountPulse, 0);   // cleared every frame
        // The number shown follows the count in the same frame, also while the pulse is held back.
        // After the first pass it is 2, after the last 200.
        EXPECT_EQ(sc.mpCountLayout->getSlot(0)->mCounter[0], 2 * (f + 1));
        EXPECT_EQ(sc.mpRedLayout->getSlot(0)->mCounter[0], f + 1);
        EXPECT_EQ(screenrig::playing(sc.mpRedLayout, 0), "inc");
        EXPECT_TRUE(restarted(sc.mpRedLayout));   // the red pulse plays every time it is set
    }
    EXPECT_EQ(sc.mCount, 200);
    // The pulses fall on passes 0, 31, 62 and 93. The size is asserted first because the checks
    // below index the list.
    ASSERT_GE(pulses.size(), 3u);
    EXPECT_EQ(pulses[0], 0);
    // One pulse per "cnt_medal_inc" of 30 frames, seen ended in the frame after.
    for (size_t i = 1; i < pulses.size(); ++i) EXPECT_EQ(pulses[i] - pulses[i - 1], 31) << i;
    // The pulse from pass 93 needs 30 frames and only a few have run by the end of the loop, so
    // the increase animation is still on the counter.
    EXPECT_EQ(screenrig::playing(sc.mpCountLayout, 0), "cnt_medal_inc");
    // Idle, the score plays nothing.
    sc.mMode = 0;
    // The flag survives the frame, which shows that the score does not handle pulses at all in
    // mode 0. A running count would have cleared it.
    sc.mCountPulse = 1;
    pc.cab().frame();
    EXPECT_EQ(sc.mCountPulse, 1);
}

TEST(StationTelop, TwoMessagesBackToBackShareTheOpenWindow) {
    PanelCabinet pc;
    cQdUnitStTelop& t = *pc.mgr(1).mTelop;
    // show() creates the content at once, but the window opens only from the next frame on. Until
    // it is open the content exists and stays hidden, and further messages are refused rather than
    // queued.
    ASSERT_TRUE(t.show(12));
    EXPECT_FALSE(t.show(13));   // one message at a time
    ASSERT_TRUE(t.mpContent);
    EXPECT_EQ(t.mpContent->mPriority, 0xA010u);
    EXPECT_EQ(t.mpContent->getDrawView(), 8u);
    pc.cab().frame();
    EXPECT_EQ(t.mState, cQdUnitStTelop::STATE_OPENING);
    EXPECT_EQ(screenrig::playing(t.mpWindow, 0), "window_begin");
    EXPECT_TRUE(screenrig::shown(t.mpWindow));
    EXPECT_FALSE(screenrig::shown(t.mpContent));
    EXPECT_FALSE(t.show(13));   // nor while the window opens
    ASSERT_TRUE(pc.cab().until([&] { return t.mState == cQdUnitStTelop::STATE_SHOWING; }, 100));
    EXPECT_EQ(screenrig::playing(t.mpWindow, 0), "window_loop");
    EXPECT_TRUE(screenrig::shown(t.mpContent));
    EXPECT_EQ(screenrig::playing(t.mpContent, 0), "info_key");
    // When the message's animation has ended, the telop drops its content and goes to the done
    // state with the window still open. This is the state in which the next message is accepted.
    ASSERT_TRUE(pc.cab().until([&] { return t.mState == cQdUnitStTelop::STATE_DONE; }, 300));
    EXPECT_EQ(t.mpContent, nullptr);
    // The second message goes into the open window.
    ASSERT_TRUE(t.show(47));
    // One frame is enough to reach the showing state, because an open window skips the opening
    // state that the first message had to pass through.
    pc.cab().frame();
    EXPECT_EQ(t.mState, cQdUnitStTelop::STATE_SHOWING);
    EXPECT_EQ(screenrig::playing(t.mpContent, 0), "info_bonus_omake");
    EXPECT_NE(screenrig::playing(t.mpWindow, 0), "window_begin");
    ASSERT_TRUE(pc.cab().until([&] { return t.mState == cQdUnitStTelop::STATE_DONE; }, 300));
    // With no further message the open window is held for 30 frames and then closes. The limit of
    // 100 keeps the loop from running forever if the telop never leaves the done state.
    int held = 0;
    while (t.mState == cQdUnitStTelop::STATE_DONE && held < 100) {
        pc.cab().frame();
        ++held;
    }
    EXPECT_EQ(held, 30);
    EXPECT_EQ(t.mState, cQdUnitStTelop::STATE_CLOSING);
    EXPECT_EQ(screenrig::playing(t.mpWindow, 0), "window_end");
    ASSERT_TRUE(pc.cab().until([&] { return t.mState == cQdUnitStTelop::STATE_IDLE; }, 100));
    // The window holds the last frame of its end.
    EXPECT_TRUE(screenrig::shown(t.mpWindow));
    EXPECT_EQ(screenrig::playing(t.mpWindow, 0), "window_end");
}

TEST(StationTelop, AMessageWithoutEntryOpensAnEmptyWindowAndClearDropsAMessage) {
    PanelCabinet pc;
    cQdUnitStTelop& t = *pc.mgr(0).mTelop;
    EXPECT_STREQ(cQdUnitStTelop::messageName(1), "info_star");
    EXPECT_STREQ(cQdUnitStTelop::messageName(31), "info_wait_jp_12");
    EXPECT_STREQ(cQdUnitStTelop::messageName(32), "info_wait_jp_12over");
    // Valid numbers run from 1 to 47. Both neighbours of that range give null instead of a name.
    EXPECT_EQ(cQdUnitStTelop::messageName(0), nullptr);
    EXPECT_EQ(cQdUnitStTelop::messageName(48), nullptr);
    // A number without a name is still accepted and goes through the same states. Its content has
    // no animation slots, so the window opens with nothing in it, and the telop still reaches the
    // done state.
    EXPECT_TRUE(t.show(99));
    ASSERT_TRUE(t.mpContent);
    EXPECT_EQ(t.mpContent->mSlotNum, 0);
    ASSERT_TRUE(pc.cab().until([&] { return t.mState == cQdUnitStTelop::STATE_DONE; }, 100));
    EXPECT_EQ(t.mpContent, nullptr);

    EXPECT_FALSE(t.clear());   // nothing up
    ASSERT_TRUE(t.show(19));
    // The pointer is saved because clear() sets the member to null. The content is only marked for
    // removal, and as no frame runs in between, its flag can still be read.
    cUnitGuiEx* content = t.mpContent;
    EXPECT_TRUE(t.clear());
    EXPECT_EQ(t.mpContent, nullptr);
    EXPECT_EQ(content->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(t.mState, cQdUnitStTelop::STATE_DONE);
}

TEST(StationTimer, TenSecondsCountDownAndPulseFromThreeUntilStopped) {
    PanelCabinet pc;
    cQdUnitStTimer& tm = *pc.mgr(3).mTimer;
    EXPECT_EQ(screenrig::playing(tm.mpLayout, 0), "");
    // A countdown starts paused with its full time on display. A second start is refused as long
    // as the first has not been stopped, even while it is paused.
    ASSERT_TRUE(tm.startCountdown(10));
    EXPECT_FALSE(tm.startCountdown(5));
    EXPECT_EQ(tm.mPaused, 1);
    EXPECT_EQ(screenrig::playing(tm.mpLayout, 0), "time_loop");
    EXPECT_EQ(tm.mpLayout->mPosition.x, 480.0f);
    EXPECT_EQ(tm.mpLayout->mPosition.y, 32.0f);
    // Paused it keeps its time and does not pulse.
    pc.cab().frames(90);
    // Ninety frames would have taken three seconds off a running countdown, as 30 frames make one
    // second here.
    EXPECT_EQ(tm.mTime, 10);
    EXPECT_EQ(screenrig::playing(tm.mpLayout, 0), "time_loop");
    tm.mPaused = 0;
    std::vector<int> pulses;
    std::vector<int> shown;
    for (int f = 1; f <= 420; ++f) {
        pc.cab().frame();
        // A pulse lasts longer than one frame, so the animation's name alone would count it again
        // and again. Asking for frame zero as well records only the frame in which it starts.
        if (screenrig::playing(tm.mpLayout, 0) == "time_count" && restarted(tm.mpLayout)) {
            pulses.push_back(f);
            shown.push_back(tm.mpLayout->getSlot(0)->mCounter[0]);
        }
        if (f == 30) {
            EXPECT_EQ(tm.mTime, 9);
        }
    }
    // The time drops by one every 30 frames, so 3 is reached at frame 210 and 0 at frame 300. From
    // then on the timer stays at 0 and keeps pulsing every 30 frames, until stop() ends it.
    EXPECT_EQ(pulses, (std::vector<int>{210, 240, 270, 300, 330, 360, 390, 420}));
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tm.mTime, 0);
    EXPECT_TRUE(tm.stop());
    EXPECT_EQ(tm.mRunning, 0);
    EXPECT_EQ(screenrig::playing(tm.mpLayout, 0), "");
    // Sixty frames cover two pulse intervals, so a pulse that outlived stop() would show up here.
    pc.cab().frames(60);
    EXPECT_EQ(screenrig::playing(tm.mpLayout, 0), "");
    EXPECT_TRUE(tm.startCountdown(3));
}

// Where the quads of an animation's objects lie on the station's screen,
// after a move: the union of their rectangles, empty without any.
void addQuads(cGUIObject* o, rect& r, bool& any) {
    // Siblings are walked by the loop and children by recursion, sharing one rectangle and one
    // flag. Objects that are not polygons add no area of their own, but their children are still
    // visited.
    for (; o; o = o->mpNext) {
        if (kxCast<cGUIObjPolygon>(o)) {
            const rect q = o->getRect();
            // The first quad replaces the starting rectangle. Otherwise its zeros would stretch
            // the union to the screen's origin.
            if (!any) r = q;
            r = {std::min(r.left, q.left), std::min(r.top, q.top), std::max(r.right, q.right), std::max(r.bottom, q.bottom)};
            any = true;
        }
        addQuads(o->mpChild, r, any);
    }
}
rect drawnRect(cUnitGuiEx* g, int32_t slot) {
    cUnitGuiEx::AnimSlot* s = g ? g->getSlot(slot) : nullptr;
    rect r{0, 0, 0, 0};
    bool any = false;
    if (s && s->mpInstance) addQuads(s->mpInstance->getTree(), r, any);
    return r;
}
bool overlap(const rect& a, const rect& b) {
    // The comparisons are strict, so rectangles that only touch do not overlap: one ending at 10
    // and one starting at 10 are clear of each other.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The shooting player's name tag stands over the player's start point, drawn
// below the cockpit's panels: the credit and the timer, placed by their own
// units on the written layouts, leave it clear at every station, at the start
// points of the party game (33 from the middle) and of the jackpot's (60).
TEST(StationLayouts, TheShootingTagIsClearOfTheCreditAndTheTimer) {
    screenrig::Layouts layouts = panelLayouts();
    for (auto& e : content::partyJumpLayouts())
        if (e.first == "QD/cmn/txt/gui/player") layouts.push_back(e);
    screenrig::ScreenCabinet sc{layouts};
    sc.cab.frames(2);
    // An idle timer plays no animation and would give an empty rectangle, so the countdown must
    // run before the panels are measured.
    for (uint32_t s = 0; s < 4; ++s) ASSERT_TRUE(sc.cab.mgr(s).mTimer->startCountdown(60));
    sc.cab.frames(2);
    rGUI* tagLayout = sc.folder.loaded.at("QD/cmn/txt/gui/player");
    static const char* const kTags[4] = {"renzil", "pelk_b", "brem", "pelk_y"};
    for (uint32_t s = 0; s < 4; ++s) {
        cQdUnitSatelliteManager& m = sc.cab.mgr(s);
        ASSERT_TRUE(m.mCockpit);
        const rect panels[] = {drawnRect(m.mCockpit->mpCreditGui, 0), drawnRect(m.mCockpit->mpCreditGui, 1),
                               drawnRect(m.mTimer->mpLayout, 0)};
        // An empty rectangle at the origin would pass the overlap test without meaning anything,
        // so each panel must have a width first.
        for (const rect& p : panels) ASSERT_GT(p.right - p.left, 0) << "station " << s;
        std::unique_ptr<uOrthoCamera> cam(cQdUnitPtStgBgManager::createStationCamera(int32_t(s)));
        ASSERT_TRUE(cam);
        for (float fromMiddle : {33.0f, 60.0f}) {
            SCOPED_TRACE(testing::Message() << "station " << s << ", start point " << fromMiddle << " from the middle");
            // Even stations start left of the middle and odd ones right of it, so 33 becomes -33
            // at stations 0 and 2. The height is 197, except at station 2, where it is 201.
            const int32_t worldX = int32_t(s % 2 == 0 ? -fromMiddle : fromMiddle), worldY = s == 2 ? 164 + 37 : 164 + 33;
            int32_t x = 0, y = 0;
            ASSERT_TRUE(cQdGuiPtStgPlayer::screenPos(cam->mTargetPos.x, cam->mTargetPos.y, cam->mViewHeight, cam->mScale,
                                                     content::kStationScreenWidth, content::kStationScreenHeight, worldX,
                                                     worldY, &x, &y));
            std::unique_ptr<cUnitGuiEx> tag(new cUnitGuiEx);
            tag->setResource(tagLayout);
            tag->setAnimSlotCount(1);
            tag->playAnim(0, kTags[s], -1);
            tag->setPlay(1);
            tag->mPosition = {float(x), float(y), 0, 0};
            // The tag is moved by direct calls instead of cabinet frames, since its quads can be
            // measured only after a move.
            tag->move();
            tag->move();
            const rect t = drawnRect(tag.get(), 0);
            // The whole tag, on the screen.
            EXPECT_GE(t.right - t.left, 72);
            EXPECT_GE(t.bottom - t.top, 40);
            EXPECT_GE(t.left, 0);
            EXPECT_GE(t.top, 0);
            EXPECT_LE(t.right, int32_t(content::kStationScreenWidth));
            for (const rect& p : panels)
                EXPECT_FALSE(overlap(t, p)) << "tag " << t.left << "," << t.top << "-" << t.right << "," << t.bottom
                                            << " under " << p.left << "," << p.top << "-" << p.right << "," << p.bottom;
        }
    }
}

TEST(StationPanels, KillingAUnitTakesItsLayouts) {
    PanelCabinet pc;
    cQdUnitSatelliteManager& m = pc.mgr(0);
    ASSERT_TRUE(m.mTelop->show(1));
    // The six layouts are collected before the kills, because a killed unit sets its own pointers
    // to null. The telop shows a message first so that its content is among them.
    cUnitGuiEx* layouts[] = {m.mFrameUnit->mpLayout, m.mScore->mpCountLayout, m.mScore->mpRedLayout,
                             m.mTelop->mpWindow,     m.mTelop->mpContent,     m.mTimer->mpLayout};
    m.mFrameUnit->kill();
    m.mScore->kill();
    m.mTelop->kill();
    m.mTimer->kill();
    for (cUnitGuiEx* g : layouts) EXPECT_EQ(g->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(m.mFrameUnit->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(m.mFrameUnit->mpLayout, nullptr);
    EXPECT_EQ(m.mTelop->mpContent, nullptr);
    // The manager forgets them only when it goes; keep it from reaching them.
    m.mFrameUnit = nullptr;
    m.mScore = nullptr;
    m.mTelop = nullptr;
    m.mTimer = nullptr;
    // The manager has to run with these four pointers null. Nothing is checked afterwards beyond
    // the frames completing.
    pc.cab().frames(3);
}

} // namespace
