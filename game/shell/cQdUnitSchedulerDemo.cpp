#include "game/shell/cQdUnitSchedulerDemo.h"

#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/effect/uEffect.h"
#include "engine/light/uLight.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo00, cQdUnitSchedulerDemo)
KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo01, cQdUnitSchedulerDemo)
KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo02, cQdUnitSchedulerDemo)
KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo03, cQdUnitSchedulerDemo)
KX_IMPLEMENT_CLASS(cQdUnitSchedulerDemo04, cQdUnitSchedulerDemo)

namespace {

const char* const kNone[] = {nullptr};

// ---- demo 00 ----
const char* const k00Lights[] = {"Infinite01G0", "Infinite02G1", "Infinite01G11", "Infinite02G11", nullptr};
const char* const k00Hemi[] = {"HemiSphereLight", nullptr};
const char* const k00ModelEx[] = {"demo00_bg", "demo00_renzil", "eff_key{00-04}", nullptr};
const char* const k00Models[] = {"demo00_panel{00-15}", nullptr};
const char* const k00Effects[] = {"eff_hit",       "eff_n_smo",      "eff_drx_smo",    "eff_getkey00",
                                  "eff_getkey01",  "eff_getcoin00",  "eff_getcoin01",  nullptr};
// ---- demo 01 ----
const char* const k01Lights[] = {"Infinite02G12", "Infinite01G0", "Infinite02G1", "Infinite01G11", "Infinite02G11",
                                 nullptr};
const char* const k01Hemi[] = {"HemiSphere01G12", nullptr};
const char* const k01Models[] = {"coin{000-059}", "demo01_bg00", "demo01_bg01", "demo01_tsuta",
                                 "demo01_kumo",   "demo01_renzil", nullptr};
const char* const k01Effects[] = {"kumo_eff", "jump_eff", "coin_eff{00-48}", nullptr};
// ---- demo 02 ----
const char* const k02Lights[] = {"bg_chance00_light", "Infiniteballoon1", "Infinite01G0", "Infinite02G1", nullptr};
const char* const k02ModelEx[] = {"demo02_renzil", "demo02_guide", nullptr};
const char* const k02Models[] = {"obj_wall",  "obj_floor", "obj_rail",  "bareru",    "base",      "gear",
                                 "balloon00", "balloon02", "balloon04", "balloon06", "balloon08", nullptr};
const char* const k02Effects[] = {"demo02_eff00", "demo02_eff01",       "demo02_eff03", "demo02_eff04",
                                  "demo02_eff05", "demo02_hit{00-04}", nullptr};
// ---- demo 03 ----
const char* const k03Lights[] = {"Infinite01G0", "Infinite02G1", "infi_lgt01", "infi_lgt02", nullptr};
const char* const k03Models[] = {"st01",   "st01_hata_root", "flower",         "fluit{00-05}", "drx00",
                                 "drx01",  "drx02",          "demo03_renzil",  "dmo03_roulette", "demo0_zorpa",
                                 "asiba",  "dokan",          nullptr};
const char* const k03Effects[] = {"smk00",  "smk01",      "fluit00",    "fluit01",
                                  "fluit02", "mark_drx00", "mark_drx01", "mark_drx02", nullptr};
// ---- demo 04 ----
const char* const k04Lights[] = {"Infinite01G0", "Infinite02G1", "Infinite01G11", "Infinite02G11", nullptr};
const char* const k04Models[] = {"st01", "st01_hata_root", "flower", "coin{00-19}", "demo04_dokan", "demo04_renzil",
                                 "block_pow", nullptr};
const char* const k04Effects[] = {
    "play00",   "play01",   "cent_kumo_down", "kumo_b00", "kumo_b01", "kumo_c00", "cent_kumo_up", "kumo_b02",
    "kumo_b03", "kumo_c01", "kumo00",         "kumo01",   "kumo_c02", "kumo_c03", "kumo_b04",     "kumo_b05",
    "kumo02",   "kumo03",   "kumo_b06",       "kumo_b07", "kumo_c04", "kumo_c05", "kumo04",       "kumo05",
    "kumo_b08", "kumo_b09", "kumo_c06",       "kumo_c07", "kumo06",   "kumo07",   "kumo_b10",     "kumo_b11",
    "kumo_c08", "kumo_c09", "kumo08",         "kumo09",   "kumo_b12", "kumo_b13", "kumo_c10",     "kumo_c11",
    "kumo10",   "kumo11",   "kumo_c12",       "kumo_c13", "kumo12",   "kumo13",   "kumo_b14",     "kumo_b15",
    "kumo_c14", "kumo_c15", nullptr};

const KxDTI* const kClasses[5] = {&uInfiniteLight::DTI, &uHemiSphereLight::DTI, &cUnitModelEx::DTI, &uModel::DTI,
                                  &uEffect::DTI};

cQdUnitSubAreaBase* currentSubArea(int32_t station) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    const cQdUnitSatelliteManager* m = y && station >= 0 && station < 4 ? y->mpSatelliteManager[station] : nullptr;
    return m ? kxCast<cQdUnitSubAreaBase>(m->getCurrentSubArea()) : nullptr;
}

bool blocked(int32_t station) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    const cQdUnitSatelliteManager* m = y && station >= 0 && station < 4 ? y->mpSatelliteManager[station] : nullptr;
    return m && m->isPlayBlocked();
}

} // namespace

const cQdUnitSchedulerDemo::Table cQdUnitSchedulerDemo00::kTable = {
    "QD/demo/sch/demo00/demo00_all", "OrthoCamera", 688, {k00Lights, k00Hemi, k00ModelEx, k00Models, k00Effects}};
const cQdUnitSchedulerDemo::Table cQdUnitSchedulerDemo01::kTable = {
    "QD/demo/sch/demo01/demo01_all", "OrthoCamera", 398, {k01Lights, k01Hemi, kNone, k01Models, k01Effects}};
const cQdUnitSchedulerDemo::Table cQdUnitSchedulerDemo02::kTable = {
    "QD/demo/sch/demo02/demo02_all", "cam_chance_intro", 388, {k02Lights, kNone, k02ModelEx, k02Models, k02Effects}};
const cQdUnitSchedulerDemo::Table cQdUnitSchedulerDemo03::kTable = {
    "QD/demo/sch/demo03/demo3_all", "cam_l", 468, {k03Lights, kNone, kNone, k03Models, k03Effects}};
const cQdUnitSchedulerDemo::Table cQdUnitSchedulerDemo04::kTable = {
    "QD/demo/sch/demo04/sch/demo04_all", "cam_l", 298, {k04Lights, kNone, kNone, k04Models, k04Effects}};

void forEachDemoName(const char* const* names, void (*fn)(const char* name, void* ctx), void* ctx) {
    char buf[64];
    for (; names && *names; ++names) {
        const char* n = *names;
        const char* open = std::strchr(n, '{');
        if (!open) {
            fn(n, ctx);
            continue;
        }
        const char* dash = std::strchr(open, '-');
        const int width = int(dash - open - 1);
        const int first = std::atoi(open + 1), last = std::atoi(dash + 1);
        for (int i = first; i <= last; ++i) {
            std::snprintf(buf, sizeof buf, "%.*s%0*d", int(open - n), n, width, i);
            fn(buf, ctx);
        }
    }
}

cQdUnitSchedulerDemo* cQdUnitSchedulerDemo::create(int32_t attractKind, int32_t station) {
    cQdUnitSchedulerDemo* d = nullptr;
    switch (attractKind) {
    case 6: d = new cQdUnitSchedulerDemo01; break;
    case 7: d = new cQdUnitSchedulerDemo02; break;
    case 8: d = new cQdUnitSchedulerDemo03; break;
    case 9: d = new cQdUnitSchedulerDemo04; break;
    default: d = new cQdUnitSchedulerDemo00; break;
    }
    if (d) d->mStation = station;
    return d;
}

cQdUnitSchedulerDemo::~cQdUnitSchedulerDemo() = default;

void cQdUnitSchedulerDemo::start() {
    const Table* t = table();
    if (!t || mpPlayer) return;
    auto* schedule = static_cast<rScheduler*>(cHvtSysUtility::loadResource(t->path, &rScheduler::DTI));
    uScheduler* player = uScheduler::allocate();
    if (!player) {
        if (schedule) schedule->release();
        return;
    }
    player->setScheduler(schedule);
    if (schedule) schedule->release();
    cQdUnitSubAreaBase* sub = currentSubArea(mStation);
    if (!sub || !sub->addUnit(player, kPlayerLine))
        if (sUnit* units = IUnit()) units->addUnit(kPlayerLine, player, nullptr);
    player->setFlagBit14(false);
    player->setPause(true);
    player->mLoop = false;
    mpPlayer = player;
}

void cQdUnitSchedulerDemo::findUnits(const Table& t) {
    struct Ctx {
        uScheduler* player;
        const KxDTI* type;
        uint32_t view;
    };
    Ctx ctx{mpPlayer, nullptr, stationBitMask(mStation)};
    for (uint32_t k = 0; k < 5; ++k) {
        ctx.type = kClasses[k];
        forEachDemoName(
            t.names[k],
            [](const char* name, void* p) {
                auto* c = static_cast<Ctx*>(p);
                const int32_t i = c->player->findUnit(c->type, name);
                if (cUnit* u = i >= 0 ? c->player->getUnit(uint32_t(i)) : nullptr) u->setDrawView(c->view);
            },
            &ctx);
    }
    const int32_t i = mpPlayer->findUnit(&uOrthoCamera::DTI, t.camera);
    if (cUnit* cam = i >= 0 ? mpPlayer->getUnit(uint32_t(i)) : nullptr) {
        cam->setDrawView(ctx.view);
        cQdSysSystem* y = cQdSysSystem::getInstance();
        if (y && y->mpScreenDraw) y->mpScreenDraw->setStationCamera(static_cast<uCamera*>(cam), uint32_t(mStation));
    }
}

void cQdUnitSchedulerDemo::move() {
    const Table* t = table();
    if (t && mpPlayer) {
        switch (mStep) {
        case STEP_START:
            if (cQdAreaMain* main = cQdAreaMain::getCurrent(); main && main->mpBgManager)
                main->mpBgManager->hideStationBg(mStation);
            mStep = STEP_SET_UP;
            break;
        case STEP_SET_UP:
            findUnits(*t);
            mpPlayer->setFlagBit14(true);
            mpPlayer->setPause(false);
            mStep = STEP_PLAYING;
            break;
        case STEP_PLAYING:
            if (int64_t(std::trunc(mpPlayer->mFrame)) + 2 >= int64_t(t->endFrame) + 2) {
                mFinished = 1;
                mStep = STEP_FINISHED;
            }
            break;
        default: break;
        }
    }
    // The schedule holds while play at the station is blocked; before it
    // plays it stands at frame 0.
    if (mpPlayer && mStep >= STEP_PLAYING) mpPlayer->setPause(blocked(mStation));
}

void cQdUnitSchedulerDemo::kill() {
    cUnit::kill();
    if (mpPlayer) mpPlayer->kill();
    mpPlayer = nullptr;
}
