// The station sub-area's phase machine against stand-in wipe managers: its
// labels in order with the one-frame delay, the hand-shake flags, the
// permissions given early or late, the pause in the main phase, the unit
// lists and the resume block.
#include "engine/core/KxPropertyList.h"
#include "game/shell/cQdUnitSubAreaBase.h"
#include "tests/game/shell/AreaRig.h"

#include <cstring>

namespace {

using arearig::Rig;

// Stays in its main phase until told to end; counts what the base calls.
class RigSubArea : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(RigSubArea, cQdUnitSubAreaBase)
public:
    RigSubArea() = default;
    explicit RigSubArea(int32_t station) : cQdUnitSubAreaBase(station) {}
    void saveState(uint8_t* bytes) override {
        bytes[0] = mValue;
        ++mSaves;
    }
    void runMain() override {
        ++mMainRuns;
        if (mEndMain) setState(&RigSubArea::stateMainEnd, "終了");
    }
    bool canRun() override { return mCanRun; }
    void mainHook() override { ++mHooks; }
    void wipeOpenHook() override { ++mOpenHooks; }
    void wipeCloseHook() override { ++mCloseHooks; }
    uint8_t mValue = 0x5A;
    bool mEndMain = false, mCanRun = true;
    int mSaves = 0, mMainRuns = 0, mHooks = 0, mOpenHooks = 0, mCloseHooks = 0;
};

// A unit that only lives, and counts its kill requests into the test.
class RigMarker : public cUnit {
    KX_DECLARE_CLASS(RigMarker, cUnit)
public:
    void kill() override {
        if (mpKills) ++*mpKills;
        cUnit::kill();
    }
    int* mpKills = nullptr;
};

} // namespace

KX_IMPLEMENT_CLASS(RigSubArea, cQdUnitSubAreaBase)
KX_IMPLEMENT_CLASS(RigMarker, cUnit)

namespace {

struct SubAreas : testing::Test {
    Rig rig;
    RigSubArea* sub = nullptr;
    arearig::LabelLog labels;

    void make(int32_t station = 1) {
        rig.cover(station);
        sub = new RigSubArea(station);
        rig.units.addUnit(cQdUnitSubAreaBase::kSubAreaLine, sub, nullptr);
    }
    void frame() {
        rig.units.update();
        labels.note(sub->getStateLabel());
    }
    // Frames until the label shows, at most n.
    bool runTo(const char* label, int n = 50) {
        for (int i = 0; i < n; ++i) {
            if (std::strcmp(sub->getStateLabel(), label) == 0) return true;
            frame();
        }
        return std::strcmp(sub->getStateLabel(), label) == 0;
    }
};

TEST_F(SubAreas, ThePhasesRunInOrderAndHandTheWipeOver) {
    make(2);
    EXPECT_STREQ(sub->getStateLabel(), "");   // the first state waits for the first step
    EXPECT_EQ(sub->mPending, cQdUnitSubAreaBase::PENDING_FUNC | cQdUnitSubAreaBase::PENDING_LABEL);
    EXPECT_EQ(sub->mStation, 2);
    frame();
    EXPECT_STREQ(sub->getStateLabel(), "事前準備");
    ASSERT_TRUE(runTo("準備完了"));
    frame();
    EXPECT_EQ(sub->mPhaseFlags, cQdUnitSubAreaBase::PHASE_READY);
    for (int i = 0; i < 5; ++i) frame();   // no permission: it waits
    EXPECT_STREQ(sub->getStateLabel(), "準備完了");
    sub->mPhaseFlags |= cQdUnitSubAreaBase::PHASE_OPEN_ALLOWED;
    ASSERT_TRUE(runTo("メイン処理開始", 20));
    EXPECT_TRUE(sub->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_RUNNING));
    EXPECT_EQ(sub->mMainPhase, 1);
    EXPECT_GT(sub->mOpenHooks, 3);   // every frame of the wipe's opening
    frame();
    EXPECT_EQ(rig.wipes.at(2)->mManagerState, uint32_t(cHvtUnitWipeManagerBase::MANAGER_IDLE));
    EXPECT_EQ(rig.wipes.at(2)->mpWipe, nullptr);   // opened and taken away

    sub->mEndMain = true;
    ASSERT_TRUE(runTo("終了", 5));   // the caller's label for the base's end of main
    frame();
    EXPECT_TRUE(sub->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_ENDED));
    EXPECT_FALSE(sub->hasPhase(cQdUnitSubAreaBase::PHASE_CLOSING));
    EXPECT_EQ(sub->mMainPhase, 0);
    sub->mPhaseFlags |= cQdUnitSubAreaBase::PHASE_CLOSE_ALLOWED;
    rig.wipes.setPatterns(2, 5, 4);
    ASSERT_TRUE(runTo("終了待ち", 40));
    EXPECT_EQ(rig.wipes.at(2)->mStartedWith.back(), std::make_pair(5u, 4u));   // the area's patterns
    EXPECT_EQ(rig.wipes.at(2)->mManagerState, uint32_t(cHvtUnitWipeManagerBase::MANAGER_COVERED));
    frame();
    EXPECT_TRUE(sub->hasPhase(cQdUnitSubAreaBase::PHASE_FINISHED | cQdUnitSubAreaBase::PHASE_CLOSING |
                              cQdUnitSubAreaBase::PHASE_MAIN_ENDED | cQdUnitSubAreaBase::PHASE_MAIN_RUNNING |
                              cQdUnitSubAreaBase::PHASE_READY));
    const std::vector<std::string> expected = {"事前準備", "準備開始", "準備完了", "ワイプオープン開始",
                                               "ワイプオープン完了", "メイン処理開始", "終了", "ワイプクローズ開始",
                                               "ワイプクローズ完了", "後始末開始", "後始末完了", "事後処理",
                                               "終了待ち"};
    EXPECT_EQ(labels.seen, expected);
}

TEST_F(SubAreas, AnEarlyOpenPermissionOpensTheFrameAfterReady) {
    struct Case {
        int permitAfterFrames;   // frames stepped before the permission
        int expectOpeningAfter;  // frames from the permission to "ワイプオープン開始"
    };
    // Given before "準備完了" first runs, the opening starts one frame
    // after it; given later it waits in "準備完了" for the permission.
    for (const Case c : {Case{0, 4}, Case{2, 2}, Case{6, 2}}) {
        SCOPED_TRACE(c.permitAfterFrames);
        Rig local;
        local.cover(0);
        auto* s = new RigSubArea(0);
        local.units.addUnit(cQdUnitSubAreaBase::kSubAreaLine, s, nullptr);
        for (int i = 0; i < c.permitAfterFrames; ++i) local.units.update();
        s->mPhaseFlags |= cQdUnitSubAreaBase::PHASE_OPEN_ALLOWED;
        int n = 0;
        while (std::strcmp(s->getStateLabel(), "ワイプオープン開始") != 0 && n < 20) {
            local.units.update();
            ++n;
        }
        EXPECT_EQ(n, c.expectOpeningAfter);
    }
}

TEST_F(SubAreas, APauseInTheMainPhaseStopsOnlyTheStateFunction) {
    make(1);
    sub->mPhaseFlags |= cQdUnitSubAreaBase::PHASE_OPEN_ALLOWED;
    ASSERT_TRUE(runTo("メイン処理開始"));
    frame();
    auto* tracked = new RigMarker;
    ASSERT_TRUE(sub->addUnit(tracked, 20));
    const int runs = sub->mMainRuns, hooks = sub->mHooks;
    const uint32_t count = sub->mRunCount;
    sub->mCanRun = false;
    tracked->kill();
    frame();
    frame();
    frame();
    EXPECT_EQ(sub->mMainRuns, runs);
    EXPECT_EQ(sub->mRunCount, count);
    EXPECT_EQ(sub->mHooks, hooks + 3);               // the hook still runs
    EXPECT_EQ(sub->mTrackedUnits.getLength(), 0u);   // and the lists are pruned
    EXPECT_EQ(sub->mRunEnabled, 0);
    sub->mCanRun = true;
    frame();
    EXPECT_EQ(sub->mMainRuns, runs + 1);
    // Outside the main phase canRun is not asked.
    sub->mEndMain = true;
    sub->mCanRun = false;
    frame();   // still in main: paused
    EXPECT_EQ(sub->mMainRuns, runs + 1);
    sub->mCanRun = true;
    frame();   // schedules the end of main
    sub->mCanRun = false;
    const int hooksBefore = sub->mHooks;
    frame();   // "終了" becomes current: that frame is outside the main phase
    EXPECT_TRUE(sub->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_ENDED));
    EXPECT_EQ(sub->mHooks, hooksBefore);
    EXPECT_EQ(sub->mRunEnabled, 1);
}

TEST_F(SubAreas, OwnedUnitsAreKilledAtTheEndAndTrackedOnesForgotten) {
    make(3);
    static int trackedKills, ownedKills, deadKills;   // outlive the units
    trackedKills = ownedKills = deadKills = 0;
    auto* tracked = new RigMarker;
    auto* owned = new RigMarker;
    auto* ownedDead = new RigMarker;
    tracked->mpKills = &trackedKills;
    owned->mpKills = &ownedKills;
    ownedDead->mpKills = &deadKills;
    EXPECT_FALSE(sub->addUnit(nullptr, 20));
    ASSERT_TRUE(sub->addUnit(tracked, 20));
    ASSERT_TRUE(sub->addOwnedUnit(owned, 20));
    ASSERT_TRUE(sub->addOwnedUnit(ownedDead, 20));
    EXPECT_EQ(tracked->getMoveLine(), 20u);
    auto* notAdded = new RigMarker;
    notAdded->setBeFlag(cUnit::BE_KILL);
    EXPECT_FALSE(sub->addOwnedUnit(notAdded, 20));   // refused: not handed to the manager
    EXPECT_EQ(notAdded->getMoveLine(), cUnit::kNoLine);
    delete notAdded;
    sub->mPhaseFlags |= cQdUnitSubAreaBase::PHASE_OPEN_ALLOWED | cQdUnitSubAreaBase::PHASE_CLOSE_ALLOWED;
    sub->mEndMain = true;
    ASSERT_TRUE(runTo("後始末完了", 60));
    ownedDead->setBeFlag(cUnit::BE_DEAD);   // dead before the end: taken out, not killed again
    frame();
    EXPECT_STREQ(sub->getStateLabel(), "事後処理");
    EXPECT_EQ(sub->mTrackedUnits.getLength(), 0u);
    EXPECT_EQ(sub->mOwnedUnits.getLength(), 0u);
    EXPECT_EQ(ownedKills, 1);
    EXPECT_GE(owned->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(trackedKills, 0);
    EXPECT_EQ(tracked->getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
    EXPECT_EQ(deadKills, 0);
}

TEST_F(SubAreas, TheBlockIsWrittenOnlyWhileTheMainPhaseRuns) {
    make(1);
    uint8_t* block = stationBlock(Rig::record(), 1);
    EXPECT_FALSE(sub->storeToResumeRecord());   // preparing
    EXPECT_FALSE(sub->isCreatedInBackup());
    block[qdresume::kBlockCreated] = 1;
    EXPECT_TRUE(sub->isCreatedInBackup());
    sub->mPhaseFlags |= cQdUnitSubAreaBase::PHASE_OPEN_ALLOWED;
    ASSERT_TRUE(runTo("メイン処理開始"));
    sub->mValue = 0x77;
    EXPECT_TRUE(sub->storeToResumeRecord());
    EXPECT_EQ(block[qdresume::kBlockState], 0x77);
    sub->mEndMain = true;
    frame();
    frame();
    sub->mValue = 0x11;
    EXPECT_FALSE(sub->storeToResumeRecord());   // ending: the block keeps its state
    EXPECT_EQ(block[qdresume::kBlockState], 0x77);

    KxPropertyList list;
    sub->createPropertyList(&list);
    ASSERT_NE(list.findByTypeAndName(PT_GROUP, "Function"), nullptr);
    ASSERT_NE(list.findByTypeAndName(PT_GROUP, "サブエリアバックアップ"), nullptr);
    ASSERT_NE(list.findByName("実行関数名"), nullptr);
    KxPropertyNode* created = list.findByName("生成済み");
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->mFlags & PF_READONLY);
}

TEST_F(SubAreas, WithoutAWipeItWaitsToOpenAndToClose) {
    make(0);
    rig.wipes.mMissing[1] = true;   // station 0's manager is gone
    sub->mPhaseFlags |= cQdUnitSubAreaBase::PHASE_OPEN_ALLOWED;
    ASSERT_TRUE(runTo("ワイプオープン開始"));
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_STREQ(sub->getStateLabel(), "ワイプオープン開始");
    rig.wipes.mMissing[1] = false;
    ASSERT_TRUE(runTo("メイン処理開始", 20));
}

TEST(StationBitMask, EachStationHasItsViewAndAnyOtherNone) {
    const std::pair<int32_t, uint32_t> cases[] = {{0, 4}, {1, 8}, {2, 16}, {3, 32}, {-1, 512}, {4, 512}, {99, 512}};
    for (const auto& [station, bit] : cases) EXPECT_EQ(stationBitMask(station), bit) << station;
}

TEST(SubAreaRecord, TheRecordsBodyMakesAnEmptySubArea) {
    RigSubArea plain;
    EXPECT_EQ(plain.mPending, 0);   // no first state
    EXPECT_EQ(plain.mTrackedUnits.getCapacity(), 0u);
    RigSubArea full(2);
    EXPECT_EQ(full.mTrackedUnits.getCapacity(), cQdUnitSubAreaBase::kTrackedCapacity);
    EXPECT_EQ(full.mOwnedUnits.getCapacity(), cQdUnitSubAreaBase::kOwnedCapacity);
    EXPECT_EQ(full.mRunEnabled, 1);
}

} // namespace
