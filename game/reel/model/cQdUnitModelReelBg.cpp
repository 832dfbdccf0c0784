/*
 * Sets up a reel background from a scheduler and a station camera, both registered with the
 * current area. start() creates them and keeps the scheduler's flag bit 14 off; move() waits a few
 * calls, passes the draw view to the scheduler's named units and turns the bit on; kill() ends
 * both.
 */
#include "game/reel/model/cQdUnitModelReelBg.h"

#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxPropertyList.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/reel/cQdUnitCameraReel.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdAreaBase.h"
#include "engine/app/sArea.h"

KX_IMPLEMENT_CLASS(cQdUnitModelReelBg, uModel)

namespace {

// The current area is the last one on the stack; null when the stack is empty or the cast fails.
cQdAreaBase* currentArea() {
    const sArea* areas = IArea();
    const uint32_t depth = areas ? areas->getDepth() : 0;
    return depth ? kxCast<cQdAreaBase>(areas->getArea(depth - 1)) : nullptr;
}

// Into the current area's tracked units, then onto the line.
bool trackInArea(cUnit* unit, uint32_t line) {
    cQdAreaBase* area = currentArea();
    if (!area || !area->appendUnitLocked(&area->mTrackedUnits, unit)) return false;
    if (sUnit* units = IUnit()) units->addUnit(line, unit, nullptr);
    return true;
}

} // namespace

void cQdUnitModelReelBg::createPropertyList(KxPropertyList* list) {
    uModel::createPropertyList(list);
    list->addMarker(PT_PAGEBEGIN, "BG");
    list->addMarker(PT_PAGEEND, nullptr);
}

void cQdUnitModelReelBg::start() {
    uModel::start();
    const uint32_t cameraLine = m_iStation >= 1 && m_iStation <= 3 ? uint32_t(20 + m_iStation) : 20u;
    if ((m_pScheduler = new uScheduler)) {
        // The numbers cross over: stage 1 loads St00 and any other stage St01. setupStageUnits()
        // pairs its names the same way.
        cResource* r = cHvtSysUtility::loadResource(m_iStage == 1 ? kScheduleSt00 : kScheduleSt01, &rScheduler::DTI);
        if (auto* s = kxCast<rScheduler>(r)) m_pScheduler->setScheduler(s);
        if (r) r->release();
        m_pScheduler->setPause(false);
        m_pScheduler->mLoop = false;
        if (trackInArea(m_pScheduler, 0)) {
            m_pScheduler->setFlagBit14(false);
        } else {
            delete m_pScheduler;
            m_pScheduler = nullptr;
        }
    }
    if ((m_pCamera = new cQdUnitCameraReel(m_iStation)) && !trackInArea(m_pCamera, cameraLine)) {
        delete m_pCamera;
        m_pCamera = nullptr;
    }
    cQdSysSystem* sys = nQdMainArea::sys();
    // Comes after registration, so a camera that was refused and deleted is never handed over.
    if (sys && sys->mpScreenDraw && m_pCamera && m_iStation >= 0)
        sys->mpScreenDraw->setStationCamera(m_pCamera, uint32_t(m_iStation));
    m_bSetupDone = false;
}

void cQdUnitModelReelBg::setupStageUnits() {
    static constexpr const char* kSt01[] = {"st01", "st01_kumo_root", "st01_hata_root", "flower"};
    static constexpr const char* kSt00[] = {"st00", "aurora"};
    const char* const* names = m_iStage == 0 ? kSt01 : m_iStage == 1 ? kSt00 : nullptr;
    const uint32_t count = m_iStage == 0 ? 4 : m_iStage == 1 ? 2 : 0;
    // A stage other than 0 or 1 has count 0, so the null name table is never read.
    for (uint32_t i = 0; i < count && m_pScheduler; ++i) {
        const int32_t at = m_pScheduler->findUnit(&uModel::DTI, names[i]);
        cUnit* u = at >= 0 ? m_pScheduler->getUnit(uint32_t(at)) : nullptr;
        if (u) u->setDrawView(getDrawView());
    }
}

void cQdUnitModelReelBg::move() {
    // Counting from 0, the test reads 0, 1, then 2, so setup happens on the third call. Once done,
    // the counter is no longer touched.
    if (!m_bSetupDone && m_iSetupCount++ > 1) {
        setupStageUnits();
        m_bSetupDone = true;
        m_iSetupCount = 0;
        if (m_pScheduler) m_pScheduler->setFlagBit14(true);
    }
    uModel::move();
}

void cQdUnitModelReelBg::kill() {
    if (m_pScheduler) m_pScheduler->kill();
    m_pScheduler = nullptr;
    if (m_pCamera) m_pCamera->kill();
    m_pCamera = nullptr;
    cUnit::kill();
}
