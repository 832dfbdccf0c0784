// The happy area after a won lottery, on the written schedules: the
// characters' places for each JP station, the show's timing in frames
// (60 to the jackpot display, fireworks for 300 frames, scene 2 60 frames
// later, the whole of scene 2, scene 3 to 130 frames before its end), the
// play kinds, the winner's lamps, the show's row once across a cut, and
// the return to the main area with the pay-out untouched.
#include "content/JackpotLotteryContent.h"
#include "engine/app/rScheduler.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/jackpot/happy/cQdModelJpHappyPlayer.h"
#include "game/jackpot/happy/cQdUnitJpHappyFireworks.h"
#include "game/jackpot/happy/cQdUnitJpHappyGetJp.h"
#include "tests/game/shell/MainAreaRig.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

TEST(HappyPlacement, TheWinnerStandsInSlotTwoAndTheOthersInTheirOrder) {
    const int32_t table[5][4] = {{1, 2, 0, 3}, {0, 2, 1, 3}, {0, 1, 2, 3}, {0, 1, 3, 2}, {1, 2, 0, 3}};
    const int32_t stations[5] = {0, 1, 2, 3, 7};   // 7: outside 0-3, placed as 0
    for (int32_t i = 0; i < 5; ++i)
        for (int32_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(cQdAreaJackpotHappy::slotStation(stations[i], slot), table[i][slot])
                << "JP station " << stations[i] << ", slot " << slot;
}

struct HappyShow {
    mainrig::MainRig rig{false, false, nullptr, {}};
    cabrig::Cabinet& cab = rig.cab;
    int32_t station;
    uint32_t frameCount = 0;
    std::map<std::string, uint32_t> firstAt;   // label: its first frame
    uint32_t fireworksOn = 0, fireworksOff = 0, displayDone = 0, launched = 0;
    int32_t firstKind = -1;   // of the first firework launched
    uint32_t rowsBefore = 0;
    std::map<uint32_t, std::string> fadeAt;   // the sound level's fade: the label it was first seen at

    HappyShow(int32_t st, int32_t kind) : station(st) {
        rowsBefore = cab.mgr(uint32_t(st)).countPhaseHistory();
        for (const auto& [path, bytes] : content::jackpotHappySchedules())
            EXPECT_TRUE(rig.screen.folder.add(path, &rScheduler::DTI, bytes)) << path;
        cab.centre().mRunningJp[0] = st;
        cab.sat().mLastJpKind[st] = kind;
        cab.sat().mJpWon[st] = 1;
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        EXPECT_TRUE(pushAreaRecord(resume));
        rig.enter(&cQdAreaJackpotHappy::DTI, 4);
    }
    cQdAreaJackpotHappy* area() const { return dynamic_cast<cQdAreaJackpotHappy*>(rig.top()); }
    void frame() {
        rig.frame();
        ++frameCount;
        if (cQdAreaJackpotHappy* a = area()) {
            firstAt.emplace(a->getStateLabel(), frameCount);
            if (a->mpGetJp && a->mpGetJp->mDone && !displayDone) displayDone = frameCount;
            if (const cQdUnitSound* snd = cab.sys->mpSound; snd && snd->mBgmFadeMode)
                fadeAt.emplace(snd->mBgmFadeMode, a->getStateLabel());
            const uint32_t fw = a->mpFireworks ? a->mpFireworks->mState : 0;
            if (fw != 0 && !fireworksOn) fireworksOn = frameCount;
            if (a->mpFireworks && firstKind < 0) firstKind = a->mpFireworks->mLastKind;
            if (fireworksOn && fw == 0 && !fireworksOff) {
                fireworksOff = frameCount;
                launched = a->mpFireworks->mLaunched;
            }
        }
    }
    bool inMain() const { return cQdAreaMain::getCurrent() != nullptr && rig.top() == cQdAreaMain::getCurrent(); }
    bool runTo(const std::function<bool()>& done, int n = 3000) {
        for (int i = 0; i < n && !done(); ++i) frame();
        return done();
    }
    uint32_t at(const char* label) const {
        auto it = firstAt.find(label);
        return it == firstAt.end() ? 0 : it->second;
    }
};

TEST(HappyShowTiming, TheScenesFollowEachOtherInFrames) {
    HappyShow h(3, 0);
    ASSERT_TRUE(h.runTo([&] { return h.area() && h.area()->mpPlayer[3]; }));
    // Slot 2 is the winner's, slot 3 station 2's; the side flag for station 3.
    EXPECT_EQ(h.area()->mpPlayer[2]->mStation, 3);
    EXPECT_EQ(h.area()->mpPlayer[2]->mFeatured, 1);
    EXPECT_EQ(h.area()->mpPlayer[3]->mStation, 2);
    ASSERT_TRUE(h.runTo([&] { return h.inMain(); }));
    // A state's label shows from the first frame it runs: the count's
    // frames, then the next state's first.
    const uint32_t start = h.at("演出開始");
    ASSERT_GT(start, 0u);
    EXPECT_EQ(h.at("シーン１演出中") - start, 60u);
    // The display runs its four steps a frame each (the rig has no layouts:
    // the banner's begin counts as ended), the first in the frame the area
    // starts it; the fireworks start as the area sees it done.
    ASSERT_GT(h.displayDone, 0u);
    EXPECT_EQ(h.displayDone - h.at("シーン１演出中"), 2u);
    EXPECT_EQ(h.fireworksOn - h.displayDone, 1u);
    EXPECT_EQ(h.fireworksOff - h.fireworksOn, 300u);
    // One launch at once and one every 10 to 24 frames after it.
    EXPECT_GE(h.launched, 1u + 300u / 25u);
    EXPECT_LE(h.launched, 1u + 300u / 10u);
    EXPECT_EQ(h.at("シーン２切り替え") - h.fireworksOff, 60u + 1);
    const uint32_t scene2 = h.at("シーン２演出中"), scene3 = h.at("シーン３演出中");
    // Scene 2 waits at frame 1 and plays to its last frame; scene 3 from
    // frame 1 to 130 frames before its last.
    EXPECT_EQ(scene3 - scene2, content::kHappyScene2Frames);
    EXPECT_EQ(h.at("エリア終了") - scene3, content::kHappyScene3Frames - 130 - 1);
    EXPECT_EQ(h.cab.mgr(3).countPhaseHistory(), h.rowsBefore + 1);
    EXPECT_EQ(h.cab.sat().mJpWon[3], 1);   // the pay-out is the main area's
    // The area's sound rises from the start and falls from the show's end.
    EXPECT_EQ(h.fadeAt[1], "準備開始");
    EXPECT_EQ(h.fadeAt[2], "エリア終了");
    // The rig's pack has no models, motions or effect lists: the princess's
    // files and the first firework's list are each noted once a run.
    std::map<std::string, int32_t> noted;
    for (const char* k : h.cab.sys->mLoggedOnce)
        if (k) ++noted[k];
    for (const char* path : {"QD/cmn/mod/npc/vesna/vesna", "QD/cmn/mot/npc/vesna/vesna"}) EXPECT_EQ(noted[path], 1) << path;
    ASSERT_GE(h.firstKind, 0);
    EXPECT_EQ(noted[cQdUnitJpPayFireworks::kEffects[h.firstKind]], 1);
}

// The winner's kind sets every station's play kind.
TEST(HappyShowKinds, TheWinnerAndTheOthersPlayTheirKinds) {
    for (int32_t kind : {0, 1}) {
        HappyShow h(1, kind);
        ASSERT_TRUE(h.runTo([&] { return h.area() && h.area()->getStateLabel() == std::string("演出開始"); }));
        for (int32_t s = 0; s < 4; ++s)
            EXPECT_EQ(h.cab.sys->mpGameManager->mPhaseKind[s], s == 1 ? (kind ? 32 : 29) : (kind ? 33 : 30))
                << "kind " << kind << ", station " << s;
        // The first lamp step is step 0.
        EXPECT_EQ(h.area()->mLampStep, 0u);
    }
}

// Cut anywhere from the show's end to the main area: the show plays again
// but its row is made once.
TEST(HappyShowCut, TheShowsRowIsMadeOnceAcrossACut) {
    uint32_t end = 0, length = 0;
    {
        HappyShow h(0, 0);
        ASSERT_TRUE(h.runTo([&] { return h.inMain(); }));
        end = h.at("エリア終了");
        length = h.frameCount;
    }
    for (uint32_t cut = end - 1; cut <= length; cut += 3) {
        SCOPED_TRACE(testing::Message() << "cut after frame " << cut);
        HappyShow h(0, 0);
        h.runTo([&] { return h.frameCount >= cut; });
        const uint32_t code = getAreaRecordCode(currentAreaRecord(gameResumeRecord()));
        mainrig::killGameProgram(h.rig, code == 4 ? &cQdAreaJackpotHappy::DTI : &cQdAreaMain::DTI);
        ASSERT_TRUE(h.runTo([&] { return h.inMain(); }));
        EXPECT_EQ(h.cab.mgr(0).countPhaseHistory(), h.rowsBefore + 1);
    }
}

} // namespace
