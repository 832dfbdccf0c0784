/*
 * Builds the pieces of a party game's background and hands them to the running area and the unit
 * system. Creators load a resource, set the unit up and pass it to addTracked, which may delete
 * it, so only the returned pointer may be kept. Pieces inside a schedule are not there at once, so
 * findNamed is called again frame after frame until it succeeds. Missing content is logged and
 * does not stop the caller.
 */
#include "game/party/QdPartyScene.h"

#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdAreaBase.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdio>
#include <cstring>

namespace nQdPartyScene {

namespace {

// One line a run for a piece the pack lacks; the key is the constant text.
void noteMissing(const char* key, const char* what) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    if (!y || !key) return;
    char text[hvtlog::kTextSize + 1];
    const char* word = " なし";
    // The suffix is dropped when it would not fit, so the name keeps the room; snprintf cuts a
    // name that is too long by itself.
    if (std::strlen(what) + std::strlen(word) > hvtlog::kTextSize) word = "";
    std::snprintf(text, sizeof text, "%s%s", what, word);
    y->logOnce(key, text);
}

} // namespace

// Takes ownership: after a failure the unit passed in is gone. The area's list is tried before the
// line, so a unit the area refuses is never added to a line. Without a running area the unit is
// added untracked.
cUnit* addTracked(cUnit* unit, uint32_t line) {
    if (!unit) return nullptr;
    cQdAreaBase* area = nQdParty::runningArea();
    sUnit* units = IUnit();
    if (!units || (area && !area->appendUnitLocked(&area->mTrackedUnits, unit)) || !units->addUnit(line, unit, nullptr)) {
        delete unit;
        return nullptr;
    }
    return unit;
}

uScheduler* newSchedule(const char* path) {
    uScheduler* u = uScheduler::allocate();
    if (!u) return nullptr;
    auto* schedule = static_cast<rScheduler*>(cHvtSysUtility::loadResource(path, &rScheduler::DTI));
    if (!schedule) noteMissing(path, path);
    u->setScheduler(schedule);
    if (schedule) schedule->release();
    u->setPause(false);
    u->mLoop = false;
    // The player may have been deleted here, hence the new assignment and the second null test.
    u = static_cast<uScheduler*>(addTracked(u, 11));
    if (u) u->setFlagBit14(false);
    return u;
}

// Counts misses in a row through searches: with a grace of 30, misses 1 to 30 are silent and the
// 31st logs. A hit sets the count back to 0, so one counter can serve several names searched in
// turn. Without a counter the first miss logs.
cUnit* findNamed(uScheduler* schedule, const KxDTI* type, const char* name, uint32_t* searches) {
    const int32_t i = schedule ? schedule->findUnit(type, name) : -1;
    cUnit* u = i >= 0 ? schedule->getUnit(uint32_t(i)) : nullptr;
    if (u) {
        if (searches) *searches = 0;
    } else if (!searches || ++*searches > kSearchGrace) {
        noteMissing(name, name);
    }
    return u;
}

uOrthoCamera* newCamera(float x, float y, float z, float viewHeight, float scale) {
    auto* c = new uOrthoCamera;
    if (!c) return nullptr;
    c->mCameraPos = {x, y, z, 0.0f};
    c->mTargetPos = {x, y, 0.0f, 0.0f};
    c->mFarPlane = 4000000.0f;
    c->mNearPlane = 16.0f;
    c->mViewHeight = viewHeight;
    c->mScale = scale;
    return c;
}

uModel* newModel(const char* path, float x, float y, float z) {
    auto* m = new uModel;
    if (!m) return nullptr;
    cResource* r = cHvtSysUtility::loadResource(path, &rModel::DTI);
    if (rModel* model = kxCast<rModel>(r)) m->setModel(model);
    else noteMissing(path, path);
    // Released whether or not the cast succeeded, since a resource of another class was loaded all
    // the same.
    if (r) r->release();
    m->mPos = {x, y, z, 0.0f};
    m->setDrawView(0);
    return static_cast<uModel*>(addTracked(m, 10));
}

void assignCamera(uOrthoCamera* camera, int32_t station) {
    if (!camera || station < 0 || station > 3) return;
    camera->setDrawView(stationBitMask(station));
    cQdSysSystem* y = cQdSysSystem::getInstance();
    if (y && y->mpScreenDraw) y->mpScreenDraw->setStationCamera(camera, uint32_t(station));
}

// A station counts only when it is both shown and in the mask: with stations 0 and 2 shown and a
// mask of 0xC, only station 2's view bits come back.
uint32_t stationViews(const uint8_t* shown, uint32_t mask) {
    uint32_t v = 0;
    for (int32_t s = 0; s < 4; ++s)
        if (shown[s] && (mask >> s & 1)) v |= stationBitMask(s);
    return v;
}

} // namespace nQdPartyScene
