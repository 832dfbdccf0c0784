/*
 * Builds the three backgrounds of the main area, switches them per station and flies the JP-stock
 * effect. The manager's start creates the station cameras and the background units, and each
 * background loads its schedules hidden. Their move functions then search for the named nodes over
 * as many calls as it takes, clear the nodes' views, show the schedules and raise mReady. Once the
 * manager is ready too, its show functions turn one background on for a station, turn the others
 * off and pass on the camera. Hiding runs back the same way, from mHideRequest through mHidden to
 * the kill of the units.
 */
#include "game/shell/cQdUnitMainBgManager.h"

#include "engine/app/rScheduler.h"
#include "engine/app/sArea.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/reel/cQdUnitModelReelDokan.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdMainSceneNames.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdAreaBase.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdio>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(cQdUnitReelBg, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitFeverBg, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitChanceBg, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMainBgManager, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitEffectJpStockEntry, cUnit)

namespace {

constexpr uint32_t kManagerLine = 8, kBgUnitLine = 10, kSceneLine = 11;

using nQdScene::kCameraNode;
using nQdScene::kCameraPath;
using nQdScene::kLightPath;
using nQdScene::kStageNode;
using nQdScene::kStagePath;

// The current area follows every unit of the backgrounds.
void track(cUnit* unit) {
    const sArea* areas = IArea();
    // The area on top of the stack is the one at depth - 1. With a depth of 0, or a top area of
    // another class, the unit is not tracked.
    const uint32_t depth = areas ? areas->getDepth() : 0;
    if (auto* area = depth ? kxCast<cQdAreaBase>(areas->getArea(depth - 1)) : nullptr)
        area->appendUnitLocked(&area->mTrackedUnits, unit);
}

bool add(cUnit* unit, uint32_t line) {
    sUnit* units = IUnit();
    // False means the unit did not get onto its line and still belongs to the caller, which is why
    // the callers delete it.
    if (!unit || !units) return false;
    track(unit);
    return units->addUnit(line, unit, nullptr);
}

// A background waits for its schedule's nodes for ever; the operator
// learns once a run which schedule the pack lacks. The path is the line's
// point, so the word after it goes when the record has no room for it.
void noteMissing(const char* path) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    if (!y) return;
    char text[hvtlog::kTextSize + 1];
    const char* word = " なし";
    // The buffer holds kTextSize characters and the terminator. If path and word together pass
    // that size the word is dropped, and a path that is too long by itself is cut by snprintf.
    if (std::strlen(path) + std::strlen(word) > hvtlog::kTextSize) word = "";
    std::snprintf(text, sizeof text, "%s%s", path, word);
    y->logOnce(path, text);
}

// A playing (or paused) schedule unit on the scene line, hidden.
uScheduler* makeSchedule(const char* path, bool loop, bool paused, bool hidden) {
    uScheduler* u = uScheduler::allocate();
    if (!u) return nullptr;
    auto* schedule = static_cast<rScheduler*>(cHvtSysUtility::loadResource(path, &rScheduler::DTI));
    // A missing schedule is reported but does not stop the unit: it is still created and added.
    // The background then stays in its searching state, because its nodes do not turn up.
    if (!schedule) noteMissing(path);
    u->setScheduler(schedule);
    if (schedule) schedule->release();
    u->setPause(paused);
    u->mLoop = loop;
    if (!add(u, kSceneLine)) {
        delete u;
        return nullptr;
    }
    // With hidden false the bit is left as the new unit has it. The backgrounds set it later
    // through show, once the nodes' views are cleared.
    if (hidden) u->setFlagBit14(false);
    return u;
}

// Nodes are found by name under cUnit: their classes are the content's.
cUnit* findNode(const uScheduler* s, const char* name) {
    if (!s || !name) return nullptr;
    const int32_t i = s->findUnit(&cUnit::DTI, name);
    return i >= 0 ? s->getUnit(uint32_t(i)) : nullptr;
}

// Each missing node of the list is looked for again; true when all are there.
template <size_t N>
bool findNodes(cUnit* (&nodes)[N], const uScheduler* const* schedules, const char* const* names,
               const uint32_t* scheduleOf, size_t count) {
    bool all = true;
    for (size_t i = 0; i < count; ++i) {
        // A null name counts as nothing to wait for, so a list may name fewer nodes than it has
        // slots. Such a slot stays null, and setViews passes over it.
        if (!names[i]) continue;
        // Nodes found in an earlier call are kept, so a repeated call searches just for the ones
        // still missing.
        if (!nodes[i]) nodes[i] = findNode(schedules[scheduleOf[i]], names[i]);
        if (!nodes[i]) all = false;
    }
    return all;
}

uint32_t visibleBits(const uint8_t* visible) {
    // Flags for stations 0 and 2 give stationBitMask(0) | stationBitMask(2); no flag gives 0,
    // which takes a node off the views.
    uint32_t bits = 0;
    for (uint32_t s = 0; s < 4; ++s)
        if (visible[s]) bits |= stationBitMask(int32_t(s));
    return bits;
}

void setViews(cUnit* const* nodes, size_t n, uint32_t bits) {
    for (size_t i = 0; i < n; ++i)
        if (nodes[i]) nodes[i]->setDrawView(bits);
}

void show(uScheduler* s, bool on) {
    if (s) s->setFlagBit14(on);
}

template <size_t N>
void killAll(uScheduler* (&schedules)[N]) {
    // Taken by reference so that the caller's slots become null. The start functions test such a
    // slot to tell whether the schedules exist.
    for (uScheduler*& s : schedules) {
        if (s) s->kill();
        s = nullptr;
    }
}

cQdUnitScreenDraw* screenDraw() {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    return y ? y->mpScreenDraw : nullptr;
}

} // namespace

// ---- the reel background ----

cQdUnitReelBg::cQdUnitReelBg(int32_t displayMode) : mDisplayMode(displayMode >= 0 && displayMode <= 2 ? displayMode : 0) {}

void cQdUnitReelBg::start() {
    // A second start keeps the running schedules. After killSchedules the slot is null again, so
    // start loads everything anew.
    if (mpSchedule[SCH_STAGE]) return;
    mpSchedule[SCH_STAGE] = makeSchedule(kStagePath[mDisplayMode], false, false, true);
    mpSchedule[SCH_PLAY] = makeSchedule(kLightPath[0], false, false, true);
    mpSchedule[SCH_PLAY2] = makeSchedule(kLightPath[1], true, false, true);
    mpSchedule[SCH_ROULETTE] = makeSchedule(kLightPath[2], true, false, true);
    mpSchedule[SCH_COIN] = makeSchedule(kLightPath[3], true, false, true);
    // The display mode doubles as the first state: modes 0, 1 and 2 all enter the stage search,
    // and move uses the state as the index into kStageNode. The constructor turns any other mode
    // into 0, which keeps that index in range.
    mRno = uint32_t(mDisplayMode);
}

void cQdUnitReelBg::move() {
    switch (mRno) {
    case 0:
    case 1:
    case 2: {
        static constexpr uint32_t kOnStage[kStageNodes] = {SCH_STAGE, SCH_STAGE, SCH_STAGE};
        // Tried again on each move until the last stage node is there. The views are cleared
        // before the schedule is shown, otherwise the stage could appear on stations that have not
        // asked for it.
        if (!findNodes(mpStageNode, mpSchedule, kStageNode[mRno], kOnStage, kStageNodes)) return;
        setViews(mpStageNode, kStageNodes, 0);
        show(mpSchedule[SCH_STAGE], true);
        mRno = 3;
        return;
    }
    case 3: {
        const char* names[kLightNodes];
        uint32_t on[kLightNodes];
        // The light number counts from SCH_PLAY: a light of 2 gives 1 + 2 = 3, which is
        // SCH_ROULETTE.
        for (uint32_t i = 0; i < kLightNodes; ++i) names[i] = nQdScene::kLightNode[i].name, on[i] = SCH_PLAY + nQdScene::kLightNode[i].light;
        if (!findNodes(mpLightNode, mpSchedule, names, on, kLightNodes)) return;
        setViews(mpLightNode, kLightNodes, 0);
        for (uint32_t k = SCH_PLAY; k < SCH_COUNT; ++k) show(mpSchedule[k], true);
        // Set after the last view has been cleared. From here on move leaves the views alone, and
        // setStationVisible decides them.
        mReady = 1;
        mRno = 4;
        return;
    }
    case 4:
        // The request is looked at in this state alone, so one made during loading waits until the
        // nodes have been found. mReady stays set after hiding.
        if (!mHideRequest) return;
        killSchedules();
        mHidden = 1;
        mRno = 5;
        return;
    default: return;
    }
}

void cQdUnitReelBg::killSchedules() {
    killAll(mpSchedule);
    // The nodes were looked up in the schedules just killed, so their pointers are dropped in the
    // same step. Later calls to writeViews then find nothing to write to.
    for (cUnit*& n : mpStageNode) n = nullptr;
    for (cUnit*& n : mpLightNode) n = nullptr;
}

void cQdUnitReelBg::kill() {
    cUnit::kill();
    killSchedules();
}

uint32_t cQdUnitReelBg::viewBits() const { return visibleBits(mVisible); }

void cQdUnitReelBg::writeViews() {
    setViews(mpStageNode, kStageNodes, viewBits());
    setViews(mpLightNode, kLightNodes, viewBits());
}

void cQdUnitReelBg::setStationVisible(uint32_t station, bool on) {
    if (station >= 4) return;
    // To be called once mReady is set. Before that the flag is stored, but move clears the views
    // of the nodes as it finds them, and they stay cleared until the next call here.
    mVisible[station] = on ? 1 : 0;
    writeViews();
}

// ---- the fever background ----

cQdUnitFeverBg::cQdUnitFeverBg() { setDrawView(0); }

void cQdUnitFeverBg::start() {
    if (mpSchedule[0]) return;
    mpSchedule[cQdUnitReelBg::SCH_STAGE] = makeSchedule(nQdScene::kFeverStagePath, false, false, true);
    mpSchedule[cQdUnitReelBg::SCH_PLAY] = makeSchedule(kLightPath[0], false, false, true);
    mpSchedule[cQdUnitReelBg::SCH_PLAY2] = makeSchedule(kLightPath[1], true, false, true);
    mpSchedule[cQdUnitReelBg::SCH_ROULETTE] = makeSchedule(kLightPath[2], true, false, true);
    mpSchedule[cQdUnitReelBg::SCH_COIN] = makeSchedule(kLightPath[3], true, false, true);
    mRno = 0;
}

void cQdUnitFeverBg::move() {
    // One node per state; some states also show the schedule that their
    // node completes.
    struct Step {
        uint32_t state;
        const char* name;
        uint32_t schedule;
        int32_t shows;   // schedule shown once the node is found, -1 none
        uint32_t next;
    };
    using R = cQdUnitReelBg;
    // Each row is one search: the state it belongs to, the node and its schedule, what to show and
    // where to go next. A schedule is shown by the row of its last node, when the views of its
    // earlier nodes are already 0. In state 2 the third stage node is found, the stage is shown
    // and state 3 follows. States 5 and 6 have no row, since state 4 leads to 7.
    static constexpr Step kSteps[kNodes] = {
        {0, nQdScene::kFeverNode[0], R::SCH_STAGE, -1, 1},
        {1, nQdScene::kFeverNode[1], R::SCH_STAGE, -1, 2},
        {2, nQdScene::kFeverNode[2], R::SCH_STAGE, R::SCH_STAGE, 3},
        {3, nQdScene::kLightNode[0].name, R::SCH_PLAY, -1, 4},
        {4, nQdScene::kLightNode[1].name, R::SCH_PLAY, R::SCH_PLAY, 7},
        {7, nQdScene::kLightNode[2].name, R::SCH_PLAY2, R::SCH_PLAY2, 8},
        {8, nQdScene::kLightNode[3].name, R::SCH_ROULETTE, -1, 9},
        {9, nQdScene::kLightNode[4].name, R::SCH_ROULETTE, R::SCH_ROULETTE, 10},
        {10, nQdScene::kLightNode[5].name, R::SCH_COIN, -1, 11},
        {11, nQdScene::kLightNode[6].name, R::SCH_COIN, R::SCH_COIN, 12},
    };
    for (uint32_t i = 0; i < kNodes; ++i) {
        const Step& st = kSteps[i];
        if (st.state != mRno) continue;
        cUnit* node = findNode(mpSchedule[st.schedule], st.name);
        // A missing node keeps the state, so the same search is repeated in the next move. At most
        // one node is taken per call, which makes ten calls the least before mReady.
        if (!node) return;
        mpNode[i] = node;
        node->setDrawView(0);
        if (st.shows >= 0) show(mpSchedule[st.shows], true);
        if (st.next == 12) mReady = 1;
        mRno = st.next;
        return;
    }
    // State 12 has no row in the table, so the loop falls through to here once everything is
    // found. A hide request made earlier has to wait for that.
    if (mRno != 12 || !mHideRequest) return;
    killSchedules();
    mHidden = 1;
    mRno = 13;
}

void cQdUnitFeverBg::killSchedules() {
    killAll(mpSchedule);
    for (cUnit*& n : mpNode) n = nullptr;
}

void cQdUnitFeverBg::kill() {
    cUnit::kill();
    killSchedules();
}

void cQdUnitFeverBg::writeViews() { setViews(mpNode, kNodes, visibleBits(mVisible)); }

void cQdUnitFeverBg::setStationVisible(uint32_t station, bool on) {
    if (station >= 4) return;
    mVisible[station] = on ? 1 : 0;
    writeViews();
}

// ---- the chance background ----

cQdUnitChanceBg::cQdUnitChanceBg(int32_t displayMode)
    : mDisplayMode(displayMode >= 0 && displayMode <= 2 ? displayMode : 0) {}

void cQdUnitChanceBg::start() {
    if (mpSchedule[SCH_STAGE]) return;
    mpSchedule[SCH_STAGE] = makeSchedule(kStagePath[mDisplayMode], false, false, true);
    mpSchedule[SCH_PLAY] = makeSchedule(kLightPath[0], false, false, true);
    mpSchedule[SCH_PLAY2] = makeSchedule(kLightPath[1], true, false, true);
    mRno = uint32_t(mDisplayMode);
    // The six camera schedules lie pair by pair behind SCH_CAMERA: the propeller pair starts at 3
    // + 2 = 5, and the right side of the double-up is 3 + 4 + 1 = 8, the last slot. They are
    // created paused and do not loop.
    for (uint32_t pair = 0; pair < CAM_PAIRS; ++pair)
        for (uint32_t side = 0; side < 2; ++side)
            mpSchedule[SCH_CAMERA + 2 * pair + side] = makeSchedule(kCameraPath[pair][side], false, true, side == 1);
    if (!mpPipe) {
        mpPipe = new cQdUnitModelReelDokan;
        if (mpPipe) {
            // The pipe starts with no view and, once added, with bit 14 off. writeViews turns both
            // on when a station's game needs it.
            mpPipe->setDrawView(0);
            if (!add(mpPipe, kSceneLine)) {
                delete mpPipe;
                mpPipe = nullptr;
            } else {
                mpPipe->setFlagBit14(false);
            }
        }
    }
}

void cQdUnitChanceBg::move() {
    switch (mRno) {
    case 0:
    case 1:
    case 2: {
        static constexpr uint32_t kOnStage[cQdUnitReelBg::kStageNodes] = {SCH_STAGE, SCH_STAGE, SCH_STAGE};
        if (!findNodes(mpStageNode, mpSchedule, kStageNode[mRno], kOnStage, cQdUnitReelBg::kStageNodes)) return;
        setViews(mpStageNode, cQdUnitReelBg::kStageNodes, 0);
        show(mpSchedule[SCH_STAGE], true);
        mRno = 3;
        return;
    }
    case 3: {
        static const char* const kNames[3] = {nQdScene::kLightNode[0].name, nQdScene::kLightNode[1].name,
                                              nQdScene::kLightNode[2].name};
        static constexpr uint32_t kOn[3] = {SCH_PLAY, SCH_PLAY, SCH_PLAY2};
        // This background loads just the first two light schedules, so three nodes complete it,
        // against the seven of the reel background.
        if (!findNodes(mpLightNode, mpSchedule, kNames, kOn, 3)) return;
        setViews(mpLightNode, 3, 0);
        show(mpSchedule[SCH_PLAY], true);
        show(mpSchedule[SCH_PLAY2], true);
        mRno = 4;
        return;
    }
    case 4: {
        bool all = true;
        for (uint32_t pair = 0; pair < CAM_PAIRS; ++pair)
            for (uint32_t side = 0; side < 2; ++side) {
                cUnit*& cam = mpCameraNode[pair][side];
                if (!cam) cam = findNode(mpSchedule[SCH_CAMERA + 2 * pair + side], kCameraNode[side]);
                if (!cam) all = false;
            }
        // Past this point each of the six camera nodes is set, which is why the loop below uses
        // them without a null test.
        if (!all) return;
        for (auto& pair : mpCameraNode)
            for (cUnit* cam : pair) cam->setDrawView(0);
        for (uint32_t k = SCH_CAMERA; k < SCH_COUNT; ++k) show(mpSchedule[k], true);
        mReady = 1;
        mRno = 5;
        return;
    }
    case 5:
        if (!mHideRequest) return;
        killSchedules();
        mHidden = 1;
        mRno = 6;
        return;
    default: return;
    }
}

void cQdUnitChanceBg::killSchedules() {
    killAll(mpSchedule);
    // The pipe is a unit of its own and not part of a schedule, so it needs its own kill.
    if (mpPipe) mpPipe->kill();
    mpPipe = nullptr;
    for (cUnit*& n : mpStageNode) n = nullptr;
    for (cUnit*& n : mpLightNode) n = nullptr;
    for (auto& pair : mpCameraNode) pair[0] = pair[1] = nullptr;
    // These point at the same units as mpCameraNode and must go with them. getStationCamera then
    // returns null until a station is made visible again.
    for (uCamera*& c : mpStationCamera) c = nullptr;
}

void cQdUnitChanceBg::kill() {
    cUnit::kill();
    killSchedules();
}

namespace {
// The same four games for which setStationVisible picks a camera.
bool pipeGame(uint32_t game) { return game == 8 || game == 9 || game == 11 || game == 12; }
} // namespace

void cQdUnitChanceBg::writeViews() {
    const uint32_t bits = visibleBits(mVisible);
    setViews(mpLightNode, 3, bits);
    setViews(mpStageNode, cQdUnitReelBg::kStageNodes, bits);
    if (!mpPipe) return;
    // The pipe has its own mask because stations with other games see the stage without it. With
    // stations 0 and 2 visible on games 9 and 5, stage and lights go to both, the pipe to station
    // 0 alone. With an empty mask bit 14 goes off as well.
    uint32_t pipe = 0;
    for (uint32_t s = 0; s < 4; ++s)
        if (mVisible[s] && pipeGame(mGame[s])) pipe |= stationBitMask(int32_t(s));
    mpPipe->setDrawView(pipe);
    mpPipe->setFlagBit14(pipe != 0);
}

void cQdUnitChanceBg::setStationVisible(uint32_t station, bool on, uint32_t game) {
    if (station >= 4) return;
    mVisible[station] = on ? 1 : 0;
    mGame[station] = game;
    // Stations 0 and 2 take the left camera of a pair, 1 and 3 the right one. Station 3 on game 12
    // gets the right double-up camera. Any other game, or hiding, leaves node null and so clears
    // the station's camera.
    const uint32_t side = station == 0 || station == 2 ? 0 : 1;
    cUnit* node = nullptr;
    if (on) {
        if (game == 8) node = mpCameraNode[CAM_PROPELLER][side];
        else if (game == 9 || game == 11) node = mpCameraNode[CAM_CHANCE][side];
        else if (game == 12) node = mpCameraNode[CAM_DOUBLEUP][side];
    }
    // A node that is no camera gives the viewport none.
    mpStationCamera[station] = kxCast<uCamera>(node);
    writeViews();
}

// ---- the manager ----

cQdUnitMainBgManager::cQdUnitMainBgManager(int32_t displayMode)
    : mDisplayMode(displayMode >= 0 && displayMode <= 2 ? displayMode : 0) {
    setDrawView(0);
    setBits(FLAG_DRAW, false);
}

void cQdUnitMainBgManager::start() {
    for (uint32_t s = 0; s < kStations; ++s) {
        // Tested per station, so a further start fills just the slots that are still empty.
        if (mpStationCamera[s]) continue;
        auto* cam = new uOrthoCamera;
        if (!cam) continue;
        // Stations 0 and 2 look from x = -115.5, stations 1 and 3 from 115.5. Position and target
        // differ in z alone, so each camera looks straight along that axis.
        const float x = s == 0 || s == 2 ? -kCameraX : kCameraX;
        cam->mCameraPos = {x, 52.0f, 1000.0f, 0.0f};
        cam->mTargetPos = {x, 52.0f, 0.0f, 0.0f};
        if (!add(cam, kSceneLine)) {
            delete cam;
            continue;
        }
        mpStationCamera[s] = cam;
        mpCurrentCamera[s] = cam;
    }
    // The condition creates the unit and adds it in one go; the body runs only when the unit
    // exists but could not be added. A null pointer then means that there is no such background,
    // and the code below works without it.
    if (!mpReelBg && (mpReelBg = new cQdUnitReelBg(mDisplayMode)) && !add(mpReelBg, kBgUnitLine)) {
        delete mpReelBg;
        mpReelBg = nullptr;
    }
    if (!mpFeverBg && (mpFeverBg = new cQdUnitFeverBg) && !add(mpFeverBg, kBgUnitLine)) {
        delete mpFeverBg;
        mpFeverBg = nullptr;
    }
    if (!mpChanceBg && (mpChanceBg = new cQdUnitChanceBg(mDisplayMode)) && !add(mpChanceBg, kBgUnitLine)) {
        delete mpChanceBg;
        mpChanceBg = nullptr;
    }
    mRno = 0;
}

void cQdUnitMainBgManager::move() {
    switch (mRno) {
    case 0:
        // A background that could not be created counts as ready, and in state 6 as hidden, so its
        // absence does not hold up the others.
        if ((mpReelBg && !mpReelBg->mReady) || (mpFeverBg && !mpFeverBg->mReady) ||
            (mpChanceBg && !mpChanceBg->mReady))
            return;
        mReady = 1;
        mRno = 4;
        return;
    case 4:
        // A request made while the backgrounds are loading is kept in the flag and takes effect
        // here, when all of them are able to answer it.
        if (mHideRequest) mRno = 5;
        return;
    case 5:
        // The request is only passed on here. Each background kills its schedules in its own move,
        // so state 6 has to wait for their mHidden flags before the units themselves are killed.
        if (mpReelBg) mpReelBg->mHideRequest = 1;
        if (mpFeverBg) mpFeverBg->mHideRequest = 1;
        if (mpChanceBg) mpChanceBg->mHideRequest = 1;
        mRno = 6;
        return;
    case 6:
        if ((mpReelBg && !mpReelBg->mHidden) || (mpFeverBg && !mpFeverBg->mHidden) ||
            (mpChanceBg && !mpChanceBg->mHidden))
            return;
        mHidden = 1;
        killBackgrounds();
        mRno = 7;
        return;
    default: return;
    }
}

void cQdUnitMainBgManager::killBackgrounds() {
    for (cUnit* bg : {static_cast<cUnit*>(mpReelBg), static_cast<cUnit*>(mpFeverBg), static_cast<cUnit*>(mpChanceBg)})
        if (bg) bg->kill();
    mpReelBg = nullptr;
    mpFeverBg = nullptr;
    mpChanceBg = nullptr;
    // mpCurrentCamera may hold one of the manager's own cameras or a camera node of the chance
    // background. Both are gone now, so it is cleared along with mpStationCamera.
    for (uint32_t s = 0; s < kStations; ++s) {
        if (mpStationCamera[s]) mpStationCamera[s]->kill();
        mpStationCamera[s] = nullptr;
        mpCurrentCamera[s] = nullptr;
    }
}

void cQdUnitMainBgManager::releaseAll() { killBackgrounds(); }

void cQdUnitMainBgManager::showStationReelBg(uint32_t station) {
    if (station >= kStations) return;
    // The two calls after this one turn the other backgrounds off for the station, which keeps it
    // at one background. Other stations keep their flags, though each call rewrites the views for
    // all four.
    if (mpReelBg) mpReelBg->setStationVisible(station, true);
    if (mpFeverBg) mpFeverBg->setStationVisible(station, false);
    if (mpChanceBg) mpChanceBg->setStationVisible(station, false, 0);
    // The chance background may have left one of its own cameras here, so the fixed one is put
    // back on each change to the reel or fever background.
    mpCurrentCamera[station] = mpStationCamera[station];
    if (cQdUnitScreenDraw* d = screenDraw()) d->setStationCamera(mpCurrentCamera[station], station);
}

void cQdUnitMainBgManager::showStationFeverBg(uint32_t station) {
    if (station >= kStations) return;
    if (mpReelBg) mpReelBg->setStationVisible(station, false);
    if (mpFeverBg) mpFeverBg->setStationVisible(station, true);
    if (mpChanceBg) mpChanceBg->setStationVisible(station, false, 0);
    mpCurrentCamera[station] = mpStationCamera[station];
    if (cQdUnitScreenDraw* d = screenDraw()) d->setStationCamera(mpCurrentCamera[station], station);
}

void cQdUnitMainBgManager::showStationChanceBg(uint32_t station, uint32_t game) {
    if (station >= kStations) return;
    if (mpReelBg) mpReelBg->setStationVisible(station, false);
    if (mpFeverBg) mpFeverBg->setStationVisible(station, false);
    // Must come before getStationCamera, because this call chooses the camera from the game.
    if (mpChanceBg) mpChanceBg->setStationVisible(station, true, game);
    mpCurrentCamera[station] = mpChanceBg ? mpChanceBg->getStationCamera(station) : nullptr;
    // For a game without a camera nothing is sent, and the screen draw is left with the camera it
    // was last given.
    if (mpCurrentCamera[station])
        if (cQdUnitScreenDraw* d = screenDraw()) d->setStationCamera(mpCurrentCamera[station], station);
}

void cQdUnitMainBgManager::hideStationBg(uint32_t station) {
    if (station >= kStations) return;
    // Only the manager's own record is cleared; the screen draw is not told. The picture goes
    // because the three backgrounds leave the station's views.
    mpCurrentCamera[station] = nullptr;
    if (mpReelBg) mpReelBg->setStationVisible(station, false);
    if (mpFeverBg) mpFeverBg->setStationVisible(station, false);
    if (mpChanceBg) mpChanceBg->setStationVisible(station, false, 0);
}

// ---- the JP-stock entry ----

void cQdUnitEffectJpStockEntry::start() {
    // Odd stations fly in from the right and even ones from the left, with x and its speed
    // mirrored. Vertical values are the same for both.
    const bool odd = (mStation & 1) != 0;
    mX = odd ? 205.0f : -205.0f;
    mVx = odd ? -4.0f : 4.0f;
    mY = 70.0f;
    mZ = 0.0f;
    mVy = -1.2f;
    mAx = -0.0f;
    mAy = -0.8f;
    if (mpEffect) return;
    // The effect takes the draw view this unit has now. A view set after start is not handed on,
    // so it has to be set before.
    uEffect* fx = cHvtSysUtility::newEffect(kEffectPath, getDrawView());
    if (!fx) return;
    if (!add(fx, mLine)) {
        delete fx;
        return;
    }
    mpEffect = fx;
    place();
}

void cQdUnitEffectJpStockEntry::place() {
    if (mpEffect) mpEffect->mPos = {mX, mY, mZ, 0.0f};
}

void cQdUnitEffectJpStockEntry::move() {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    const cQdUnitSatelliteManager* m = y && mStation >= 0 && mStation < 4 ? y->mpSatelliteManager[mStation] : nullptr;
    // While play is blocked the whole sequence stands still, timers included, and goes on from the
    // same state afterwards. A station outside 0 to 3 has no manager to ask and is never held.
    if (m && m->isPlayBlocked()) return;
    cQdUnitSound* snd = y ? y->mpSound : nullptr;
    switch (mState) {
    case STATE_SOUND:
        if (snd) snd->playStationSe(uint32_t(mStation), 1, 4);
        mTimer = 0.0f;
        mState = STATE_WAIT;
        return;
    case STATE_WAIT:
        // The timer was set to 0, so the wait ends in the first call that gets here, given a frame
        // time that is not negative. A longer wait would need a larger start value in STATE_SOUND.
        mTimer -= qdFrameSeconds();
        if (mTimer > 0.0f) return;
        if (snd) snd->playStationSe(uint32_t(mStation), 1, 5);
        mState = STATE_FLY;
        return;
    case STATE_FLY: {
        const float d = mDeltaTime;
        const bool odd = (mStation & 1) != 0;
        // Position moves first, then mAx and mAy grow, so the flight speeds up as it goes. For an
        // even station with mDeltaTime at 1, the first step goes from (-205, 70) to (-201, 68).
        // Step 19 ends at y = -2.2, and step 20 reaches x = -30, y = -8 and ends the flight.
        mX += (mVx + mAx) * d;
        mY += (mVy + mAy) * d;
        mAx += odd ? -0.5f * d : 0.5f * d;
        mAy -= 0.2f * d;
        place();
        if (mY > -5.0f) return;
        // The last step overshoots by an amount that depends on the frame time, so the effect is
        // set to a fixed landing point. In the example above it moves from (-30, -8) to (-22, -5).
        mY = -5.0f;
        mZ = 0.0f;
        mX = odd ? 22.0f : -22.0f;
        place();
        mTimer = 0.0f;
        mState = STATE_LANDED;
        return;
    }
    case STATE_LANDED:
        mTimer -= qdFrameSeconds();
        if (mTimer > 0.0f) return;
        // Raised once, as the state moves on in the same call. The effect lives until the
        // following move, which kills it in STATE_DONE.
        mDone = 1;
        mState = STATE_DONE;
        return;
    case STATE_DONE:
        if (mpEffect) mpEffect->kill();
        mpEffect = nullptr;
        return;
    default: return;
    }
}

// Makes mDone a short signal: it lasts from the landing until the next sync, and whoever waits for
// it must read it in between.
void cQdUnitEffectJpStockEntry::sync() { mDone = 0; }

void cQdUnitEffectJpStockEntry::kill() {
    cUnit::kill();
    // Covers a kill in the middle of the flight. After STATE_DONE the pointer is already null and
    // nothing is left to end.
    if (mpEffect) mpEffect->kill();
    mpEffect = nullptr;
}
