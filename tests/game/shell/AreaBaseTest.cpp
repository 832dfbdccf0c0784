// The area's phase machine and its four station lines against stand-in
// wipe managers: the whole sequence from a fresh record to the jump, the
// stations' sub-area changes with their saved blocks, the resume from the
// record, and the edge cases of the scheduling and the end.
#include "engine/core/KxPropertyList.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdAreaBase.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdUnitSubAreaBase.h"
#include "tests/game/shell/AreaRig.h"

#include <cstring>
#include <functional>

namespace {

using arearig::Rig;

// Ends its main phase when asked to (finish or leave) or told by the test.
class RigAreaSub : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(RigAreaSub, cQdUnitSubAreaBase)
public:
    RigAreaSub() = default;
    // The two factories of RigArea pass different values for restored, which is how a test tells a
    // new sub-area from one brought back.
    RigAreaSub(int32_t station, uint32_t code, uint8_t value, bool restored)
        : cQdUnitSubAreaBase(station), mCode(code), mValue(value), mRestored(restored) {}
    // Byte 0 is the value restoreSubArea() reads back; byte 1 is only the low eight bits of the
    // code.
    void saveState(uint8_t* bytes) override {
        bytes[0] = mValue;
        bytes[1] = uint8_t(mCode);
    }
    void runMain() override {
        // Finish comes from a station change, leave from the area's end, and mEndNow from the test
        // itself. All three take the same way out, so the area cannot tell which one ended the
        // sub-area.
        if (mFinishRequest || mLeaveRequest || mEndNow) setState(&RigAreaSub::stateMainEnd, "メイン処理終了");
    }
    uint32_t mCode = 0;
    uint8_t mValue = 0;
    bool mRestored = false;
    bool mEndNow = false;
};

// Stays in its main phase until the test ends it; records what the base calls.
class RigArea : public cQdAreaBase {
    KX_DECLARE_CLASS(RigArea, cQdAreaBase)
public:
    void start() override { beginPrepare(); }
    // Runs only for a record that is not yet marked as created. It writes the same first sub-area
    // code into the leading four bytes of each station's block, from which the area then starts
    // the stations.
    void initState() override {
        ++mInits;
        if (uint8_t* r = getAreaRecord())
            for (uint32_t s = 0; s < kStations; ++s) std::memcpy(stationBlock(r, s), &mFirstCode, 4);
    }
    void restoreState(const uint8_t* bytes) override { mRestoredValue = bytes[0]; }
    void saveState(uint8_t* bytes) override { bytes[0] = mValue; }
    cQdUnitSubAreaBase* createSubArea(uint32_t s, uint32_t code) override {
        mCreated.push_back({s, code});
        // The value names the station, so station 2 saves 0x42 and a state that lands in the wrong
        // block is visible.
        return new RigAreaSub(int32_t(s), code, uint8_t(0x40 + s), false);
    }
    cQdUnitSubAreaBase* restoreSubArea(uint32_t s, uint32_t code, const uint8_t* bytes) override {
        mRestoredSubs.push_back({s, code});
        // The value comes from the saved bytes and not from 0x40 + s, which proves that the block
        // was read.
        return new RigAreaSub(int32_t(s), code, bytes[0], true);
    }
    // Only code 5 is answered, and only the first time. Leaving area 1 asks for its record to be
    // pushed so that it can be returned to; other areas are left without that. The result is true
    // even when nothing was requested.
    bool requestAreaChange(uint32_t code) override {
        if (code == 5 && !mSwitchRequest) {
            mpNextAreaDTI = &cQdAreaPtShooting::DTI;
            mNextAreaCode = code;
            mPushOnLeave = mAreaCode == 1;
            mSwitchRequest = 1;
        }
        return true;
    }
    // Runs each frame of the main phase and does nothing until a switch or an end is requested.
    // Then it passes the leave request on to the stations and ends the phase.
    void endMain() override {
        ++mMainRuns;
        if (!mSwitchRequest && !mEndRequest) return;
        for (cQdUnitSubAreaBase* sub : mSubArea)
            if (sub) sub->mLeaveRequest = 1;
        setState(&RigArea::stateMainEnd, "メイン処理終了");
    }
    bool canRun() override { return mCanRun; }
    void mainHook() override { ++mHooks; }
    bool cycleDisplayMode() override { return mCycle; }
    // Used as a station line's function; it counts its runs per station, so a line that ran twice
    // or not at all shows.
    void lineMark(uint32_t s) { ++mMarks[s]; }

    uint32_t mFirstCode = 1;
    uint8_t mValue = 0x21;
    // No saved byte can be -1, so this value means that restoreState() was not called.
    int mRestoredValue = -1;
    int mInits = 0, mMainRuns = 0, mHooks = 0;
    int mMarks[4] = {};
    bool mCanRun = true, mCycle = false;
    std::vector<std::pair<uint32_t, uint32_t>> mCreated, mRestoredSubs;
};

class RigCentreArea : public RigArea {
    KX_DECLARE_CLASS(RigCentreArea, RigArea)
public:
    // The flag must be set before start(), so the constructor does it.
    RigCentreArea() { mCenterOnly = 1; }
};

} // namespace

KX_IMPLEMENT_CLASS(RigAreaSub, cQdUnitSubAreaBase)
KX_IMPLEMENT_CLASS(RigArea, cQdAreaBase)
KX_IMPLEMENT_CLASS(RigCentreArea, RigArea)

namespace {

struct Areas : testing::Test {
    Rig rig;
    std::unique_ptr<RigArea> area;
    arearig::LabelLog labels;

    void SetUp() override {
        rig.coverAll();   // the boot leaves every screen covered
        setAreaRecordCode(Rig::resume(), 1);
    }
    void TearDown() override {
        // The area goes first, while the unit manager that runs its stations' sub-areas still
        // exists.
        area.reset();
        rig.units.reset();
    }
    void begin(RigArea* a) {
        // Takes ownership, and destroys the area of an earlier call before the new one starts.
        area.reset(a);
        area->start();
    }
    // The area moves before its units, and the label is noted last, so the log holds the state
    // that is current at the end of a frame.
    void frame() {
        area->move();
        rig.units.update();
        labels.note(area->getStateLabel());
    }
    bool runTo(const std::function<bool()>& done, int n = 200) {
        // The condition is tested before each frame, so one that already holds costs no frame.
        // After n frames it is asked once more for the result.
        for (int i = 0; i < n && !done(); ++i) frame();
        return done();
    }
    bool runToLabel(const char* label, int n = 200) {
        return runTo([&] { return std::strcmp(area->getStateLabel(), label) == 0; }, n);
    }
    // The cast holds because both factories of RigArea make nothing but RigAreaSub. The result is
    // null while a station has no sub-area.
    RigAreaSub* sub(uint32_t s) const { return static_cast<RigAreaSub*>(area->mSubArea[s]); }
    static uint8_t* block(uint32_t s) { return stationBlock(Rig::record(), s); }
    static uint32_t depth(uint32_t s) { return getStationDepth(Rig::record(), s); }
};

TEST_F(Areas, AFreshAreaRunsItsSequenceAndJumpsToTheNextArea) {
    begin(new RigArea);
    // Checked before the first frame: start() alone creates the record, calls initState() and
    // picks up the four station codes.
    EXPECT_EQ(area->mInits, 1);
    EXPECT_EQ(Rig::record()[qdresume::kAreaCreated], 1);
    EXPECT_EQ(area->mAreaCode, 1u);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(area->mNextSubAreaCode[s], 1u);
    ASSERT_TRUE(runToLabel("メイン処理開始"));
    const std::vector<std::string> toMain = {"事前準備", "準備開始", "準備完了", "サブエリア情報復元", "サブエリア起動",
                                             "サブエリアワイプオープン待ち", "ワイプオープン開始", "ワイプオープン完了",
                                             "メイン処理開始"};
    EXPECT_EQ(labels.seen, toMain);
    EXPECT_EQ(area->mMainPhase, 1);
    EXPECT_EQ(area->mOutsideMain, 0);
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        ASSERT_NE(sub(s), nullptr);
        EXPECT_FALSE(sub(s)->mRestored);
        EXPECT_TRUE(sub(s)->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_RUNNING));
        EXPECT_EQ(sub(s)->getMoveLine(), cQdUnitSubAreaBase::kSubAreaLine);
        EXPECT_EQ(area->mSubAreaCode[s], 1u);
        EXPECT_EQ(area->mNextSubAreaCode[s], 0u);
        EXPECT_EQ(block(s)[qdresume::kBlockCreated], 1);   // the initial state is written at once
        EXPECT_EQ(block(s)[qdresume::kBlockState], 0x40 + s);
        EXPECT_STREQ(area->getStationLabel(s), "ゲーム実行");
    }
    EXPECT_EQ(rig.wipes.at(-1)->mpWipe, nullptr);   // the centre is open again
    // Saved while the main phase runs.
    area->mValue = 0x66;
    // Saving calls the area's saveState(), so the changed value arrives in the record at once.
    EXPECT_TRUE(area->storeToResumeRecord());
    EXPECT_EQ(Rig::record()[qdresume::kAreaState], 0x66);

    // A switch: the stations close together and the lines stop.
    labels.seen.clear();
    // The request only leaves a mark; endMain() acts on it in the next frame. That is why the
    // cleared log starts with the main phase once more.
    ASSERT_TRUE(area->requestAreaChange(5));
    ASSERT_TRUE(runToLabel("終了待ち"));
    const std::vector<std::string> toEnd = {"メイン処理開始", "メイン処理終了", "サブエリアワイプクローズ待ち",
                                            "ワイプクローズ開始", "ワイプクローズ完了", "後始末開始", "後始末完了",
                                            "事後処理", "終了待ち"};
    EXPECT_EQ(labels.seen, toEnd);
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(area->mSubArea[s], nullptr);
        EXPECT_EQ(area->getStationFunc(s), nullptr);
        // On an area switch all four stations close with the same pair of patterns, 1 and 2, and
        // not with one chosen for their sub-areas.
        EXPECT_EQ(rig.wipes.at(int32_t(s))->mStartedWith.back(), std::make_pair(1u, 2u));
    }
    uint32_t open = 0, close = 0;
    // The expected pair is computed from the old and the new area code, so the test checks which
    // codes are passed and not the pattern numbers.
    selectAreaWipePatterns(1, 5, &open, &close);
    EXPECT_EQ(rig.wipes.at(-1)->mStartedWith.back(), std::make_pair(open, close));
    // The main record is kept for the return; the next area's record is fresh.
    uint8_t* resume = Rig::resume();
    EXPECT_EQ(getAreaDepth(resume), 1u);
    EXPECT_EQ(getAreaRecordCode(savedAreaRecord(resume, 0)), 1u);
    EXPECT_EQ(savedAreaRecord(resume, 0)[qdresume::kAreaState], 0x66);
    EXPECT_EQ(getAreaRecordCode(Rig::record()), 5u);
    // Not marked as created, so the next area will set up its own first state instead of restoring
    // one.
    EXPECT_EQ(Rig::record()[qdresume::kAreaCreated], 0);
    EXPECT_EQ(rig.areas->getRequest(), &cQdAreaPtShooting::DTI);
}

TEST_F(Areas, AStationReturnsToTheSubAreaItsSuccessorInterrupted) {
    begin(new RigArea);
    ASSERT_TRUE(runToLabel("メイン処理開始"));
    RigAreaSub* reel = sub(1);
    // Replaces the 0x41 the station was created with. If that value came back later, the sub-area
    // would have been made anew instead of restored.
    reel->mValue = 0x99;
    ASSERT_TRUE(reel->storeToResumeRecord());
    // The code comes first, then the station: sub-area 7 at station 1. The current sub-area is
    // only asked to finish and ends in its own time.
    ASSERT_TRUE(area->chooseStationNext(7, 1));
    EXPECT_EQ(reel->mFinishRequest, 1);
    uint32_t open = 0, close = 0;
    selectSubAreaWipePatterns(1, 7, &open, &close);
    // The slot is empty between two sub-areas, so the wait needs both a sub-area there and a
    // different one.
    ASSERT_TRUE(runTo([&] { return sub(1) && sub(1) != reel; }));
    EXPECT_EQ(rig.wipes.at(1)->mStartedWith.back(), std::make_pair(open, close));
    EXPECT_EQ(area->mSubAreaCode[1], 7u);
    EXPECT_EQ(area->mCreated.back(), std::make_pair(1u, 7u));
    // The interrupted block was pushed and the successor's code written in its place.
    EXPECT_EQ(depth(1), 1u);
    EXPECT_EQ(getStationBlockCode(Rig::record(), 1), 7u);
    // The successor ends without a next code: back to the saved reel.
    RigAreaSub* chance = sub(1);
    ASSERT_TRUE(runTo([&] { return chance->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_RUNNING); }));
    // No next code is set for the station, so its end pops the stack instead of starting something
    // new.
    chance->mEndNow = true;
    ASSERT_TRUE(runTo([&] { return sub(1) && sub(1) != chance; }));
    selectSubAreaWipePatterns(7, 1, &open, &close);
    EXPECT_EQ(rig.wipes.at(1)->mStartedWith.back(), std::make_pair(open, close));
    EXPECT_TRUE(sub(1)->mRestored);
    EXPECT_EQ(sub(1)->mValue, 0x99);   // with the state it had saved
    EXPECT_EQ(area->mSubAreaCode[1], 1u);
    EXPECT_EQ(depth(1), 0u);
    // The other stations played on undisturbed.
    EXPECT_EQ(area->mCreated.size(), 5u);
    // With an empty stack the same sub-area comes back from its own block.
    RigAreaSub* again = sub(1);
    again->mEndNow = true;
    ASSERT_TRUE(runTo([&] { return sub(1) && sub(1) != again; }));
    EXPECT_TRUE(sub(1)->mRestored);
    EXPECT_EQ(area->mSubAreaCode[1], 1u);
}

TEST_F(Areas, ARecordedAreaIsRestoredWithItsStationsBlocks) {
    uint8_t* r = Rig::record();
    r[qdresume::kAreaCreated] = 1;
    r[qdresume::kAreaState] = 0x5C;
    const uint32_t codes[4] = {1, 3, 9, 1};
    for (uint32_t s = 0; s < 4; ++s) {
        std::memcpy(block(s), &codes[s], 4);
        // Station 3 has a code and a state byte but is not marked as created, so its state is
        // ignored and the sub-area is made anew.
        block(s)[qdresume::kBlockCreated] = s != 3;
        block(s)[qdresume::kBlockState] = uint8_t(0x10 + s);
    }
    begin(new RigArea);
    // The created mark in the area's record leads to restoreState() and skips initState().
    EXPECT_EQ(area->mInits, 0);
    EXPECT_EQ(area->mRestoredValue, 0x5C);
    ASSERT_TRUE(runToLabel("メイン処理開始"));
    const std::vector<std::pair<uint32_t, uint32_t>> restored = {{0, 1}, {1, 3}, {2, 9}};
    EXPECT_EQ(area->mRestoredSubs, restored);
    EXPECT_EQ(area->mCreated, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}}));
    for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(sub(s)->mValue, 0x10 + s);
    EXPECT_EQ(area->mSubAreaCode[2], 9u);
}

TEST_F(Areas, AThirdSavedBlockIsRefusedAndTheCurrentOneReplaced) {
    begin(new RigArea);
    ASSERT_TRUE(runToLabel("メイン処理開始"));
    uint8_t* r = Rig::record();
    // Two interruptions already saved.
    ASSERT_TRUE(pushStationBlock(0, r));
    // The stack of a station holds two blocks, so after this call it is full.
    ASSERT_TRUE(pushStationBlock(0, r));
    uint8_t saved[2 * kStationBlockSize];
    // Station 0's two blocks lie at the start of the stacks; the copy is compared later to show
    // that the refused push wrote nothing.
    std::memcpy(saved, r + qdresume::kStationStacks, sizeof saved);
    RigAreaSub* first = sub(0);
    area->chooseStationNext(8, 0);
    ASSERT_TRUE(runTo([&] { return sub(0) && sub(0) != first; }));
    EXPECT_EQ(depth(0), 2u);
    EXPECT_EQ(std::memcmp(saved, r + qdresume::kStationStacks, sizeof saved), 0);
    // The current block takes the new code even though its old content could not be saved, so the
    // sub-area that was there will not be returned to.
    EXPECT_EQ(getStationBlockCode(r, 0), 8u);
    // The JP pay-out interruption is refused the same way, and skipped on a
    // block that already is one.
    area->interruptForJpPay(2);
    EXPECT_EQ(depth(2), 1u);
    EXPECT_EQ(getStationBlockCode(r, 2), 6u);
    // Clearing the mark makes the pay-out start from its own first state and not from the state of
    // the block it replaced.
    EXPECT_EQ(stationBlock(r, 2)[qdresume::kBlockCreated], 0);
    EXPECT_EQ(area->mNextSubAreaCode[2], 6u);
    // The block already has code 6, so nothing is pushed. A second push would use up the last
    // place with the pay-out itself.
    area->interruptForJpPay(2);
    EXPECT_EQ(depth(2), 1u);
    area->interruptForJpPay(0);
    EXPECT_EQ(depth(0), 2u);
    EXPECT_EQ(getStationBlockCode(r, 0), 6u);
}

TEST_F(Areas, SchedulesTakeTheLastFunctionAndKeepALabelGivenAsNull) {
    begin(new RigArea);
    frame();
    area->setStationState(&RigArea::lineMark, 0, "一");
    area->setStationState(&RigArea::lineMark, 0, "二");   // twice in a frame: the last counts
    frame();
    EXPECT_STREQ(area->getStationLabel(0), "二");
    // Both schedules name the same function, so a count of 2 would mean that both had run.
    EXPECT_EQ(area->mMarks[0], 1);
    // A bare nullptr carries no member function type, so the cast supplies it.
    area->setStationState(static_cast<cQdAreaBase::StationFunc>(nullptr), 0, nullptr);
    frame();
    EXPECT_STREQ(area->getStationLabel(0), "二");   // a null label changes nothing
    EXPECT_EQ(area->getStationFunc(0), nullptr);
    // The null function was put in place before the line's turn in that frame, so the old one did
    // not run again.
    EXPECT_EQ(area->mMarks[0], 1);
}

// canRun() is asked in the main phase only. The first half pauses there, the second pauses just as
// the phase is left.
TEST_F(Areas, APauseStopsStateAndLinesButAppliesTheSchedules) {
    begin(new RigArea);
    ASSERT_TRUE(runToLabel("メイン処理開始"));
    frame();
    const uint32_t runs = area->mRunCount, line = area->mStationRunCount[2];
    const int hooks = area->mHooks;
    area->mCanRun = false;
    area->setStationState(&RigArea::lineMark, 2, "印");
    // Two paused frames: the counters stand still, while the hook runs in both of them.
    frame();
    frame();
    EXPECT_EQ(area->mRunCount, runs);
    EXPECT_EQ(area->mStationRunCount[2], line);
    EXPECT_EQ(area->mMarks[2], 0);
    EXPECT_STREQ(area->getStationLabel(2), "印");   // applied all the same
    EXPECT_EQ(area->mHooks, hooks + 2);
    area->mCanRun = true;
    frame();
    // The function scheduled during the pause was kept and runs on the first free frame.
    EXPECT_EQ(area->mMarks[2], 1);
    // The frame that makes "メイン処理終了" current is outside the main phase.
    area->requestAreaChange(5);
    frame();   // the main phase schedules its end
    area->mCanRun = false;
    const int before = area->mHooks;
    frame();
    EXPECT_STREQ(area->getStateLabel(), "メイン処理終了");
    EXPECT_EQ(area->mHooks, before);
    // The pause has no effect outside the main phase, so the state that ends it runs even though
    // canRun() returns false.
    EXPECT_EQ(area->mOutsideMain, 1);   // it ran
    EXPECT_EQ(area->mMainPhase, 0);
}

TEST_F(Areas, AnEndWithNothingSavedFallsBackToTheMainAreaWithALogLine) {
    cHvtUnitMessageLog* log = new cHvtUnitMessageLog("area-test-log.dat");
    rig.sys->mpMessageLog = log;
    begin(new RigArea);
    ASSERT_TRUE(runToLabel("メイン処理開始"));
    // An end, not a switch: no next area is named, so the area has to take one from the stack,
    // which is empty here.
    area->mEndRequest = 1;
    area->mCycle = true;
    area->mValue = 0x3D;
    ASSERT_TRUE(runToLabel("終了待ち"));
    // The pop of the empty stack leaves code 0, which no area answers.
    EXPECT_EQ(rig.areas->getRequest(), &cQdAreaMain::DTI);
    // The code is replaced by 1 together with the class, so the record and the area that is
    // started agree.
    EXPECT_EQ(area->mNextAreaCode, 1u);
    EXPECT_EQ(getAreaRecordCode(Rig::record()), 1u);
    ASSERT_EQ(log->mPendingRecords.getLength(), 1u);
    const auto* rec = static_cast<const cHvtUnitMessageLog::LogRecord*>(log->mPendingRecords.getElement(0));
    EXPECT_STREQ(rec->mText, "エリア復元に失敗");
    uint32_t open = 0, close = 0;
    // The close wipe is chosen from the popped code 0, not from the code 1 that replaces it.
    selectAreaWipePatterns(1, 0, &open, &close);
    EXPECT_EQ(rig.wipes.at(-1)->mStartedWith.back(), std::make_pair(open, close));
}

TEST_F(Areas, AnEndReturnsToTheSavedArea) {
    struct Case {
        uint32_t saved;
        const KxDTI* next;
    };
    // Code 3 is the odd one: it is really saved, but no area is chosen for it, so the main area
    // follows as it does for an empty stack.
    const Case cases[] = {{1, &cQdAreaMain::DTI}, {2, &cQdAreaJackpot::DTI}, {5, &cQdAreaPtShooting::DTI},
                          {6, &cQdAreaPtJump::DTI}, {3, &cQdAreaMain::DTI}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        uint8_t* resume = Rig::resume();
        resetResumeRecord(resume);
        setAreaRecordCode(resume, c.saved);
        savedAreaRecord(resume, 0)[0] = 0;   // pushed below
        // Pushes the record with the saved code, after which the next line makes the current one
        // area 4. The area under test therefore runs as 4 and returns to c.saved.
        pushAreaRecord(resume);
        setAreaRecordCode(resume, 4);   // every screen is still covered by the last area
        labels.seen.clear();
        begin(new RigArea);
        ASSERT_TRUE(runToLabel("メイン処理開始"));
        area->mEndRequest = 1;
        ASSERT_TRUE(runToLabel("終了待ち"));
        EXPECT_EQ(rig.areas->getRequest(), c.next);
        // The pop took the saved record off the stack again, so returning does not fill it up.
        EXPECT_EQ(getAreaDepth(resume), 0u);
        uint32_t open = 0, close = 0;
        selectAreaWipePatterns(4, c.saved, &open, &close);
        EXPECT_EQ(rig.wipes.at(-1)->mStartedWith.back(), std::make_pair(open, close));
        area.reset();
        // Gives the units the area left behind time to go before the next case starts a new area
        // on the same rig.
        rig.units.update();
        rig.units.update();
    }
}

TEST_F(Areas, ACentreOnlyAreaDrivesTheStationWipesWithTheCentre) {
    begin(new RigCentreArea);
    KxPropertyList list;
    area->createPropertyList(&list);
    EXPECT_NE(list.findByTypeAndName(PT_GROUP, "メインエリア"), nullptr);
    EXPECT_EQ(list.findByTypeAndName(PT_GROUP, "サテライト-1"), nullptr);
    ASSERT_TRUE(runToLabel("メイン処理開始"));
    // No station gets a sub-area, although initState() has written a first code into each block.
    EXPECT_TRUE(area->mCreated.empty());
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(area->getStationFunc(s), nullptr);
        EXPECT_FALSE(rig.wipes.at(int32_t(s))->isBusy());
        // Opened with the centre (the covered wipe is gone once open).
        EXPECT_NE(rig.wipes.at(int32_t(s))->mManagerState, uint32_t(cHvtUnitWipeManagerBase::MANAGER_COVERED));
    }
    area->requestAreaChange(5);
    ASSERT_TRUE(runToLabel("終了待ち"));
    for (uint32_t s = 0; s < 4; ++s) {
        // The same pair the stations of an ordinary area close with, here started by the centre
        // because no station line runs.
        EXPECT_EQ(rig.wipes.at(int32_t(s))->mStartedWith.back(), std::make_pair(1u, 2u));
        EXPECT_EQ(rig.wipes.at(int32_t(s))->mManagerState, uint32_t(cHvtUnitWipeManagerBase::MANAGER_COVERED));
    }
}

TEST_F(Areas, PagesListsAndTheRecordsFlag) {
    begin(new RigArea);
    KxPropertyList list;
    area->createPropertyList(&list);
    for (const char* g : {"メインエリア", "サテライト-1", "サテライト-4"})
        EXPECT_NE(list.findByTypeAndName(PT_GROUP, g), nullptr) << g;
    EXPECT_NE(list.findByName("ワイプクローズ許可"), nullptr);
    EXPECT_FALSE(area->appendUnitLocked(&area->mOwnedUnits, nullptr));
    auto* dead = new RigAreaSub(0, 1, 0, false);
    dead->setBeFlag(cUnit::BE_DEAD);
    // A unit already marked dead is refused like a null one, since it would never be run.
    EXPECT_FALSE(area->appendUnitLocked(&area->mOwnedUnits, dead));
    // A refused unit stays with the caller, so the test deletes it.
    delete dead;
    EXPECT_EQ(area->getParentAreaDTI(), &cQdAreaGame::DTI);
    cQdAreaGame game;
    KxPropertyList page;
    game.createPropertyList(&page);
    KxPropertyNode* created = page.findByName("生成済み");
    ASSERT_NE(created, nullptr);
    // The created mark can be looked at on the page but not changed, as it decides between
    // initState() and restoreState().
    EXPECT_TRUE(created->mFlags & PF_READONLY);
    EXPECT_EQ(cQdAreaBase::getAreaRecord(), Rig::record());
}

} // namespace
