// The wipe managers of the centre and the stations: the wipe each kind
// makes, the synchronised close and open of all five screens frame by
// frame, and the looks (test rectangles, clouds, silhouettes) closing and
// opening on their layouts.
#include "CabinetRig.h"
#include "ScreenRig.h"
#include "content/WipeLayouts.h"
#include "engine/render/cDraw.h"
#include "tests/support/PrimQuads.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/cabinet/cQdUnitWipeLooks.h"
#include "game/cabinet/cQdUnitWipeManager.h"

#include <algorithm>
#include <map>

namespace {

using cabrig::Cabinet;
using Manager = cHvtUnitWipeManagerBase;
using Wipe = cHvtUnitWipeBase;

// Runs the real cabinet with no layouts written of its own, so the tests reach the live wipe
// managers through their owners. The constructor's two frames have to come first, because
// mpCenterManager's and the stations' mWipeManager are dereferenced without a null check. closeAll
// and open hand over to the shared screen rig.
struct WipeCabinet {
    Cabinet cab{false};
    WipeCabinet() { cab.frames(2); }   // the managers start and create their wipe managers
    cQdUnitWipeManagerCenter& centre() { return *cab.sys->mpCenterManager->mWipeManager; }
    cQdUnitWipeManagerSatellite& station(uint32_t s) { return *cab.mgr(s).mWipeManager; }
    void closeAll(int32_t centreKind) { screenrig::closeAllWipes(cab, centreKind); }
    bool open(Manager& m) { return screenrig::openWipe(m); }
};

// The view is a bit mask: the centre draws in bit 1 and station s in 4 << s, which gives 4, 8, 16
// and 32. The station tests further down rely on this, as station 2's wipe is expected in view 16.
TEST(WipeManagers, TheirStartCreatesThemOnTheirLinesWithTheirViews) {
    WipeCabinet w;
    EXPECT_EQ(w.centre().getMoveLine(), 6u);
    EXPECT_EQ(w.centre().getDrawView(), 1u);
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(w.station(s).getMoveLine(), 7u);
        EXPECT_EQ(w.station(s).getDrawView(), 4u << s);
        // A kill request leaves a manager alive.
        w.station(s).kill();
        // The flag is read without a frame in between, so it shows that kill() itself had no
        // effect, not merely that its effect is still to come.
        EXPECT_EQ(w.station(s).getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
    }
    EXPECT_FALSE(w.cab.mgr(0).isWipeBusy());
    EXPECT_FALSE(w.cab.sys->mpCenterManager->isCentreWipeBusy());
}

// Only kind 3 looks at mNextWipeKind: values 0 to 3 give close pattern value + 1, and 4, which is
// no station, falls back to pattern 1. Kind 1 gets pattern 0 although the value is 2. Kinds
// without a look of their own, -1 included, get the test rectangle in magenta; kind 4 asks for the
// same rectangle in green.
TEST(WipeManagers, EachCentreKindMakesItsWipe) {
    struct Case {
        int32_t kind;
        int32_t nextWipeKind;
        const KxDTI* type;
        int32_t closePattern;
        uint32_t colour;
    } cases[] = {
        {1, 2, &cQdUnitWipeCnSilhouette::DTI, 0, 0},
        {3, 0, &cQdUnitWipeCnSilhouette::DTI, 1, 0},
        {3, 1, &cQdUnitWipeCnSilhouette::DTI, 2, 0},
        {3, 2, &cQdUnitWipeCnSilhouette::DTI, 3, 0},   // station 2 won: pattern 3
        {3, 3, &cQdUnitWipeCnSilhouette::DTI, 4, 0},
        {3, 4, &cQdUnitWipeCnSilhouette::DTI, 1, 0},
        {4, 0, &cQdUnitWipeCenterTest::DTI, 0, 0xFF00FF00},
        {5, 0, &cQdUnitWipeCnCloud::DTI, 0, 0},
        {0, 0, &cQdUnitWipeCenterTest::DTI, 0, 0xFFFF00FF},
        {2, 0, &cQdUnitWipeCenterTest::DTI, 0, 0xFFFF00FF},
        {6, 0, &cQdUnitWipeCenterTest::DTI, 0, 0xFFFF00FF},
        {-1, 0, &cQdUnitWipeCenterTest::DTI, 0, 0xFFFF00FF},
    };
    WipeCabinet w;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " jackpot station " << c.nextWipeKind);
        // This has to be set before startWipe(), since the close pattern is already fixed in the
        // new wipe when the call returns.
        w.cab.centreData().mNextWipeKind = c.nextWipeKind;
        w.centre().mKind = c.kind;
        ASSERT_TRUE(w.centre().startWipe());
        Wipe* wipe = w.centre().mpWipe;
        ASSERT_TRUE(wipe);
        EXPECT_EQ(wipe->getDTI(), c.type);
        EXPECT_EQ(wipe->getMoveLine(), 8u);
        EXPECT_EQ(wipe->getDrawView(), 1u);
        EXPECT_EQ(w.centre().mManagerState, uint32_t(Manager::MANAGER_CLOSE_REQUESTED));
        // kxCast gives null for another class, so each case checks only the fields its own wipe
        // type has; the type itself was compared above.
        if (auto* s = kxCast<cQdUnitWipeCnSilhouette>(wipe)) {
            EXPECT_EQ(s->mClosePattern, c.closePattern);
            EXPECT_EQ(s->mOpenPattern, 0);
        }
        if (auto* t = kxCast<cQdUnitWipeCenterTest>(wipe)) {
            EXPECT_EQ(t->mColor, c.colour);
        }
        // One wipe at a time: a second start leaves the first.
        EXPECT_FALSE(w.centre().startWipe());
        EXPECT_EQ(w.centre().mpWipe, wipe);
        // The wipe is dropped by hand instead of being played through. The pointer and the state
        // are both put back, so that the manager is idle and empty again and the next case's
        // startWipe() is accepted.
        wipe->kill();
        w.centre().mpWipe = nullptr;
        w.centre().mManagerState = Manager::MANAGER_IDLE;
        w.cab.frames(2);
    }
}

// The odd kinds 1 to 11 and kind 6 have a look of their own; the others tested, 12 included, get
// the station's test rectangle. Patterns are compared for silhouettes only, so the zeros in the
// other rows are fillers.
TEST(WipeManagers, EachStationKindMakesItsWipe) {
    struct Case {
        int32_t kind;
        const KxDTI* type;
        int32_t closePattern, openPattern;
    } cases[] = {
        {1, &cQdUnitWipeSatelliteSync::DTI, 0, 0},  {3, &cQdUnitWipeStSilhouette::DTI, 0, 0},
        {5, &cQdUnitWipeStSilhouette::DTI, 1, 0},   {6, &cQdUnitWipeStSilhouette::DTI, 2, 0},
        {7, &cQdUnitWipeStCloud::DTI, 0, 0},        {9, &cQdUnitWipeStSilhouette::DTI, 3, 3},
        {11, &cQdUnitWipeStSilhouette::DTI, 4, 4},  {0, &cQdUnitWipeSatelliteTest::DTI, 0, 0},
        {2, &cQdUnitWipeSatelliteTest::DTI, 0, 0},  {4, &cQdUnitWipeSatelliteTest::DTI, 0, 0},
        {8, &cQdUnitWipeSatelliteTest::DTI, 0, 0},  {10, &cQdUnitWipeSatelliteTest::DTI, 0, 0},
        {12, &cQdUnitWipeSatelliteTest::DTI, 0, 0},
    };
    WipeCabinet w;
    cQdUnitWipeManagerSatellite& m = w.station(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        m.mKind = c.kind;
        ASSERT_TRUE(m.startWipe());
        Wipe* wipe = m.mpWipe;
        ASSERT_TRUE(wipe);
        EXPECT_EQ(wipe->getDTI(), c.type);
        EXPECT_EQ(wipe->getDrawView(), 16u);
        EXPECT_EQ(wipe->getMoveLine(), 8u);
        // No frame has run since startWipe(), so the wipe exists but its own start has not. The
        // manager nevertheless counts as busy already, as the check below shows.
        EXPECT_EQ(wipe->mWipeState, uint32_t(Wipe::WIPE_NOT_STARTED));
        if (auto* s = kxCast<cQdUnitWipeStSilhouette>(wipe)) {
            EXPECT_EQ(s->mClosePattern, c.closePattern);
            EXPECT_EQ(s->mOpenPattern, c.openPattern);
        }
        EXPECT_TRUE(w.cab.mgr(2).isWipeBusy());
        EXPECT_FALSE(m.startWipe());
        EXPECT_EQ(m.mpWipe, wipe);
        wipe->kill();
        m.mpWipe = nullptr;
        m.mManagerState = Manager::MANAGER_IDLE;
        w.cab.frames(2);
    }
}

// The state of every manager and wipe in one frame.
struct Snapshot {
    // Raw state numbers of the managers and of their wipes, kept side by side because the test
    // below is about the one-frame delays between them.
    uint32_t centre, centreWipe;
    uint32_t station[4], stationWipe[4];
};

Snapshot take(WipeCabinet& w) {
    Snapshot s{};
    s.centre = w.centre().mManagerState;
    // 99 marks a manager that has no wipe, as happens once it has returned to idle; it also keeps
    // the snapshot from reading through a null pointer.
    s.centreWipe = w.centre().mpWipe ? w.centre().mpWipe->mWipeState : 99;
    for (uint32_t k = 0; k < 4; ++k) {
        s.station[k] = w.station(k).mManagerState;
        s.stationWipe[k] = w.station(k).mpWipe ? w.station(k).mpWipe->mWipeState : 99;
    }
    return s;
}

// Each frame is recorded first and judged afterwards, so the checks are relative to the frame in
// which something happened and do not depend on how long a wipe takes. If the centre wipe were
// covered in frame 20, the centre manager would pass in 21 and hold in 22, while the stations'
// managers would pass in 22 and hold in 23.
TEST(WipeManagers, TheFiveScreensCloseAndOpenTogether) {
    WipeCabinet w;
    w.closeAll(4);   // the green test wipe closes by itself
    std::vector<Snapshot> frames;
    // The centre's test wipe needs 19 frames to close, so 40 leave room for the start and for the
    // three frames read after the covered one.
    for (int i = 0; i < 40; ++i) {
        w.cab.frame();
        frames.push_back(take(w));
    }
    // Gives the index of the first recorded frame that matches, or -1. The callers assert on the
    // result before they use it as an index.
    auto first = [&](auto pred) {
        for (size_t i = 0; i < frames.size(); ++i)
            if (pred(frames[i])) return int(i);
        return -1;
    };
    const int covered = first([](const Snapshot& s) { return s.centreWipe == Wipe::WIPE_COVERED; });
    ASSERT_GE(covered, 0);
    // The centre manager passes its one covered frame in the next frame and
    // holds from the frame after.
    EXPECT_EQ(frames[covered].centre, uint32_t(Manager::MANAGER_CLOSING));
    EXPECT_EQ(frames[covered + 1].centre, uint32_t(Manager::MANAGER_COVERED_PASSING));
    EXPECT_EQ(frames[covered + 2].centre, uint32_t(Manager::MANAGER_COVERED));
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // The synchronised wipes close in the centre's passing frame ...
        EXPECT_EQ(frames[covered].stationWipe[k], uint32_t(Wipe::WIPE_CLOSING));
        EXPECT_EQ(frames[covered + 1].stationWipe[k], uint32_t(Wipe::WIPE_COVERED));
        // ... and their managers hold one frame after the centre's.
        EXPECT_EQ(frames[covered + 1].station[k], uint32_t(Manager::MANAGER_CLOSING));
        EXPECT_EQ(frames[covered + 2].station[k], uint32_t(Manager::MANAGER_COVERED_PASSING));
        EXPECT_EQ(frames[covered + 3].station[k], uint32_t(Manager::MANAGER_COVERED));
    }
    // A covered manager is not busy although it still holds its wipe: busy stands for a change
    // under way, not for a hidden screen.
    EXPECT_FALSE(w.cab.sys->mpCenterManager->isCentreWipeBusy());
    for (uint32_t k = 0; k < 4; ++k) EXPECT_FALSE(w.cab.mgr(k).isWipeBusy());

    // The area opens every screen; the stations follow the centre's return to idle.
    ASSERT_TRUE(w.open(w.centre()));
    // The stations accept the open request at once, yet their wipes stay in WIPE_OPENING until the
    // centre is idle.
    for (uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(w.open(w.station(k)));
    // The indexes below count from the open request, so the frames of the close must go.
    frames.clear();
    for (int i = 0; i < 30; ++i) {
        w.cab.frame();
        frames.push_back(take(w));
    }
    const int idle = first([](const Snapshot& s) { return s.centre == Manager::MANAGER_IDLE; });
    // At least 1 and not 0, because the frame before the idle one is read next.
    ASSERT_GE(idle, 1);
    EXPECT_EQ(frames[idle - 1].centre, uint32_t(Manager::MANAGER_OPENED));
    // The stations trail the centre: their wipes are open in the frame the centre becomes idle,
    // their managers report opened one frame later, and are idle with the wipe gone one frame
    // after that.
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(frames[idle - 1].stationWipe[k], uint32_t(Wipe::WIPE_OPENING));
        EXPECT_EQ(frames[idle].stationWipe[k], uint32_t(Wipe::WIPE_OPEN));
        EXPECT_EQ(frames[idle + 1].station[k], uint32_t(Manager::MANAGER_OPENED));
        EXPECT_EQ(frames[idle + 2].station[k], uint32_t(Manager::MANAGER_IDLE));
        EXPECT_EQ(w.station(k).mpWipe, nullptr);
    }
    EXPECT_EQ(w.centre().mpWipe, nullptr);
}

// A synchronised wipe reacts to the centre's passing frame, not to the centre being covered. A
// station started too late therefore keeps its screen in the closing state until the centre closes
// again, which matters to any caller that waits for that station.
TEST(WipeManagers, AStationThatMissedTheCentresCoveredFrameWaitsForTheNextClose) {
    WipeCabinet w;
    w.centre().mKind = 4;
    ASSERT_TRUE(w.centre().startWipe());
    // Waiting for MANAGER_COVERED makes sure the passing frame is over before station 1 starts.
    ASSERT_TRUE(w.cab.until([&] { return w.centre().mManagerState == Manager::MANAGER_COVERED; }, 60));
    w.station(1).mKind = 1;
    ASSERT_TRUE(w.station(1).startWipe());
    w.cab.frames(10);
    EXPECT_EQ(w.station(1).mManagerState, uint32_t(Manager::MANAGER_CLOSING));
    EXPECT_EQ(w.station(1).mpWipe->mWipeState, uint32_t(Wipe::WIPE_CLOSING));
    // The centre opens, and closes again: now the station follows.
    ASSERT_TRUE(w.open(w.centre()));
    ASSERT_TRUE(w.cab.until([&] { return w.centre().mManagerState == Manager::MANAGER_IDLE; }, 60));
    // The centre's return to idle releases only wipes that are opening; one that is still closing
    // takes no notice of it.
    EXPECT_EQ(w.station(1).mpWipe->mWipeState, uint32_t(Wipe::WIPE_CLOSING));
    ASSERT_TRUE(w.centre().startWipe());
    ASSERT_TRUE(w.cab.until([&] { return w.station(1).mManagerState == Manager::MANAGER_COVERED; }, 60));
    // Nobody has asked the centre to open, so it still holds when the station, which is later by a
    // frame, gets there.
    EXPECT_EQ(w.centre().mManagerState, uint32_t(Manager::MANAGER_COVERED));
}

// The expected kinds come from selectAreaWipePatterns itself. The test thus proves that
// startCentreWipe passes both results on to the manager, and does not pin down what the area table
// holds.
TEST(WipeManagers, TheStartUpAreasCentreWipeTakesTheAreaTablesKinds) {
    WipeCabinet w;
    cQdUnitCenterManager& c = *w.cab.sys->mpCenterManager;
    struct Case {
        uint32_t from, to;
    } cases[] = {{0, 0}, {2, 3}, {4, 5}, {5, 0}, {9, 9}};
    for (const Case& k : cases) {
        uint32_t kind = 0, second = 0;
        selectAreaWipePatterns(k.from, k.to, &kind, &second);
        ASSERT_TRUE(c.startCentreWipe(k.from, k.to));
        EXPECT_EQ(w.centre().mKind, int32_t(kind));
        EXPECT_EQ(w.centre().mSecondKind, int32_t(second));
        EXPECT_TRUE(c.isCentreWipeBusy());
        // The same request again is refused while the first wipe exists, so a caller must look at
        // the result and cannot queue changes.
        EXPECT_FALSE(c.startCentreWipe(k.from, k.to));
        w.centre().mpWipe->kill();
        w.centre().mpWipe = nullptr;
        w.centre().mManagerState = Manager::MANAGER_IDLE;
        w.cab.frames(2);
    }
}

// ---- test looks ----

template <class Look>
struct TestLookCase {
    // Number of updates each direction took, and the size after each closing update, so sizes has
    // closeFrames entries and its last one is the size when covered.
    int closeFrames = 0, openFrames = 0;
    std::vector<std::pair<int32_t, int32_t>> sizes;
};

// Drives one look in a unit system of its own, without cabinet or manager, so the frame counts are
// those of the look alone. It goes through the whole cycle of open, closing, covered, opening and
// open again.
template <class Look>
TestLookCase<Look> runTestLook() {
    TestLookCase<Look> r;
    sUnit units(32, 32);
    auto* look = new Look;
    units.addUnit(8, look, nullptr);
    // The first update takes the look from not started to open; only from there does beginClose
    // accept it.
    units.update();
    EXPECT_EQ(look->mWipeState, uint32_t(Wipe::WIPE_OPEN));
    EXPECT_FALSE(Wipe::beginOpen(look));   // open already
    EXPECT_TRUE(Wipe::beginClose(look));
    // The bound of 100 ends the loop if the look never gets covered; the state check after it then
    // fails instead of the test hanging.
    while (look->mWipeState == Wipe::WIPE_CLOSING && r.closeFrames < 100) {
        units.update();
        ++r.closeFrames;
        r.sizes.push_back({look->mWidth, look->mHeight});
    }
    EXPECT_EQ(look->mWipeState, uint32_t(Wipe::WIPE_COVERED));
    units.update();   // covered holds
    EXPECT_EQ(look->mWipeState, uint32_t(Wipe::WIPE_COVERED));
    EXPECT_TRUE(Wipe::beginOpen(look));
    // Opening has to start from exactly kWidth by kHeight, whatever size the last closing step
    // left behind.
    EXPECT_EQ(look->mWidth, Look::kWidth);
    EXPECT_EQ(look->mHeight, Look::kHeight);
    while (look->mWipeState == Wipe::WIPE_OPENING && r.openFrames < 100) {
        units.update();
        ++r.openFrames;
    }
    EXPECT_EQ(look->mWipeState, uint32_t(Wipe::WIPE_OPEN));
    units.reset();
    return r;
}

// The rectangle grows by 102 by 57 a frame. After 18 frames it is 1836 by 1026, still short of a
// 1920 by 1080 picture; the 19th makes it 1938 by 1083, which is past both edges.
TEST(WipeLooks, TheCentreTestWipeClosesAndOpensInNineteenFrames) {
    const auto r = runTestLook<cQdUnitWipeCenterTest>();
    EXPECT_EQ(r.closeFrames, 19);
    EXPECT_EQ(r.openFrames, 19);
    ASSERT_EQ(r.sizes.size(), 19u);
    EXPECT_EQ(r.sizes[0], std::make_pair(102, 57));
    EXPECT_EQ(r.sizes[17], std::make_pair(1836, 1026));   // neither edge reached yet
    EXPECT_EQ(r.sizes[18], std::make_pair(1938, 1083));
}

// At the same step of 102 by 57, nine frames would give 918 by 513, less than a station's 960 by
// 540, so the tenth is needed and ends at 1020 by 570.
TEST(WipeLooks, TheStationTestWipeClosesAndOpensInTenFrames) {
    const auto r = runTestLook<cQdUnitWipeSatelliteTest>();
    EXPECT_EQ(r.closeFrames, 10);
    EXPECT_EQ(r.openFrames, 10);
    EXPECT_EQ(r.sizes.back(), std::make_pair(1020, 570));
}

TEST(WipeLooks, TestWipesDrawTheirRectangleInTheMiddleOfTheViewport) {
    primtest::Recorder rec;
    rec.context.setViewport({0, 0, 1920, 1080});
    cQdUnitWipeCenterTest centre;
    centre.mColor = 0xFF00FF00;
    centre.draw(&rec.context);   // not started: nothing
    centre.mWipeState = Wipe::WIPE_OPEN;
    centre.draw(&rec.context);
    EXPECT_TRUE(rec.quads().empty());
    centre.mWipeState = Wipe::WIPE_CLOSING;
    centre.mWidth = 102;
    centre.mHeight = 57;
    centre.draw(&rec.context);
    auto q = rec.quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].texHandle(), 0u);
    EXPECT_EQ(q[0].left(), 909.0f);   // 960 - 51
    // Half the height is taken in whole numbers: 57 / 2 is 28, which gives 512. With 28.5 the top
    // edge would lie at 511.5.
    EXPECT_EQ(q[0].top(), 512.0f);    // 540 - 28
    EXPECT_EQ(q[0].width(), 102.0f);
    EXPECT_EQ(q[0].height(), 57.0f);
    for (const PrimBufferVertex& v : q[0].v) EXPECT_EQ(v.mColor, 0xFF00FF00u);
    // A colour without alpha draws nothing.
    rec.restart();
    centre.mColor = 0x00FF00FF;
    centre.draw(&rec.context);
    EXPECT_TRUE(rec.quads().empty());

    // The station's always magenta, in a station's quarter.
    rec.restart();
    rec.context.setViewport({0, 0, 960, 540});
    cQdUnitWipeSatelliteTest station;
    // Covered draws just as opening does, so the two passes leave two quads; a covered screen
    // would otherwise show the change behind it.
    for (uint32_t state : {Wipe::WIPE_OPENING, Wipe::WIPE_COVERED}) {
        station.mWipeState = state;
        station.mWidth = 1020;
        station.mHeight = 570;
        station.draw(&rec.context);
    }
    q = rec.quads();
    ASSERT_EQ(q.size(), 2u);
    // Past the viewport's size the rectangle hangs over evenly: 480 - 510 is -30 and 270 - 285 is
    // -15.
    EXPECT_EQ(q[1].left(), -30.0f);
    EXPECT_EQ(q[1].top(), -15.0f);
    EXPECT_EQ(q[1].v[0].mColor, 0xFFFF00FFu);
}

// ---- layout looks ----

struct LookCabinet {
    // Declared before the cabinet so that the layouts are there when its units start, and go only
    // after the cabinet has gone. Swapping the two members would break both.
    screenrig::LayoutFolder layouts{content::wipeLayouts()};
    WipeCabinet w;
    std::vector<sSound::RequestCommand> se() { return w.cab.takeSe(); }
};

// Counts the stations that have at least one start request for sound no. Several requests from one
// station count once, so 4 means that all stations sound it and not that there were four requests.
int allStations(const std::vector<sSound::RequestCommand>& q, int32_t no) {
    int n = 0;
    for (uint32_t s = 0; s < 4; ++s)
        n += int(std::count_if(q.begin(), q.end(), [&](const sSound::RequestCommand& c) {
            return c.mMode == sSound::MODE_START && c.mRequestNo == no && c.mOwner == int32_t(s);
        })) > 0;
    return n;
}

TEST(WipeLooks, ACentreCloudIsHiddenUntilItClosesAndSoundsOnAllStations) {
    LookCabinet l;
    WipeCabinet& w = l.w;
    w.centre().mKind = 5;
    ASSERT_TRUE(w.centre().startWipe());
    // The wipe creates its layout unit in its own start, which needs a frame; before that
    // m_pUnitGui is not there to test.
    w.cab.frame();
    auto* cloud = kxCast<cQdUnitWipeCnCloud>(w.centre().mpWipe);
    ASSERT_TRUE(cloud && cloud->m_pUnitGui);
    EXPECT_EQ(cloud->m_pUnitGui->getMoveLine(), 16u);
    EXPECT_EQ(cloud->m_pUnitGui->getDrawView(), 1u);
    EXPECT_EQ(cloud->m_pUnitGui->mPriority, 0xE000u);
    EXPECT_FALSE(screenrig::shown(cloud->m_pUnitGui));
    // The result is dropped on purpose: it empties the sound requests made so far, so the next
    // count sees only those of the close.
    l.se();
    w.cab.frame();   // the manager starts the close
    EXPECT_EQ(cloud->mWipeState, uint32_t(Wipe::WIPE_CLOSING));
    EXPECT_TRUE(screenrig::shown(cloud->m_pUnitGui));
    EXPECT_EQ(screenrig::playing(cloud->m_pUnitGui, 0), "close");
    EXPECT_EQ(allStations(l.se(), 11), 4);
    ASSERT_TRUE(w.cab.until([&] { return cloud->mWipeState == Wipe::WIPE_COVERED; }, 200));
    EXPECT_EQ(screenrig::playing(cloud->m_pUnitGui, 0), "loop");
    ASSERT_TRUE(w.cab.until([&] { return w.centre().mManagerState == Manager::MANAGER_COVERED; }, 5));
    l.se();
    ASSERT_TRUE(w.open(w.centre()));
    EXPECT_EQ(allStations(l.se(), 12), 4);
    EXPECT_EQ(screenrig::playing(cloud->m_pUnitGui, 0), "open");
    ASSERT_TRUE(w.cab.until([&] { return cloud->mWipeState == Wipe::WIPE_OPEN; }, 200));
    EXPECT_FALSE(screenrig::shown(cloud->m_pUnitGui));
    // The layout's address is taken while the wipe is still alive, because the manager kills the
    // wipe in the frames that follow.
    cUnitGuiEx* layout = cloud->m_pUnitGui;
    ASSERT_TRUE(w.cab.until([&] { return w.centre().mManagerState == Manager::MANAGER_OPENED; }, 5));
    w.cab.frame();
    // The manager killed the wipe and the wipe its layout.
    EXPECT_EQ(w.centre().mManagerState, uint32_t(Manager::MANAGER_IDLE));
    // Not less than BE_KILL, since a killed unit may already be further along in its removal when
    // the frame ends.
    EXPECT_GE(cloud->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_GE(layout->getBeFlag(), uint32_t(cUnit::BE_KILL));
}

// The looks are added straight to the unit line and driven through beginClose and beginOpen, so
// every pair of patterns can be tried, even those that no manager kind asks for. A null name means
// that the request is refused and the state stays as it was.
TEST(WipeLooks, EachSilhouettePatternPlaysItsAnimations) {
    struct Case {
        bool centre;
        int32_t closePattern, openPattern;
        const char* close;   // null: refused
        const char* open;    // null: stays covered
    } cases[] = {
        {true, 0, 0, "close_maru", "open_maru"},
        {true, 1, 0, "close_renzil_l", "open_maru"},
        {true, 2, 0, "close_renzil_r", "open_maru"},
        {true, 3, 0, "close_renzil_l_rev", "open_maru"},
        {true, 4, 0, "close_renzil_r_rev", "open_maru"},
        {true, 5, 0, nullptr, nullptr},
        {true, 0, 3, "close_maru", nullptr},
        {false, 0, 0, "close_maru", "open_maru"},
        {false, 1, 0, "close_renzil", "open_maru"},
        {false, 2, 0, "close_draxo", "open_maru"},
        {false, 3, 3, "close_nami", "open_nami"},
        {false, 4, 4, "close_nami_up", "open_nami_up"},
        {false, 0, 1, "close_maru", nullptr},   // open patterns 1 and 2 never open
        {false, 0, 2, "close_maru", nullptr},
        {false, -1, 0, nullptr, nullptr},
    };
    LookCabinet l;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.centre ? "centre " : "station ") << c.closePattern << "/"
                                        << c.openPattern);
        Wipe* look = c.centre ? static_cast<Wipe*>(new cQdUnitWipeCnSilhouette)
                              : static_cast<Wipe*>(new cQdUnitWipeStSilhouette);
        // The two silhouette classes have fields of the same names but are reached here through
        // the common wipe base, which lacks them; the generic lambda serves both after the cast.
        auto set = [&](auto* s) {
            s->mClosePattern = c.closePattern;
            s->mOpenPattern = c.openPattern;
            return s->m_pUnitGui;
        };
        // The view must be set before the look's first frame, as the layout unit created there is
        // expected in the same view.
        look->setDrawView(c.centre ? 1 : 8);
        ASSERT_TRUE(l.w.cab.units.addUnit(8, look, nullptr));
        l.w.cab.frame();
        cUnitGuiEx* g = c.centre ? set(static_cast<cQdUnitWipeCnSilhouette*>(look))
                                 : set(static_cast<cQdUnitWipeStSilhouette*>(look));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->getDrawView(), c.centre ? 1u : 8u);
        EXPECT_EQ(Wipe::beginClose(look), c.close != nullptr);
        if (c.close) {
            EXPECT_EQ(screenrig::playing(g, 0), c.close);
            EXPECT_TRUE(screenrig::shown(g));
            ASSERT_TRUE(l.w.cab.until([&] { return look->mWipeState == Wipe::WIPE_COVERED; }, 200));
            // The return value and the state must agree: a refused open leaves the screen covered
            // for good, which the five extra frames confirm.
            EXPECT_EQ(Wipe::beginOpen(look), c.open != nullptr);
            if (c.open) {
                EXPECT_EQ(screenrig::playing(g, 0), c.open);
                ASSERT_TRUE(l.w.cab.until([&] { return look->mWipeState == Wipe::WIPE_OPEN; }, 200));
                EXPECT_FALSE(screenrig::shown(g));
            } else {
                l.w.cab.frames(5);
                EXPECT_EQ(look->mWipeState, uint32_t(Wipe::WIPE_COVERED));
            }
        } else {
            EXPECT_EQ(look->mWipeState, uint32_t(Wipe::WIPE_OPEN));
            EXPECT_FALSE(screenrig::shown(g));
        }
        look->kill();
        // The layout is marked as killed inside look->kill(), with no frame run in between.
        EXPECT_EQ(g->getBeFlag(), uint32_t(cUnit::BE_KILL));   // the layout goes with its look
        l.w.cab.frames(2);
    }
}

TEST(WipeLooks, HideNowHidesTheLayoutAtOnce) {
    LookCabinet l;
    auto* look = new cQdUnitWipeStCloud;
    l.w.cab.units.addUnit(8, look, nullptr);
    l.w.cab.frame();
    ASSERT_TRUE(Wipe::beginClose(look));
    EXPECT_TRUE(screenrig::shown(look->m_pUnitGui));
    // hideNow() acts in the middle of the close and without another frame, unlike an open, which
    // first plays its animation.
    look->hideNow();
    EXPECT_FALSE(screenrig::shown(look->m_pUnitGui));
}

TEST(WipeLooks, ALookWithoutItsLayoutFileStillClosesAndOpensAndOneWithoutALayoutUnitRefuses) {
    // No layouts written: the looks' layout units show nothing, and their
    // slots count as ended, so the screen changes go through.
    WipeCabinet w;
    w.station(3).mKind = 7;
    ASSERT_TRUE(w.station(3).startWipe());
    auto* cloud = static_cast<cQdUnitWipeStCloud*>(w.station(3).mpWipe);
    // Ten frames are enough because there is no animation to wait for. Kind 7 is also not tied to
    // the centre, so station 3 gets covered while the centre stays idle.
    ASSERT_TRUE(w.cab.until([&] { return w.station(3).mManagerState == Manager::MANAGER_COVERED; }, 10));
    ASSERT_TRUE(cloud->m_pUnitGui);
    EXPECT_EQ(cloud->m_pUnitGui->mpResource, nullptr);
    ASSERT_TRUE(w.open(w.station(3)));
    ASSERT_TRUE(w.cab.until([&] { return w.station(3).mManagerState == Manager::MANAGER_IDLE; }, 10));

    auto* look = new cQdUnitWipeStSilhouette;
    w.cab.units.addUnit(8, look, nullptr);
    w.cab.frame();
    // A missing resource and a missing unit are different cases: here the unit itself is taken
    // away, and the look answers by refusing instead of pretending to be finished.
    qdKillChild(look->m_pUnitGui);
    EXPECT_FALSE(Wipe::beginClose(look));
    // The state is forced because the close was just refused, and an open can only be tried from
    // covered.
    look->mWipeState = Wipe::WIPE_COVERED;
    EXPECT_FALSE(Wipe::beginOpen(look));
    EXPECT_EQ(look->mWipeState, uint32_t(Wipe::WIPE_COVERED));
}

} // namespace
