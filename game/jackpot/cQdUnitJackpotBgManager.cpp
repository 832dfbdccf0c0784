/*
 * Builds the backgrounds of the jackpot lottery and switches each station's view between them. The
 * manager creates a left, a right and a stage background and one camera per station. A background
 * starts its schedule players, then collects their lights, models and camera by name, one table
 * entry per step, before it raises mReady. attachStation() and switchStationToStage() then choose
 * what a station sees by moving its view bit and handing a camera to the screen drawing. To shut
 * down, the manager passes mReleaseRequest on, waits for the backgrounds to report mReleased and
 * kills them and its cameras.
 */
#include "game/jackpot/cQdUnitJackpotBgManager.h"

#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/light/uLight.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaBase.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdio>
#include <cstring>

KX_IMPLEMENT_ABSTRACT(QdJpBackground, cUnit)
KX_IMPLEMENT_ABSTRACT_RECORD(cQdUnitJpLotBg, QdJpBackground)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotLeftBg, cQdUnitJpLotBg)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotRightBg, cQdUnitJpLotBg)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpStgBg, QdJpBackground)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJackpotBgManager, cUnit)

namespace {

constexpr uint32_t kPlayerLine = 11;

// False means that the unit is null, that there is no running area or unit system, or that one of
// the two lists refused it. The callers in this file then delete the unit themselves.
bool addToArea(cUnit* u, uint32_t line) {
    cQdAreaBase* a = nQdParty::runningArea();
    sUnit* units = IUnit();
    return u && a && units && a->appendUnitLocked(&a->mTrackedUnits, u) && units->addUnit(line, u, nullptr);
}

// Combines the bits of the stations marked as shown; with none marked the result is 0.
uint32_t viewOf(const uint8_t* shown) {
    uint32_t bits = 0;
    for (uint32_t s = 0; s < 4; ++s)
        if (shown[s]) bits |= stationBitMask(int32_t(s));
    return bits;
}


} // namespace

// ---- a background ----

uScheduler* qdJpLoadSchedule(const char* path, bool loop) {
    // Null is returned only when no player could be allocated. If the schedule file fails to load,
    // the player comes back without a schedule, and QdJpBackground::move() recognises this through
    // getScheduler().
    uScheduler* u = uScheduler::allocate();
    if (!u) return nullptr;
    auto* schedule = static_cast<rScheduler*>(cHvtSysUtility::loadResource(path, &rScheduler::DTI));
    if (!schedule)
        if (cQdSysSystem* y = nQdMainArea::sys()) y->logOnce(path, path);
    u->setScheduler(schedule);
    if (schedule) schedule->release();
    u->setPause(false);
    u->mLoop = loop;
    return u;
}

void QdJpBackground::play(uint32_t index, const char* path, bool loop, bool hidden) {
    uScheduler* u = qdJpLoadSchedule(path, loop);
    if (!u) return;
    if (!addToArea(u, kPlayerLine)) {
        delete u;
        return;
    }
    // A hidden player still runs, so its units can be collected before onReady() reveals it.
    if (hidden) u->setFlagBit14(false);
    mpPlayer[index] = u;
}

// One entry a move; an entry waits until its schedule gives the unit. A
// schedule that could not be loaded has nothing to give: its entries
// count as looked up, so the area never waits on a missing file.
void QdJpBackground::move() {
    // mStep is the index into the table and also into mpFound. A table of 26 entries therefore
    // needs at least 26 moves before the background is ready.
    uint32_t count = 0;
    const Entry* t = table(&count);
    if (mStep < int32_t(count)) {
        const Entry& e = t[mStep];
        const uScheduler* p = mpPlayer[e.schedule];
        if (!p || !p->getScheduler()) {
            ++mStep;
        } else {
            const int32_t i = p->findUnit(e.type, e.name);
            cUnit* u = i >= 0 ? p->getUnit(uint32_t(i)) : nullptr;
            // The schedule has not produced this unit yet; mStep stays, and the same entry is
            // tried again on the next move.
            if (!u) return;
            // Gives the unit the view the background has now, so a station switched on during the
            // search is not lost for units found later.
            u->setDrawView(getDrawView());
            // The camera is kept apart and its mpFound slot stays as it was, because
            // setStationView() changes the camera's view only when mViewCamera is set.
            if (e.type == &uOrthoCamera::DTI) mpCamera = static_cast<uOrthoCamera*>(u);
            else mpFound[mStep] = u;
            ++mStep;
        }
        if (mStep == int32_t(count)) {
            onReady();
            mReady = 1;
        }
        return;
    }
    // A release request has to wait until the table is finished. The extra increment takes mStep
    // past the count, so the players are released once.
    if (mStep == int32_t(count) && mReleaseRequest) {
        for (uScheduler*& p : mpPlayer) killAndClear(p);
        mReleased = 1;
        ++mStep;
    }
}

void QdJpBackground::kill() {
    for (uScheduler*& p : mpPlayer) killAndClear(p);
    cUnit::kill();
}

void QdJpBackground::setStationView(int32_t station, bool on) {
    // Several stations can share one background, so each has its own flag and the bits are rebuilt
    // from all four. With stations 0 and 2 on, switching 0 off leaves the bit of 2. A station
    // outside 0 to 3 changes no flag.
    if (station >= 0 && station < 4) mShown[station] = on ? 1 : 0;
    const uint32_t bits = viewOf(mShown);
    setDrawView(bits);
    for (cUnit* u : mpFound)
        if (u) u->setDrawView(bits);
    if (mViewCamera && mpCamera) mpCamera->setDrawView(bits);
}

void cQdUnitJpLotBg::start() {
    // View 0 keeps the background off the stations until attachStation() turns one on.
    setDrawView(0);
    play(0, getScheduleResource(), true, false);
    mStep = 0;
}

const QdJpBackground::Entry* cQdUnitJpLotBg::table(uint32_t* count) const {
    static const Entry kTable[] = {
        {&uInfiniteLight::DTI, "Infinite01G3", 0}, {&uPointLight::DTI, "Point01G3", 0},
        {&uPointLight::DTI, "Point02G3", 0},       {&uPointLight::DTI, "Point03G3", 0},
        {&uPointLight::DTI, "Point04G3", 0},       {&uPointLight::DTI, "Point05G3", 0},
        {&uInfiniteLight::DTI, "Infinite01G4", 0}, {&uInfiniteLight::DTI, "Infinite02G4", 0},
        {&uPointLight::DTI, "Point01G4", 0},       {&uInfiniteLight::DTI, "Infinite01G5", 0},
        {&uInfiniteLight::DTI, "Infinite02G5", 0}, {&uInfiniteLight::DTI, "Infinite03G5", 0},
        {&uInfiniteLight::DTI, "Infinite01G6", 0}, {&uInfiniteLight::DTI, "Infinite02G6", 0},
        {&uPointLight::DTI, "Point01G6", 0},       {&uPointLight::DTI, "Point01G7", 0},
        {&uInfiniteLight::DTI, "Infinite01G8", 0}, {&uInfiniteLight::DTI, "Infinite02G8", 0},
        {&uInfiniteLight::DTI, "Infinite03G8", 0}, {&uModel::DTI, "bg_lot00", 0},
        {&uModel::DTI, "bg_lot00b", 0},            {&uModel::DTI, "bg_lot00c", 0},
        {&uModel::DTI, "bg_lot00d", 0},            {&uModel::DTI, "bg_lot00e", 0},
        {&uModel::DTI, "bg_lot00f", 0},            {&uOrthoCamera::DTI, "cam_l", 0},
    };
    *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}

void cQdUnitJpStgBg::start() {
    setDrawView(0);
    // Both players start hidden and without looping. Entries name their player by index: 0 for the
    // models, the camera and most lights, 1 for the two lights at the end of the list.
    play(0, "QD/jp/sch/bg/bg_stg01/bg_stg00_all", false, true);
    play(1, "QD/p_stg/sch/play_lgt_stg", false, true);
    mStep = 0;
}

const QdJpBackground::Entry* cQdUnitJpStgBg::table(uint32_t* count) const {
    static const Entry kTable[] = {
        {&uModel::DTI, "bg_stg00", 0},              {&uModel::DTI, "bg_stg00b", 0},
        {&uModel::DTI, "bg_stg00c", 0},             {&uModel::DTI, "bg_stg00d", 0},
        {&uModel::DTI, "bg_stg00e", 0},             {&uModel::DTI, "bg_stg00f", 0},
        {&uInfiniteLight::DTI, "Infinite01G01", 0}, {&uInfiniteLight::DTI, "Infinite01G02", 0},
        {&uInfiniteLight::DTI, "Infinite01G03", 0}, {&uInfiniteLight::DTI, "Infinite02G03", 0},
        {&uInfiniteLight::DTI, "Infinite02G04", 0}, {&uInfiniteLight::DTI, "Infinite_stg00", 1},
        {&uInfiniteLight::DTI, "Infinite_stg01", 1}, {&uOrthoCamera::DTI, "cam", 0},
    };
    *count = sizeof kTable / sizeof kTable[0];
    return kTable;
}

void cQdUnitJpStgBg::onReady() {
    // Runs when the last entry has been dealt with, so the stage appears complete instead of piece
    // by piece.
    for (uScheduler* p : mpPlayer)
        if (p) p->setFlagBit14(true);
}

// ---- the manager ----

cQdUnitJackpotBgManager::cQdUnitJackpotBgManager() {
    setBits(FLAG_DRAW, false);
    setDrawView(0);
}

uOrthoCamera* cQdUnitJackpotBgManager::makeBgCamera(int32_t station) {
    uOrthoCamera* c = new uOrthoCamera;
    if (!c) return nullptr;
    const uint8_t* r = cQdAreaBase::getAreaRecord();
    // Area record code 2 lowers the camera by 20 units. Position and target share this height, so
    // the view is level along the z axis.
    const float h = r && getAreaRecordCode(r) == 2 ? 125.0f : 145.0f;
    if (station >= 0 && station < 4) {
        c->mCameraPos = {0.0f, h, 3000.0f, 0.0f};
        c->mTargetPos = {0.0f, h, 0.0f, 0.0f};
    }
    c->mFarPlane = 4000000.0f;
    c->mNearPlane = 16.0f;
    c->mViewHeight = 250.0f;
    c->mScale = 1.0f;
    return c;
}

void cQdUnitJackpotBgManager::start() {
    for (int32_t s = 0; s < 4; ++s) {
        uOrthoCamera* c = makeBgCamera(s);
        // A camera that cannot join the area is dropped, and its slot becomes null;
        // switchStationToStage() then leaves that station's camera as it is.
        if (c && !addToArea(c, 11)) {
            delete c;
            c = nullptr;
        }
        mpCamera[s] = c;
    }
    mpLeft = new cQdUnitJpLotLeftBg;
    mpRight = new cQdUnitJpLotRightBg;
    mpStage = new cQdUnitJpStgBg;
    cUnit* const all[3] = {mpLeft, mpRight, mpStage};
    for (cUnit* u : all)
        if (u && !addToArea(u, 10)) {
            // The matching member is cleared before the delete, so that move() and the switching
            // methods find null and not a dead pointer.
            if (u == mpLeft) mpLeft = nullptr;
            if (u == mpRight) mpRight = nullptr;
            if (u == mpStage) mpStage = nullptr;
            delete u;
        }
    mStep = 0;
}

// A background that could not be made counts as ready and released.
void cQdUnitJackpotBgManager::move() {
    auto ready = [](const QdJpBackground* b) { return !b || b->mReady; };
    auto released = [](const QdJpBackground* b) { return !b || b->mReleased; };
    switch (mStep) {
    case 0:
        // All three must be ready before the manager reports it. A release request made earlier is
        // not lost; step 4 picks it up.
        if (ready(mpLeft) && ready(mpRight) && ready(mpStage)) {
            mReady = 1;
            mStep = 4;
        }
        break;
    case 4:
        if (mReleaseRequest) mStep = 5;
        break;
    case 5:
        for (QdJpBackground* b : {static_cast<QdJpBackground*>(mpLeft), static_cast<QdJpBackground*>(mpRight),
                                  static_cast<QdJpBackground*>(mpStage)})
            if (b) b->mReleaseRequest = 1;
        mStep = 6;
        break;
    case 6:
        if (!released(mpLeft) || !released(mpRight) || !released(mpStage)) break;
        mReleased = 1;
        destroyAll();
        mStep = 7;
        break;
    default: break;
    }
}

void cQdUnitJackpotBgManager::destroyAll() {
    killAndClear(mpLeft);
    killAndClear(mpRight);
    killAndClear(mpStage);
    for (uOrthoCamera*& c : mpCamera) killAndClear(c);
}

void cQdUnitJackpotBgManager::attachStation(int32_t station) {
    // Odd stations use the right background, even ones the left, and stations on the same side
    // share its camera. That camera is null until the background has found it, so attach stations
    // after mReady; earlier calls set the view but no camera.
    cQdUnitJpLotBg* bg = (uint32_t(station) & 1) ? mpRight : mpLeft;
    cQdSysSystem* y = nQdMainArea::sys();
    if (y && y->mpScreenDraw && bg && bg->mpCamera && station >= 0 && station < 4)
        y->mpScreenDraw->setStationCamera(bg->mpCamera, uint32_t(station));
    if (bg) bg->setStationView(station, true);
    if (mpStage) mpStage->setStationView(station, false);
}

void cQdUnitJackpotBgManager::switchStationToStage(int32_t station) {
    if (!mpStage) return;
    uOrthoCamera* c = station >= 0 && station < 4 ? mpCamera[station] : nullptr;
    if (c) {
        // Each station has its own camera here, limited to that station's view bit.
        c->setDrawView(stationBitMask(station));
        cQdSysSystem* y = nQdMainArea::sys();
        if (y && y->mpScreenDraw) y->mpScreenDraw->setStationCamera(c, uint32_t(station));
    }
    // Both sides are switched off without asking which one the station used; clearing a flag that
    // is already clear does no harm.
    if (mpLeft) mpLeft->setStationView(station, false);
    if (mpRight) mpRight->setStationView(station, false);
    mpStage->setStationView(station, true);
}
