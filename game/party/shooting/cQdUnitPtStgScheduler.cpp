/*
 * Lends flash players to models: a few shared by bombs and one for a single enemy. start creates
 * them paused, move drops dead ones and gives the rest the field's pause, and sync looks up each
 * player's material control again. Assigning points the slot's control at the model and rewinds
 * the player, so it relies on the control the last sync found. Releasing clears the slot for the
 * next borrower.
 */
#include "game/party/shooting/cQdUnitPtStgScheduler.h"

#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/model/uBaseModel.h"
#include "engine/model/uMaterialControl.h"
#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtStgScheduler, cUnit)

namespace {

// A paused, non-looping player of the schedule, tracked on line 13; a
// missing schedule is logged once and its players flash nothing.
uScheduler* flashPlayer(cQdUnitSubAreaPtStg* sub, rScheduler* schedule, uint32_t view) {
    uScheduler* u = uScheduler::allocate();
    if (!u) return nullptr;
    u->setScheduler(schedule);
    u->setDrawView(view);
    u->setFlagBit14(false);
    u->setPause(true);
    u->mLoop = false;
    return nQdPtStg::addTo(sub, u, cQdUnitSubAreaPtStg::kFlashLine);
}

rScheduler* loadSchedule(const char* path) {
    auto* s = static_cast<rScheduler*>(cHvtSysUtility::loadResource(path, &rScheduler::DTI));
    if (!s)
        if (cQdSysSystem* y = cQdSysSystem::getInstance()) y->logOnce(path, path);
    return s;
}

} // namespace

void cQdUnitPtStgScheduler::start() {
    mViewMask = stationBitMask(mStation);
    cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    rScheduler* bomb = loadSchedule("QD/cmn/mod/enm/fuzebo/dam_mat");
    for (Slot& s : mBomb) s.player = flashPlayer(sub, bomb, mViewMask);
    // The load's own reference is given up only after the loop has handed the schedule to each
    // bomb player.
    if (bomb) bomb->release();
    rScheduler* enemy = loadSchedule("QD/cmn/sch/enm/dam_mat_enm");
    mEnemy.player = flashPlayer(sub, enemy, mViewMask);
    if (enemy) enemy->release();
}

void cQdUnitPtStgScheduler::move() {
    const bool pause = nQdPtStg::paused(nQdPtStg::subArea(mStation));
    for (Slot* s : {&mBomb[0], &mBomb[1], &mBomb[2], &mBomb[3], &mEnemy}) {
        nQdParty::forgetDead(s->player);
        if (s->player) s->player->setPause(pause);
    }
}

// A dead player clears the control and found, but the model stays, so the slot counts as taken
// until releaseFlash.
void cQdUnitPtStgScheduler::resolve(Slot& s) {
    nQdParty::forgetDead(s.player);
    if (!s.player) {
        s.control = nullptr;
        s.found = 0;
        return;
    }
    const int32_t i = s.player->findUnit(&uMaterialControl::DTI, "MaterialControl");
    s.control = i >= 0 ? kxCast<uMaterialControl>(s.player->getUnit(uint32_t(i))) : nullptr;
    s.found = s.control ? 1 : 0;
}

void cQdUnitPtStgScheduler::sync() {
    for (Slot& s : mBomb) resolve(s);
    resolve(mEnemy);
}

// A slot without a control still records the model, which keeps a second borrower out.
void cQdUnitPtStgScheduler::give(Slot& s, uBaseModel* model) {
    s.model = model;
    if (s.control) {
        s.control->setDrawView(mViewMask);
        s.control->mpTarget = model;
    }
    if (!s.player) return;
    s.player->setFlagBit14(true);
    s.player->setPause(false);
    if (s.player->getScheduler()) s.player->mFrame = 0.0f;
}

void cQdUnitPtStgScheduler::assignFlash(uBaseModel* model) {
    if (!model || isFlashAssigned(model)) return;
    // The first free slot wins. With every slot taken the model goes without a flash, and nothing
    // is queued for later.
    for (Slot& s : mBomb)
        if (!s.model) return give(s, model);
}

void cQdUnitPtStgScheduler::releaseFlash(uBaseModel* model) {
    for (Slot* s : {&mBomb[0], &mBomb[1], &mBomb[2], &mBomb[3], &mEnemy}) {
        // Free slots hold a null model, so a null argument has to be turned away before the
        // comparison.
        if (!model || s->model != model) continue;
        s->model = nullptr;
        if (s->control) s->control->mpTarget = nullptr;
        if (s->player && nQdParty::alive(s->player)) {
            s->player->setFlagBit14(false);
            s->player->setPause(true);
        }
    }
}

bool cQdUnitPtStgScheduler::isFlashAssigned(const uBaseModel* model) const {
    for (const Slot& s : mBomb)
        if (model && s.model == model) return true;
    return false;
}

void cQdUnitPtStgScheduler::assignEnemyFlash(uBaseModel* model) {
    // Unlike the bomb slots, this one is lent only after a sync has found its control.
    if (mEnemy.found && mEnemy.player && !mEnemy.model) give(mEnemy, model);
}

// The slots are emptied as well, so that no pointer to a player, control or model outlives the
// unit here.
void cQdUnitPtStgScheduler::kill() {
    cUnit::kill();
    for (Slot* s : {&mBomb[0], &mBomb[1], &mBomb[2], &mBomb[3], &mEnemy}) {
        nQdParty::killAndClear(s->player);
        s->control = nullptr;
        s->model = nullptr;
    }
}
