// A station's notices and the sync items that run with them, on the
// cabinet's own layouts: the event table, the phase sequence with its
// holds, closing on request and by force, the medal count-up, the
// countdown and the JP key item.
#include "ScreenRig.h"
#include "SeBanks.h"
#include "content/CabinetGuiLayouts.h"
#include "content/StationNoticeLayouts.h"
#include "engine/sound/rSoundRequest.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/cabinet/cQdUnitStSyncItem.h"

#include <algorithm>
#include <map>

namespace {

using Notice = cQdUnitStNoticeObject;
using Layouts = screenrig::Layouts;

struct NoticeCabinet {
    screenrig::ScreenCabinet sc;
    std::unique_ptr<SeBanks> se;
    explicit NoticeCabinet(const Layouts& layouts = content::stationNoticeLayouts()) : sc(layouts) {
        sc.cab.frames(2);   // the managers start and create their screen units
        se = std::make_unique<SeBanks>(*sc.cab.sys->mpSound);
        sc.cab.takeSe();
    }
    ~NoticeCabinet() {
        sc.cab.takeSe();
        se.reset();
    }
    cabrig::Cabinet& cab() { return sc.cab; }
    cQdUnitStNotice& notice(uint32_t s) { return *cab().mgr(s).mNotice; }
    Notice* current(uint32_t s = 0) { return notice(s).mpCurrent; }
    std::vector<std::pair<int, int>> sounds(uint32_t s = 0) { return se->started(cab().takeSe(), s); }
    // The loaded layout of the path, as the folder holds it.
    rGUI* loaded(const std::string& path) {
        auto it = sc.folder.loaded.find(path);
        return it == sc.folder.loaded.end() ? nullptr : it->second;
    }
    // Frames until the current notice of the station reaches the state;
    // the number of frames, or -1.
    int framesUntil(int32_t state, uint32_t s = 0, int max = 1000) {
        for (int i = 0; i < max; ++i) {
            Notice* n = current(s);
            if (n && n->mState == state) return i;
            cab().frame();
        }
        return -1;
    }
};

TEST(StationNotices, EachEventKindOpensItsLayoutAnimationHoldAndSound) {
    struct Entry {
        int32_t kind;
        const char* layout;
        const char* base;
        int bank, request;   // -1: no sound
    } table[] = {
        {0, "get_event", "fever", 4, 161},          {1, "get_event", "mame", 4, 165},
        {2, "get_event", "jpstep", 4, 163},         {3, "get_event", "jpstep_dx", 4, 163},
        {6, "get_event", "jp_st_renzil", 4, 166},   {7, "get_event", "jp_st_pelk_b", 4, 168},
        {8, "get_event", "jp_st_brem", 4, 167},     {9, "get_event", "jp_st_pelk_y", 4, 169},
        {10, "get_event", "challenge_300", -1, -1}, {11, "get_event", "challenge_200", -1, -1},
        {12, "get_event", "challenge_100", -1, -1}, {13, "get_event", "party", 4, 170},
        {14, "get_event", "mini", -1, -1},          {15, "get_event", "chance", 4, 172},
        {16, "get_event", "chance_dx", 4, 172},     {17, "get_item", "get_item", -1, -1},
        {18, "get_item", "get_super", -1, -1},      {21, "start_end", "start", 3, 0},
        {22, "start_end", "finish", 3, 2},          {23, "start_end", "go", 3, 1},
        {24, "start_end", "fever_continue", 4, 174}, {25, "start_end", "fever_end", -1, -1},
        {26, "start_end", "star_end", -1, -1},      {27, "start_end", "fight", 3, 7},
        {28, "ann_result", "cong", -1, -1},         {29, "ann_result", "wonder", -1, -1},
        {30, "ann_result", "good", 3, 3},           {31, "ann_result", "bad", -1, -1},
        {32, "ann_result", "win", -1, -1},          {33, "ann_result", "lose", -1, -1},
        {34, "ann_result", "draw", -1, -1},
    };
    NoticeCabinet nc;
    for (const Entry& e : table) {
        SCOPED_TRACE(testing::Message() << "kind " << e.kind);
        ASSERT_TRUE(nc.notice(2).showEvent(e.kind, nullptr));
        auto* n = kxCast<cQdUnitStNoticeStandard>(nc.current(2));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->getMoveLine(), 8u);
        EXPECT_EQ(n->m_nSatelliteNo, 2);
        EXPECT_EQ(n->getDrawView(), 16u);
        EXPECT_EQ(n->mHoldFrames, e.kind == 21 || e.kind == 23 ? 60 : 90);
        EXPECT_EQ(n->mCloseRequested, e.kind == 17 ? 0 : 1);
        const auto want = e.bank < 0 ? std::vector<std::pair<int, int>>{}
                                     : std::vector<std::pair<int, int>>{{e.bank, e.request}};
        EXPECT_EQ(nc.sounds(2), want);
        nc.cab().frame();
        ASSERT_TRUE(n->mpLayout);
        EXPECT_EQ(n->mpLayout->mpResource, nc.loaded(std::string("QD/cmn/txt/gui/") + e.layout));
        EXPECT_EQ(n->mpLayout->mPriority, 0xC000u);
        EXPECT_EQ(n->mpLayout->getDrawView(), 16u);
        EXPECT_EQ(screenrig::playing(n->mpLayout, 0), std::string(e.base) + "_begin");
        EXPECT_TRUE(nc.notice(2).closeNotice(true));
        nc.cab().frame();
    }
    // Kinds without an entry open nothing.
    for (int32_t kind : {-1, 35, 36, 1000}) {
        EXPECT_FALSE(nc.notice(2).showEvent(kind, nullptr)) << kind;
        EXPECT_EQ(nc.current(2), nullptr);
    }
}

TEST(StationNotices, JpStepNoticesTakeTheStationsCharacter) {
    NoticeCabinet nc;
    // Stations 1 and 2 have the characters pelk_b and brem.
    const char* chara[4] = {"renzil", "pelk_b", "brem", "pelk_y"};
    for (uint32_t s = 0; s < 4; ++s) {
        for (int32_t kind : {4, 5}) {
            ASSERT_TRUE(nc.notice(s).showEvent(kind, nullptr));
            auto* n = kxCast<cQdUnitStNoticeStandard>(nc.current(s));
            ASSERT_TRUE(n);
            EXPECT_EQ(n->mCloseRequested, 1);
            nc.cab().frame();
            EXPECT_EQ(screenrig::playing(n->mpLayout, 0),
                      std::string(kind == 4 ? "jpm_st_" : "jpp_st_") + chara[s] + "_begin");
            EXPECT_TRUE(nc.sounds(s).empty());
            nc.notice(s).closeNotice(true);
        }
    }
}

TEST(StationNotices, OneNoticeAtATimeTheNextOnceTheFirstHasFinished) {
    NoticeCabinet nc;
    ASSERT_TRUE(nc.notice(0).showEvent(30, nullptr));
    Notice* first = nc.current();
    EXPECT_FALSE(nc.notice(0).showEvent(21, nullptr));
    EXPECT_FALSE(nc.notice(0).showMedalGet(5, true, 0));
    EXPECT_EQ(nc.current(), first);
    ASSERT_GE(nc.framesUntil(Notice::STATE_FINISHED), 0);
    EXPECT_FALSE(nc.notice(0).showEvent(21, nullptr));   // finished, not yet removed
    nc.cab().frame();
    EXPECT_EQ(nc.current(), nullptr);
    EXPECT_TRUE(nc.notice(0).showEvent(21, nullptr));
}

// The frame counter at which the notice left its loop (to wait, or on to
// its end when its close was asked for at once), and the frame counters at
// which it saw its loop animation end before.
struct Hold {
    int waitAt = -1;
    std::vector<int> loopEnds;
};

// A slot's end shows after the layout's move, so the notice sees it in
// its next frame, one count later.
Hold measureHold(NoticeCabinet& nc, cQdUnitStNoticeStandard* n) {
    Hold h;
    for (int i = 0; i < 400 && n->mState >= Notice::STATE_CONSTRUCTED && n->mState <= Notice::STATE_LOOP; ++i) {
        nc.cab().frame();
        if (n->mState == Notice::STATE_LOOP && qdSlotEnded(n->mpLayout, 0))
            h.loopEnds.push_back(n->mFrameCounter + 1);
    }
    h.waitAt = n->mFrameCounter;
    return h;
}

Hold measureHold(NoticeCabinet& nc, int32_t kind) {
    EXPECT_TRUE(nc.notice(0).showEvent(kind, nullptr));
    const Hold h = measureHold(nc, static_cast<cQdUnitStNoticeStandard*>(nc.current()));
    nc.notice(0).closeNotice(true);
    nc.cab().frame();
    return h;
}

TEST(StationNotices, GoHoldsSixtyFramesAndFinishNinetyRoundedUpToTheEndOfTheLoop) {
    // A loop of 25 frames after a begin of 10: the ends of the loop fall
    // where neither hold lands on one.
    Layouts layouts = {{"QD/cmn/txt/gui/start_end", content::cabinetLayout({{"go_begin", 10, -1},
                                                                            {"go_loop", 25, -1},
                                                                            {"go_end", 10, -1},
                                                                            {"finish_begin", 10, -1},
                                                                            {"finish_loop", 25, -1},
                                                                            {"finish_end", 10, -1}})}};
    NoticeCabinet nc(layouts);
    for (const auto& [kind, hold] : {std::pair{23, 60}, std::pair{22, 90}}) {
        SCOPED_TRACE(kind);
        const Hold h = measureHold(nc, kind);
        EXPECT_GT(h.waitAt, hold);
        ASSERT_FALSE(h.loopEnds.empty());
        // It waits at the first end of the loop past the hold ...
        EXPECT_EQ(h.loopEnds.back(), h.waitAt);
        // ... and every earlier end came within the hold.
        for (size_t i = 0; i + 1 < h.loopEnds.size(); ++i) EXPECT_LE(h.loopEnds[i], hold);
        // The ends are one loop apart.
        for (size_t i = 1; i < h.loopEnds.size(); ++i) EXPECT_EQ(h.loopEnds[i] - h.loopEnds[i - 1], 25);
    }
}

TEST(StationNotices, AGetItemNoticeStaysUntilClosedAndAForcedCloseTakesItsItem) {
    NoticeCabinet nc;
    auto* key = new cQdUnitStSyncItemJpKey;
    key->setDrawView(4);
    key->mKindM = 0;
    nc.cab().units.addUnit(8, key, nullptr);
    ASSERT_TRUE(nc.notice(0).showEvent(17, key));
    EXPECT_EQ(nc.current()->mpLinked, key);
    EXPECT_EQ(key->m_nSatelliteNo, 0);
    ASSERT_GE(nc.framesUntil(Notice::STATE_WAITING), 0);
    nc.cab().frames(300);
    EXPECT_EQ(nc.current()->mState, Notice::STATE_WAITING);
    EXPECT_TRUE(nc.notice(0).isNoticeEnded());
    EXPECT_EQ(key->mState, cQdUnitStSyncItemJpKey::STATE_SHOWN);
    EXPECT_EQ(screenrig::playing(key->mpItemLayout, 0), "p_loop");
    cUnitGuiEx* itemLayout = key->mpItemLayout;
    Notice* n = nc.current();
    EXPECT_TRUE(nc.notice(0).closeNotice(true));
    EXPECT_EQ(nc.current(), nullptr);
    EXPECT_EQ(n->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(key->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(itemLayout->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_FALSE(nc.notice(0).closeNotice(true));
}

TEST(StationNotices, ACloseOnRequestIsTakenOnlyWhileTheNoticeWaits) {
    NoticeCabinet nc;
    ASSERT_TRUE(nc.notice(0).showEvent(17, nullptr));
    EXPECT_FALSE(nc.notice(0).closeNotice(false));   // still beginning
    EXPECT_FALSE(nc.notice(0).isNoticeEnded());
    ASSERT_GE(nc.framesUntil(Notice::STATE_WAITING), 0);
    EXPECT_TRUE(nc.notice(0).closeNotice(false));
    auto* n = static_cast<cQdUnitStNoticeStandard*>(nc.current());
    nc.cab().frame();
    EXPECT_EQ(n->mState, Notice::STATE_END);
    EXPECT_EQ(screenrig::playing(n->mpLayout, 0), "get_item_end");
    ASSERT_GE(nc.framesUntil(Notice::STATE_FINISHED), 0);
    EXPECT_EQ(screenrig::playing(n->mpLayout, 0), "");   // the slot stops at the end
    nc.cab().frame();
    EXPECT_EQ(nc.current(), nullptr);
}

TEST(StationNotices, TheThreeSecondCountdownShowsNoTextAndLastsItsThreeTicks) {
    NoticeCabinet nc;
    ASSERT_TRUE(nc.notice(1).showEvent(20, nullptr));
    auto* n = static_cast<cQdUnitStNoticeStandard*>(nc.current(1));
    auto* count = kxCast<cQdUnitStSyncItemCountDown>(n->mpLinked);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->getMoveLine(), 8u);
    EXPECT_EQ(count->m_nSatelliteNo, 1);
    EXPECT_EQ(count->getDrawView(), 8u);
    EXPECT_EQ(count->mCount, 3);
    // Each tick sounds; its number is the count at that frame.
    std::vector<int> ticks, shown;
    std::vector<std::pair<int, int>> se;
    int finished = -1;
    for (int f = 0; f < 200 && finished < 0; ++f) {
        nc.cab().frame();
        EXPECT_EQ(n->mpLayout, nullptr);   // no text layout
        if (n->mState == Notice::STATE_FINISHED) finished = f;
        for (const auto& p : nc.sounds(1)) {
            se.push_back(p);
            ticks.push_back(f);
            shown.push_back(count->mpLayout->getSlot(0)->mCounter[0]);
            EXPECT_EQ(screenrig::pending(count->mpLayout, 0) + screenrig::playing(count->mpLayout, 0), "count");
        }
    }
    EXPECT_EQ(ticks, (std::vector<int>{0, 30, 60}));
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(se, (std::vector<std::pair<int, int>>{{1, 44}, {1, 44}, {1, 44}}));
    EXPECT_EQ(finished, 90);   // gone with the countdown, three ticks of 30 frames
}

TEST(StationNotices, MedalCountUpSoundsAtItsStartAndAfterItsLastStep) {
    // Short animations, so that the 55-frame minimum is what holds it.
    Layouts layouts = {{"QD/cmn/txt/gui/get_medal", content::cabinetLayout({{"get_medal_begin", 5, 0},
                                                                            {"get_medal_loop", 10, 0},
                                                                            {"get_medal_end", 5, 0}})}};
    NoticeCabinet nc(layouts);
    ASSERT_TRUE(nc.notice(3).showMedalGet(30, false, 1));
    EXPECT_EQ(nc.sounds(3), (std::vector<std::pair<int, int>>{{1, 19}}));
    auto* n = kxCast<cQdUnitStNoticeMedal>(nc.current(3));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->mCloseRequested, 0);
    nc.cab().frame();
    EXPECT_EQ(n->mShownCount, 30);   // shown at once
    EXPECT_EQ(n->mpLayout->getSlot(0)->mCounter[0], 30);
    EXPECT_EQ(n->mpLayout->mPosition.y, 64.0f);
    ASSERT_TRUE(nc.notice(3).setMedalCount(40));
    std::vector<int> counts;
    std::vector<std::vector<std::pair<int, int>>> se;
    for (int f = 0; f < 12; ++f) {
        nc.cab().frame();
        counts.push_back(n->mShownCount);
        se.push_back(nc.sounds(3));
    }
    EXPECT_EQ(counts, (std::vector<int>{31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 40, 40}));
    EXPECT_EQ(se[0], (std::vector<std::pair<int, int>>{{1, 16}}));
    for (int f = 1; f < 10; ++f) EXPECT_TRUE(se[f].empty()) << f;
    EXPECT_EQ(se[10], (std::vector<std::pair<int, int>>{{1, 71}}));
    EXPECT_TRUE(se[11].empty());
    // It cannot wait to close before its 56th frame, and waits at the
    // first end of its loop after that.
    ASSERT_GE(nc.framesUntil(Notice::STATE_WAITING, 3), 0);
    EXPECT_GE(n->mFrameCounter, 56);
    EXPECT_LE(n->mFrameCounter, 56 + 10);
}

TEST(StationNotices, AMedalCountGoingDownIsSilentAndReturnsTheNoticeToCounting) {
    NoticeCabinet nc;
    ASSERT_TRUE(nc.notice(0).showMedalGet(20, false, 0));
    auto* n = static_cast<cQdUnitStNoticeMedal*>(nc.current());
    ASSERT_GE(nc.framesUntil(Notice::STATE_WAITING), 0);
    nc.sounds();
    ASSERT_TRUE(nc.notice(0).setMedalCount(17));
    nc.cab().frame();
    EXPECT_EQ(n->mState, Notice::STATE_LOOP);
    EXPECT_EQ(n->mShownCount, 19);
    nc.cab().frames(2);
    EXPECT_EQ(n->mShownCount, 17);
    EXPECT_TRUE(nc.sounds().empty());
    // With its close asked for, a count that moves no longer holds it.
    ASSERT_GE(nc.framesUntil(Notice::STATE_WAITING), 0);
    EXPECT_TRUE(nc.notice(0).closeNotice(false));
    ASSERT_TRUE(nc.notice(0).setMedalCount(10));
    nc.cab().frame();
    EXPECT_EQ(n->mState, Notice::STATE_END);
    EXPECT_EQ(screenrig::playing(n->mpLayout, 0), "get_medal_end");
    EXPECT_FALSE(nc.notice(1).setMedalCount(3));   // no notice there
}

TEST(StationNotices, AGuiNoticeTakesOnlyALayoutAndHoldsNothingWithoutAutoClose) {
    NoticeCabinet nc;
    rSoundRequest notALayout;
    nc.notice(0).showGuiNotice(&notALayout, "fever", 3, 3, true);
    EXPECT_EQ(nc.current(), nullptr);
    nc.notice(0).showGuiNotice(nullptr, "fever", 3, 3, true);
    EXPECT_EQ(nc.current(), nullptr);
    EXPECT_TRUE(nc.sounds().empty());

    rGUI* layout = nc.loaded("QD/cmn/txt/gui/get_event");
    ASSERT_TRUE(layout);
    nc.notice(0).showGuiNotice(layout, "party", 4, 170, false);
    auto* n = kxCast<cQdUnitStNoticeStandard>(nc.current());
    ASSERT_TRUE(n);
    EXPECT_EQ(n->mHoldFrames, 0);
    EXPECT_EQ(n->mCloseRequested, 0);
    EXPECT_EQ(nc.sounds(), (std::vector<std::pair<int, int>>{{4, 170}}));
    nc.cab().frame();
    EXPECT_EQ(n->mpLayout->mpResource, layout);
    EXPECT_EQ(screenrig::playing(n->mpLayout, 0), "party_begin");
    // Waits at the loop's first end, then until it is closed.
    const Hold h = measureHold(nc, n);
    ASSERT_EQ(h.loopEnds.size(), 1u);
    EXPECT_EQ(h.waitAt, h.loopEnds[0]);
    nc.cab().frames(100);
    EXPECT_TRUE(nc.notice(0).isNoticeEnded());
}

TEST(StationNotices, ANoticeWithNothingToShowIsRemovedAndFreesTheUnit) {
    // No layouts at all: kind 21 finds no layout and has no item.
    NoticeCabinet nc(Layouts{});
    ASSERT_TRUE(nc.notice(0).showEvent(21, nullptr));
    nc.cab().frame();   // it starts with nothing to show ...
    EXPECT_EQ(nc.current()->mState, Notice::STATE_NOTHING);
    nc.cab().frame();   // ... and the unit lets it go
    EXPECT_EQ(nc.current(), nullptr);
    // A unit for a station outside the cabinet has no character.
    auto* unit = new cQdUnitStNotice;
    unit->setSatelliteNo(7);
    nc.cab().units.addUnit(7, unit, nullptr);
    nc.cab().frame();
    ASSERT_TRUE(unit->showEvent(4, nullptr));
    Notice* n = unit->mpCurrent;
    nc.cab().frame();
    EXPECT_EQ(n->mState, Notice::STATE_NOTHING);
    nc.cab().frame();
    EXPECT_EQ(unit->mpCurrent, nullptr);
    EXPECT_TRUE(unit->showEvent(4, nullptr));
    unit->kill();
}

// ---- sync items ----

TEST(SyncItems, ARunningCountdownKeepsItsNumber) {
    NoticeCabinet nc;
    ASSERT_TRUE(nc.notice(0).showEvent(19, nullptr));
    auto* count = static_cast<cQdUnitStSyncItemCountDown*>(nc.current()->mpLinked);
    nc.cab().frame();
    EXPECT_EQ(count->mRunning, 1);
    EXPECT_EQ(count->mCount, 10);
    EXPECT_EQ(nc.sounds(), (std::vector<std::pair<int, int>>{{1, 43}}));
    nc.notice(0).setMedalCount(2);   // passes the number to the item
    count->setNumber(2);
    EXPECT_EQ(count->mCount, 10);
    nc.cab().frames(30);
    EXPECT_EQ(count->mCount, 9);
    // Before it runs it takes a number.
    cQdUnitStSyncItemCountDown idle(5);
    EXPECT_TRUE(idle.isBusy());
    idle.mTickTimer = 3;
    idle.setNumber(7);
    EXPECT_EQ(idle.mCount, 7);
    EXPECT_EQ(idle.mTickTimer, 30);
    idle.onNoticeEnd();
    EXPECT_FALSE(idle.isBusy());
}

struct KeyCabinet : NoticeCabinet {
    cQdUnitStSyncItemJpKey* key = new cQdUnitStSyncItemJpKey;
    explicit KeyCabinet(const Layouts& layouts = content::stationNoticeLayouts()) : NoticeCabinet(layouts) {
        key->setDrawView(4);
        cab().units.addUnit(8, key, nullptr);
    }
};

TEST(SyncItems, AJpKeyNumberSetEarlyShowsAsTheItemSettles) {
    KeyCabinet kc;
    kc.cab().frame();
    EXPECT_EQ(kc.sounds(), (std::vector<std::pair<int, int>>{{1, 5}}));
    kc.cab().frame();
    EXPECT_EQ(screenrig::playing(kc.key->mpItemLayout, 0), "m_begin");
    EXPECT_EQ(screenrig::playing(kc.key->mpEffectLayout, 0), "begin");
    EXPECT_EQ(kc.key->mpItemLayout->mPriority, 0xBFF0u);
    EXPECT_EQ(kc.key->mpEffectLayout->mPriority, 0xBFE0u);
    EXPECT_EQ(kc.key->mState, cQdUnitStSyncItemJpKey::STATE_WAITING);
    EXPECT_TRUE(kc.key->isBusy());
    ASSERT_TRUE(kc.notice(0).showEvent(17, kc.key));
    ASSERT_TRUE(kc.notice(0).setMedalCount(3));
    EXPECT_EQ(kc.key->mRequestedNumber, 3);
    int settled = -1;
    for (int f = 0; f < 100 && settled < 0; ++f) {
        kc.cab().frame();
        if (kc.key->mState == cQdUnitStSyncItemJpKey::STATE_SHOWN) settled = f;
    }
    ASSERT_GE(settled, 0);
    // In the frame it settles its number comes up.
    EXPECT_EQ(screenrig::playing(kc.key->mpItemLayout, 0), "m_loop");
    EXPECT_EQ(screenrig::playing(kc.key->mpItemLayout, 1), "num_inc");
    EXPECT_EQ(kc.key->mpItemLayout->getSlot(1)->mCounter[0], 3);
    EXPECT_EQ(kc.sounds(), (std::vector<std::pair<int, int>>{{1, 7}}));
    EXPECT_TRUE(kc.key->isBusy());   // busy through the frame it settles in
    kc.cab().frame();
    EXPECT_FALSE(kc.key->isBusy());
    // The end: the number leaves with it.
    ASSERT_GE(kc.framesUntil(Notice::STATE_WAITING), 0);
    EXPECT_TRUE(kc.notice(0).closeNotice(false));
    kc.cab().frames(2);
    EXPECT_EQ(kc.key->mState, cQdUnitStSyncItemJpKey::STATE_LEAVING);
    EXPECT_EQ(screenrig::playing(kc.key->mpItemLayout, 0), "m_end");
    EXPECT_EQ(screenrig::playing(kc.key->mpItemLayout, 1), "num_end");
    EXPECT_EQ(screenrig::playing(kc.key->mpEffectLayout, 0), "end");
    // The notice ends with it and takes it along (still in memory this frame).
    ASSERT_TRUE(kc.cab().until([&] { return kc.current() == nullptr; }, 100));
    EXPECT_GE(kc.key->getBeFlag(), uint32_t(cUnit::BE_KILL));
}

TEST(SyncItems, AJpKeyWithoutANumberSkipsTheNumbersEnd) {
    KeyCabinet kc;
    ASSERT_TRUE(kc.notice(0).showEvent(17, kc.key));
    ASSERT_GE(kc.framesUntil(Notice::STATE_WAITING), 0);
    EXPECT_TRUE(kc.notice(0).closeNotice(false));
    kc.cab().frames(2);
    EXPECT_EQ(kc.key->mState, cQdUnitStSyncItemJpKey::STATE_LEAVING);
    EXPECT_EQ(screenrig::playing(kc.key->mpItemLayout, 1), "");
}

TEST(SyncItems, WhileTheJpKeyStillAppearsItsNoticeCannotEnd) {
    // The key's appearance outlasts the notice's begin and hold.
    Layouts layouts = content::stationNoticeLayouts();
    for (auto& [path, layout] : layouts)
        if (path == "QD/cmn/cpt/gui/get_item")
            layout = content::cabinetLayout({{"m_begin", 400, -1}, {"m_loop", 60, -1}, {"m_end", 30, -1},
                                             {"num_inc", 30, 0}, {"num_end", 30, 0}});
    KeyCabinet kc(layouts);
    ASSERT_TRUE(kc.notice(0).showEvent(17, kc.key));
    ASSERT_GE(kc.framesUntil(Notice::STATE_WAITING), 0);
    EXPECT_TRUE(kc.notice(0).closeNotice(false));
    kc.cab().frames(100);
    EXPECT_EQ(kc.current()->mState, Notice::STATE_WAITING);
    EXPECT_EQ(kc.key->mState, cQdUnitStSyncItemJpKey::STATE_APPEARING);
    ASSERT_TRUE(kc.cab().until([&] { return kc.key->mState == cQdUnitStSyncItemJpKey::STATE_SHOWN; }, 400));
    kc.cab().frame();
    EXPECT_EQ(kc.current()->mState, Notice::STATE_END);
}

} // namespace
