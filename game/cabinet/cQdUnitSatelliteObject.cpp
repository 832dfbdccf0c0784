/*
 * Ties a screen unit to one player station and manages the layouts it shows. setSatelliteNo
 * derives the layout side and character from the station number, and sidePath and getCharaName
 * read the results, so it must run before they are used. The free functions create a child layout,
 * tell when one of its slots has ended, and kill it.
 */
#include "game/cabinet/cQdUnitSatelliteObject.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_ABSTRACT(cQdUnitSatelliteObject, cUnit)

namespace {
// Stations 1 and 2 swap their characters.
constexpr int32_t kCharaOfStation[4] = {0, 2, 1, 3};
constexpr const char* kCharaNames[4] = {"renzil", "brem", "pelk_b", "pelk_y"};
} // namespace

void cQdUnitSatelliteObject::start() {
    cUnit::start();
    m_bStarted = 1;
}

void cQdUnitSatelliteObject::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Cockpit Property");
    list->addField(this, PT_S32, "satellite No.", &m_nSatelliteNo, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
}

KxDTI* cQdUnitSatelliteObject::getParentDTI() { return &cUnit::DTI; }

// Station 1 gets character 2, so getCharaName returns "pelk_b"; a number outside 0-3 also resets
// what an earlier station left.
void cQdUnitSatelliteObject::setSatelliteNo(int32_t station) {
    m_nSatelliteNo = station;
    const bool known = station >= 0 && station < 4;
    m_nLayoutNo = known ? station : -1;
    m_nCharaNo = known ? kCharaOfStation[station] : int32_t(kNoChara);
}

void cQdUnitSatelliteObject::playSe(uint32_t bank, int32_t no) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (sys && sys->mpSound) sys->mpSound->playStationSe(uint32_t(m_nSatelliteNo), bank, no);
}

uint32_t cQdUnitSatelliteObject::stationViewMask(int32_t station) {
    // The range test guards the shift, which is undefined for a negative or too large count.
    return station >= 0 && station < 4 ? 4u << station : 512u;
}

const char* cQdUnitSatelliteObject::getCharaName() const {
    return m_nCharaNo >= 0 && m_nCharaNo < 4 ? kCharaNames[m_nCharaNo] : nullptr;
}

// ---- child layouts ----

cUnitGuiEx* qdCreateChildLayout(const cUnit& owner, const char* path, int32_t slots, uint32_t priority) {
    auto* child = new cUnitGuiEx;
    if (!child) return nullptr;
    if (auto* layout = static_cast<rGUI*>(cHvtSysUtility::loadResource(path, &rGUI::DTI))) {
        child->setResource(layout);
        layout->release();
    }
    // Read once here, so the owner's draw view must be set before its children are made.
    child->setDrawView(owner.getDrawView());
    child->setAnimSlotCount(slots);
    child->setPlay(1);
    child->mPriority = priority;
    sUnit* units = IUnit();
    // A child that was not added has no list to move or delete it, so it is deleted here.
    if (!units || !units->addUnit(cQdUnitSatelliteObject::kChildLine, child, nullptr)) {
        delete child;
        return nullptr;
    }
    return child;
}

// Without its resource a layout never starts its slots: they count as
// ended, so that nothing waits for them for ever.
bool qdSlotEnded(const cUnitGuiEx* layout, int32_t slot) {
    if (!layout || !layout->mpResource || slot < 0 || slot >= layout->mSlotNum) return true;
    return layout->mpSlots[slot].mEnded != 0;
}

// Takes the pointer by reference so the owner's own copy becomes null; a second call then does
// nothing.
void qdKillChild(cUnitGuiEx*& layout) {
    if (layout) layout->kill();
    layout = nullptr;
}
