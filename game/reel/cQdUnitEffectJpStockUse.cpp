/*
 * Plays the timed flight of one station's effect when the jackpot stock is used. start() creates
 * the effect and hands it to the station's sub-area, and move() then steps through two waits, a
 * launch, a second sound and a curved flight. The first wait also ends the pending stock event, so
 * the steps have an effect beyond the display.
 */
#include "game/reel/cQdUnitEffectJpStockUse.h"

#include "engine/app/sMain.h"
#include "engine/effect/unit/uEffect.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/QdEventArea.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS(cQdUnitEffectJpStockUse, cUnit)

using namespace nQdMainArea;

namespace {
float frameRate() {
    const sMain* m = IMain();
    return m && m->mFps > 0.0f ? m->mFps : 30.0f;
}
// Measured in frames, so dividing by frameRate() gives seconds: 1 frame at 30 fps takes 1/30 off a
// timer.
float deltaTime() {
    const sMain* m = IMain();
    return m ? m->mDeltaTime : 1.0f;
}
} // namespace

void cQdUnitEffectJpStockUse::createPropertyList(KxPropertyList* list) { cUnit::createPropertyList(list); }

void cQdUnitEffectJpStockUse::start() {
    m_iMoveLine = 21 + m_iStation;
    m_vPos[0] = 0.0f, m_vPos[1] = -100.0f, m_vPos[2] = 0.0f;
    m_iStep = 0;
    // Without its list the flight keeps its timing, with nothing to show.
    uEffect* fx = cHvtSysUtility::newEffect(kEffectList, getDrawView());
    if (!fx) return;
    fx->mPos = {m_vPos[0], m_vPos[1], m_vPos[2], 0.0f};
    cQdUnitSubAreaBase* sub = cQdUnitSubAreaReel::stationSubArea(m_iStation);
    // If the sub-area does not take the effect, it is deleted here and m_pEffect is not set to it.
    if (!sub || !sub->addOwnedUnit(fx, uint32_t(m_iMoveLine))) {
        delete fx;
        return;
    }
    m_pEffect = fx;
}

void cQdUnitEffectJpStockUse::move() {
    // A blocked station freezes timers and flight alike; they resume where they stopped.
    if (cQdUnitSubAreaReel::isStationBlocked(m_iStation)) return;
    const float dt = deltaTime();
    const bool right = m_iStation == 1 || m_iStation == 3;
    auto place = [&] {
        if (m_pEffect) m_pEffect->mPos = {m_vPos[0], m_vPos[1], m_vPos[2], 0.0f};
    };
    auto se = [&](int32_t request) {
        if (cQdUnitSound* snd = sound(); snd && m_iStation >= 0 && m_iStation < 4)
            snd->playStationSe(uint32_t(m_iStation), 1, request);
    };
    switch (m_iStep) {
    case 0:
        m_fTimer = 1.0f;
        m_iStep = 1;
        break;
    case 1:
        m_fTimer -= dt / frameRate();
        if (m_fTimer >= 0.0f) break;
        // Clears the mark on all four stations, not just this one.
        for (uint32_t s = 0; s < 4; ++s)
            if (cQdUnitSatelliteManager* m = mgr(s)) m->setStationMark(0);
        // Once for the handed event: the jackpot area then finds nothing pending.
        takeHandedJpEntries();
        if (cQdCenterData* c = centreData()) c->mJpStockUse = false;
        m_fTimer = 0.3f;
        m_iStep = 2;
        break;
    case 2:
        m_fTimer -= dt / frameRate();
        if (m_fTimer >= 0.0f) break;
        m_vPos[0] = right ? 22.0f : -22.0f, m_vPos[1] = -5.0f, m_vPos[2] = 0.0f;
        m_vVel[0] = right ? 9.5f : -9.5f, m_vVel[1] = 1.0f;
        m_vAcc[0] = right ? -1.0f : 1.0f, m_vAcc[1] = 0.5f;
        place();
        se(4);
        m_fTimer = 0.5f;
        m_iStep = 3;
        break;
    case 3:
        m_fTimer -= dt / frameRate();
        if (m_fTimer >= 0.0f) break;
        se(5);
        m_iStep = 4;
        break;
    case 4:
        // m_vVel stays constant while m_vAcc grows as an offset to it. On the right, x starts at
        // 9.5 - 1.0 = 8.5 per frame and loses 0.4 each frame, so it turns back after about 22
        // frames while y keeps speeding up.
        m_vPos[0] += (m_vVel[0] + m_vAcc[0]) * dt;
        m_vPos[1] += (m_vVel[1] + m_vAcc[1]) * dt;
        m_vAcc[0] += (right ? -0.4f : 0.4f) * dt;
        m_vAcc[1] += 0.5f * dt;
        place();
        // Step 5 has no case, so the unit then stays idle.
        if (m_vPos[1] >= 600.0f) m_iStep = 5;
        break;
    default: break;
    }
}
